/*
 * Creates the private folder with mkdtemp and deletes it with a tree walk.
 */
#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include "tests/support/private_registry.h"

namespace {
int RemoveEntry(const char* path, const struct stat*, int, FTW*) { return remove(path); }
}  // namespace

PrivateRegistry::PrivateRegistry() {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/rawconv-store.XXXXXX";
  if (mkdtemp(&pattern[0])) folder_ = pattern;
  setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
}

PrivateRegistry::~PrivateRegistry() {
  // FTW_DEPTH visits a folder after its contents, because remove needs it empty; FTW_PHYS does not
  // follow symbolic links.
  if (!folder_.empty()) nftw(folder_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}
