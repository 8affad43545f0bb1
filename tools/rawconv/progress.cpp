/*
 * Redraws a percentage on stderr only when its whole number changes; the destructor blanks a line
 * that was drawn.
 */
#include "tools/rawconv/progress.h"

#include <cstdio>

namespace rawconv {

namespace {
constexpr uint64_t kMinSeconds = 5;  // shorter files finish before a display would help
}

// At 48000 Hz more than 240000 frames switch it on, so Update never divides by zero.
Progress::Progress(bool enabled, uint64_t totalFrames, uint32_t rate)
    : on_(enabled && totalFrames > kMinSeconds * rate), total_(totalFrames) {}

Progress::~Progress() {
  if (on_ && shown_ >= 0) std::fputs("\r              \r", stderr);
}

void Progress::Update(uint64_t framesDone) {
  if (!on_) return;
  const int percent = int(framesDone * 100 / total_);
  if (percent == shown_) return;
  shown_ = percent;
  std::fprintf(stderr, "\rrawconv: %3d%%", percent);
  std::fflush(stderr);
}

}  // namespace rawconv
