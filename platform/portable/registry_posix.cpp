// The current user's registry as one file, $XDG_CONFIG_HOME/rawconv/registry (else
// ~/.config/rawconv/registry, the home folder taken from HOME or else the user database).
//
// Readers read the whole file without a lock: it is only ever replaced by a rename, so they see
// the old or the new one. Writers hold an exclusive lock on registry.lock beside it while they
// read, change and replace it (a temporary file in the same folder, flushed, renamed, the folder
// flushed), so that two processes saving at once lose nothing and a crash or kill at any moment
// leaves the old or the new file (and at most a temporary file, which the next writer removes).
// A file that does not parse is never replaced: reads find nothing in it and writes fail, and it
// is left for the user. So is anything that is not a regular file (a FIFO, a device, a folder:
// never waited on, never read) and a file larger than kMaxStoreBytes. With no home folder at all
// there is no store: reads find nothing and writes fail. A store that is a symbolic link (to a
// dotfiles folder, say) stays one: a write replaces the file it leads to.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/portable/registry_store.h"
#include "platform/registry.h"

namespace platform {
namespace {

// The largest store that is read: a few settings take a few hundred bytes, and a file beyond this
// is not one we wrote; it is treated as unreadable, and left alone.
constexpr off_t kMaxStoreBytes = 16 << 20;

struct OpenKey {
  std::vector<std::string> path;
};

// The reading that this thread's RegistryReadBatch keeps, if any.
struct Reading {
  bool taken = false;
  RegistryImage image;
};
thread_local Reading* t_reading = nullptr;

// The folder of the store, or empty when the user has no home to put it in.
std::string StoreFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') return std::string(config) + "/rawconv";  // relative: ignored
  std::string home;
  if (const char* h = std::getenv("HOME"); h && h[0] == '/') {
    home = h;
  } else {
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
      home = found->pw_dir;
  }
  return home.empty() ? std::string() : home + "/.config/rawconv";
}

// Creates `folder` and the folders above it that are missing (private to the user).
bool MakeFolders(const std::string& folder) {
  for (std::size_t at = 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/') continue;
    const std::string part = folder.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

enum class Load { kMissing, kLoaded, kBroken };

// Opens `file` for reading only when it is a regular file: the open does not wait (a FIFO
// without a writer would hold it forever), and what it opened is checked before any read.
Load OpenRegular(const std::string& file, int flags, int* fd, struct stat* st) {
  *fd = open(file.c_str(), flags | O_CLOEXEC | O_NONBLOCK);
  if (*fd < 0) return errno == ENOENT ? Load::kMissing : Load::kBroken;
  if (fstat(*fd, st) != 0 || !S_ISREG(st->st_mode)) {
    close(*fd);
    *fd = -1;
    return Load::kBroken;
  }
  return Load::kLoaded;
}

Load ReadStore(const std::string& file, RegistryImage* image) {
  image->keys.clear();
  int fd;
  struct stat st;
  const Load opened = OpenRegular(file, O_RDONLY, &fd, &st);
  if (opened != Load::kLoaded) return opened;
  if (st.st_size > kMaxStoreBytes) {
    close(fd);
    return Load::kBroken;
  }
  // One read past the bound tells a file that grew beyond it since the check.
  std::string text(static_cast<std::size_t>(st.st_size) + 1, '\0');
  std::size_t got = 0;
  for (;;) {
    if (got == text.size()) {
      if (text.size() > static_cast<std::size_t>(kMaxStoreBytes)) break;
      text.resize(std::min(text.size() * 2, static_cast<std::size_t>(kMaxStoreBytes) + 1));
    }
    const ssize_t n = read(fd, &text[got], text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) got = SIZE_MAX;
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  if (got == SIZE_MAX || got > static_cast<std::size_t>(kMaxStoreBytes)) return Load::kBroken;
  return ParseRegistryText(text.data(), got, image) ? Load::kLoaded : Load::kBroken;
}

// What the key or value operations find: the store as it is now, empty when it is missing or
// does not parse; within a RegistryReadBatch, the batch's reading of it. `scratch` holds it
// otherwise.
const RegistryImage& CurrentStore(RegistryImage& scratch) {
  RegistryImage& image = t_reading ? t_reading->image : scratch;
  if (t_reading && t_reading->taken) return image;
  const std::string folder = StoreFolder();
  if (folder.empty() || ReadStore(folder + "/registry", &image) != Load::kLoaded) image.keys.clear();
  if (t_reading) t_reading->taken = true;
  return image;
}

// Where a write of `file` goes: the file, or the end of the chain of symbolic links it starts
// (which need not exist yet); empty for a chain that loops or runs too long.
std::string WriteTarget(const std::string& file) {
  std::string path = file;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string link(PATH_MAX, '\0');
    const ssize_t n = readlink(path.c_str(), &link[0], link.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= link.size()) return std::string();
    link.resize(static_cast<std::size_t>(n));
    path = link[0] == '/' ? link : path.substr(0, path.rfind('/') + 1) + link;
  }
  return std::string();
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Replaces `file` by `text`: a new file beside it, flushed, renamed over it, its folder flushed.
// A symbolic link is followed: the file it leads to is replaced, in that file's folder, and the
// link stays.
bool ReplaceFile(const std::string& file, const std::string& text) {
  const std::string target = WriteTarget(file);
  if (target.empty()) return false;
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == 0 ? "/" : target.substr(0, slash);
  std::string temp = target + ".XXXXXX";
  const int fd = mkostemp(&temp[0], O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, text) && fsync(fd) == 0;
  if (close(fd) != 0 || !written || rename(temp.c_str(), target.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

// Removes what a writer killed before its rename left behind. Temporary files are made only under
// the writers' lock, so one that exists while this process holds it belongs to no live writer.
void RemoveStaleTemporaries(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() == sizeof "registry.XXXXXX" - 1 && name.compare(0, 9, "registry.") == 0 && name != "registry.lock")
      unlink((folder + "/" + name).c_str());
  }
  closedir(dir);
}

// Runs change(image) on the store under the writers' lock and stores the result; false when the
// store cannot be reached, does not parse, or change() refuses.
template <class Change>
bool UpdateStore(Change&& change) {
  const std::string folder = StoreFolder();
  if (folder.empty() || !MakeFolders(folder)) return false;
  const std::string lockName = folder + "/registry.lock";
  const int lock = open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600);
  if (lock < 0) return false;
  struct stat st;
  if (fstat(lock, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(lock);
    return false;
  }
  bool done = false;
  int locked;
  while ((locked = flock(lock, LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (locked == 0) {
    RemoveStaleTemporaries(folder);
    const std::string file = folder + "/registry";
    RegistryImage image;
    if (ReadStore(file, &image) != Load::kBroken && change(image))
      done = ReplaceFile(file, FormatRegistryText(image));
  }
  close(lock);  // releases the lock
  if (t_reading) t_reading->taken = false;  // the batch reads the store again
  return done;
}

OpenKey* NewKey(std::vector<std::string> path) { return new (std::nothrow) OpenKey{std::move(path)}; }

}  // namespace

bool RegistryOpenKey(const char* path, RegistryKey* key) {
  if (!path || !key) return false;
  std::vector<std::string> names = SplitRegistryPath(path);
  RegistryImage scratch;
  if (!CurrentStore(scratch).Exists(names)) return false;
  OpenKey* opened = NewKey(std::move(names));
  if (!opened) return false;
  *key = opened;
  return true;
}

bool RegistryCreateKey(const char* path, RegistryKey* key) {
  if (!path || !key) return false;
  std::vector<std::string> names = SplitRegistryPath(path);
  RegistryImage scratch;
  if (!CurrentStore(scratch).Exists(names) &&
      !UpdateStore([&](RegistryImage& image) {
        image.Add(names);
        return true;
      }))
    return false;
  OpenKey* opened = NewKey(std::move(names));
  if (!opened) return false;
  *key = opened;
  return true;
}

void RegistryCloseKey(RegistryKey key) { delete static_cast<OpenKey*>(key); }

bool RegistryQueryValue(RegistryKey key, const char* name, uint32_t* type, void* data,
                        uint32_t* size) {
  if (!key || !name || !data || !size || *size > 64) return false;
  RegistryImage scratch;
  const RegistryImageKey* found = CurrentStore(scratch).Find(static_cast<OpenKey*>(key)->path);
  if (!found) return false;
  for (const RegistryValue& value : found->values) {
    if (!SameRegistryName(value.name, name)) continue;
    if (value.data.size() > *size) return false;
    std::memcpy(data, value.data.data(), value.data.size());
    *size = static_cast<uint32_t>(value.data.size());
    if (type) *type = value.type;
    return true;
  }
  return false;
}

bool RegistrySetValue(RegistryKey key, const char* name, uint32_t type, const void* data,
                      uint32_t size) {
  if (!key || !name || (!data && size)) return false;
  const std::vector<std::string>& path = static_cast<OpenKey*>(key)->path;
  RegistryValue value{name, type, size ? std::string(static_cast<const char*>(data), size) : std::string()};
  return UpdateStore([&](RegistryImage& image) {
    if (!image.Exists(path)) return false;  // deleted since it was opened
    RegistryImageKey& target = image.Add(path);
    for (RegistryValue& v : target.values) {
      if (SameRegistryName(v.name, value.name)) {
        v = value;
        return true;
      }
    }
    target.values.push_back(value);
    return true;
  });
}

bool RegistryDeleteTree(const char* path) {
  if (!path) return false;
  const std::vector<std::string> names = SplitRegistryPath(path);
  if (names.empty()) return false;  // never the whole store
  RegistryImage scratch;
  if (!CurrentStore(scratch).Exists(names)) return true;
  return UpdateStore([&](RegistryImage& image) {
    image.RemoveTree(names);
    return true;
  });
}

RegistryReadBatch::RegistryReadBatch() : reading_(nullptr) {
  if (t_reading) return;  // an outer batch of this thread keeps the reading
  reading_ = t_reading = new (std::nothrow) Reading;  // without memory, every read reads the store
}

RegistryReadBatch::~RegistryReadBatch() {
  if (!reading_) return;
  t_reading = nullptr;
  delete static_cast<Reading*>(reading_);
}

}  // namespace platform
