// Progress on stderr, as "rawconv: 42%", redrawn in place.
#pragma once

#include <cstdint>

namespace rawconv {

class Progress {
 public:
  // Shown only when `enabled` and the input is longer than a few seconds.
  Progress(bool enabled, uint64_t totalFrames, uint32_t rate);
  ~Progress();  // clears the line
  void Update(uint64_t framesDone);

 private:
  bool on_;
  uint64_t total_;
  int shown_ = -1;
};

}  // namespace rawconv
