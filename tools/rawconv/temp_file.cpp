#include "tools/rawconv/temp_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace rawconv {
namespace {

// The temporary files an interrupt must remove. A signal handler may only read plain memory and
// call async-signal-safe functions, so the names live in fixed arrays and a slot is published by
// its flag after its name is complete.
// Batch mode writes up to 64 files at once (on as many threads: the lock orders their changes).
constexpr int kSlots = 64;
std::mutex g_slotsLock;
char g_names[kSlots][PATH_MAX];
volatile sig_atomic_t g_armed[kSlots];

void OnInterrupt(int sig) {
  for (int i = 0; i < kSlots; ++i) {
    if (g_armed[i]) ::unlink(g_names[i]);
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Blocks the three signals while a slot changes, so that the handler never sees half a name.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
    ::sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

int Arm(const std::string& name) {
  if (name.size() >= PATH_MAX) return -1;
  std::lock_guard<std::mutex> lock(g_slotsLock);
  SignalsHeld held;
  for (int i = 0; i < kSlots; ++i) {
    if (g_armed[i]) continue;
    std::memcpy(g_names[i], name.c_str(), name.size() + 1);
    g_armed[i] = 1;
    return i;
  }
  return -1;  // more files at once than rawconv writes: this one is removed by its owner only
}

void Disarm(int slot) {
  if (slot < 0) return;
  std::lock_guard<std::mutex> lock(g_slotsLock);
  SignalsHeld held;
  g_armed[slot] = 0;
}

}  // namespace

bool TempFile::Create(const std::string& path, std::string* error) {
  path_ = path;
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string pattern = dir + "." + name + ".XXXXXX";
  int fd;
  {
    // Created and armed as one step: an interrupt in between would leave the file behind.
    SignalsHeld held;
    fd = ::mkstemp(&pattern[0]);
    if (fd >= 0) slot_ = Arm(pattern);
  }
  if (fd < 0) return *error = std::strerror(errno), false;
  temp_ = pattern;
  fd_ = fd;
  const mode_t mask = ::umask(0);  // mkstemp makes the file private; give it the usual mode
  ::umask(mask);
  // A file replaced keeps its permissions; a new one gets the usual ones.
  struct stat old;
  const bool replaces = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  ::fchmod(fd, replaces ? old.st_mode & 07777 : 0666 & ~mask);
  return true;
}

bool TempFile::Commit(std::string* error) {
  fd_ = -1;
  if (temp_.empty()) return *error = "not open", false;
  if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
    *error = std::strerror(errno);
    Discard();
    return false;
  }
  Disarm(slot_);
  slot_ = -1;
  temp_.clear();
  return true;
}

void TempFile::Discard() {
  fd_ = -1;
  if (temp_.empty()) return;
  ::unlink(temp_.c_str());
  Disarm(slot_);
  slot_ = -1;
  temp_.clear();
}

void RemoveTempFilesOnInterrupt() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, sig);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old;
    // A signal the caller ignores (a job started with nohup, say) stays ignored.
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &action, nullptr);
  }
}

}  // namespace rawconv
