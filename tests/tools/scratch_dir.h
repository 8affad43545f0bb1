// A folder of the test process's own for the files its tests write: made on first use below the
// test framework's temporary folder, and removed with everything in it when the process exits, so
// that runs of other builds at the same time keep their own files and nothing stays behind.
#pragma once

#include <gtest/gtest.h>
#include <ftw.h>
#include <stdlib.h>
#include <stdio.h>

#include <string>

namespace scratch {

inline int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

inline const std::string& Dir() {
  static const std::string dir = [] {
    std::string pattern = ::testing::TempDir() + "rawconv_test_XXXXXX";
    if (!::mkdtemp(&pattern[0])) return ::testing::TempDir();
    static std::string made = pattern;
    std::atexit([] { ::nftw(made.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); });
    return pattern + "/";
  }();
  return dir;
}

// The path of `name` inside the folder.
inline std::string Path(const std::string& name) { return Dir() + name; }

}  // namespace scratch
