#include "tools/rawconv/output_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace rawconv {
namespace {

// Links followed before giving up, as the system does (ELOOP).
constexpr int kMaxLinks = 40;

bool StatOf(const std::string& path, int stdFd, struct stat* st) {
  return path == "-" ? ::fstat(stdFd, st) == 0 : ::stat(path.c_str(), st) == 0;
}

}  // namespace

bool ResolveOutput(const std::string& path, OutputTarget* target, std::string* error) {
  if (path == "-") {
    target->kind = OutputTarget::kStdout;
    target->path = path;
    return true;
  }
  struct stat st;
  // What the name finally is decides; a device or FIFO is opened by its own name, whose links the
  // system follows (/dev/stdout's lead to names such as "pipe:[...]" that are no path).
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) return *error = "is a folder", false;
    target->kind = OutputTarget::kDirect;
    target->path = path;
    return true;
  }
  std::string at = path;
  for (int hops = 0;; ++hops) {
    if (::lstat(at.c_str(), &st) != 0) {
      if (errno != ENOENT) return *error = std::strerror(errno), false;
      target->kind = OutputTarget::kReplace;  // a new name, perhaps a dangling link's target
      target->path = at;
      return true;
    }
    if (!S_ISLNK(st.st_mode)) break;
    if (hops == kMaxLinks) return *error = std::strerror(ELOOP), false;
    std::vector<char> link(size_t(st.st_size > 0 ? st.st_size : 255) + 2);
    const ssize_t n = ::readlink(at.c_str(), link.data(), link.size() - 1);
    if (n < 0) return *error = std::strerror(errno), false;
    const std::string to(link.data(), size_t(n));
    const size_t slash = at.rfind('/');
    at = to[0] == '/' || slash == std::string::npos ? to : at.substr(0, slash + 1) + to;
  }
  if (S_ISDIR(st.st_mode)) return *error = "is a folder", false;
  target->kind = S_ISREG(st.st_mode) ? OutputTarget::kReplace : OutputTarget::kDirect;
  target->path = at;
  return true;
}

int OpenDirect(const std::string& path, std::string* error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) *error = std::strerror(errno);
  return fd;
}

bool OverwritesInput(const std::string& input, const std::string& output) {
  struct stat in, out;
  return StatOf(input, STDIN_FILENO, &in) && StatOf(output, STDOUT_FILENO, &out) && S_ISREG(in.st_mode) &&
         in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

}  // namespace rawconv
