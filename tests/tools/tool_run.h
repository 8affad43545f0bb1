// Running the rawconv tool from a test: RAWCONV_TOOL is its path.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/tools/scratch_dir.h"

namespace tool {

// Runs `rawconv ARGS` through the shell (ARGS may redirect its input); its exit status, stderr in
// *err. A run that hangs is ended after a minute (status 124).
inline int Run(const std::string& args, std::string* err = nullptr) {
  const std::string errFile = scratch::Path("tool-stderr.txt");
  const std::string cmd = "timeout 60 " + std::string(RAWCONV_TOOL) + " " + args + " 2>" + errFile;
  const int status = std::system(cmd.c_str());
  if (err) {
    std::ifstream in(errFile);
    err->assign(std::istreambuf_iterator<char>(in), {});
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tool
