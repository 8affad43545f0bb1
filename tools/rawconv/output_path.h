// Where an output goes. A regular file (or a new name) is written through a temporary file beside
// it and renamed over it when complete, so that it appears whole or not at all; a symlink is
// followed and its target replaced so, the link kept. Anything else (a character device such as
// /dev/null, a FIFO, standard output) cannot be replaced by a rename: it is written directly.
#pragma once

#include <string>

namespace rawconv {

struct OutputTarget {
  enum Kind { kStdout, kDirect, kReplace };
  Kind kind = kReplace;
  std::string path;  // the file written: for kReplace the symlink's final target, if any
};

// Resolves `path` ("-": standard output); false with a reason for a folder or a loop of links.
bool ResolveOutput(const std::string& path, OutputTarget* target, std::string* error);

// Opens a direct target for writing; the descriptor, or -1 with the system's reason.
int OpenDirect(const std::string& path, std::string* error);

// Whether writing `output` would destroy `input`: the same regular file under any name (a symlink,
// a hard link, or standard input and output for "-"). Devices and FIFOs are never "the same file".
bool OverwritesInput(const std::string& input, const std::string& output);

}  // namespace rawconv
