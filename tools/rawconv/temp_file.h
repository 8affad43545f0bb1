// An output file that appears complete or not at all: it is written under a hidden temporary name
// in the target's folder and renamed on Commit. It is removed when it is dropped uncommitted, and
// also when rawconv is interrupted (SIGINT, SIGTERM, SIGHUP) once the handlers are installed.
#pragma once

#include <string>

namespace rawconv {

class TempFile {
 public:
  TempFile() = default;
  ~TempFile() { Discard(); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Creates the temporary file for `path`, with the mode of the file it replaces or the mode a
  // new file of the user gets; its descriptor is fd(). False with a reason otherwise. `path` is
  // the file itself, not a symlink to it (ResolveOutput).
  bool Create(const std::string& path, std::string* error);
  int fd() const { return fd_; }
  // Renames the file to its target. The caller has closed the descriptor (or handed it to a
  // stream that closed it) before.
  bool Commit(std::string* error);
  // Removes the file, if it was not committed. Closes nothing.
  void Discard();

 private:
  std::string path_, temp_;
  int fd_ = -1;
  int slot_ = -1;  // its place in the list the interrupt handler removes
};

// Installs handlers for SIGINT, SIGTERM and SIGHUP that remove every uncommitted temporary file and
// then end the process by the same signal, so that the caller sees it interrupted (a shell reports
// 130, 143 or 129).
void RemoveTempFilesOnInterrupt();

}  // namespace rawconv
