// Progress on standard error, redrawn in place at most a few times a second, as sox's -S does:
//   rawconv: 42%  00:00:05 elapsed, 00:00:07 left, 412.3x real time
//   rawconv: 57/200 files  00:00:03 elapsed, 00:00:02 left, 398.0x real time
// Messages that appear while a line is shown go through Say, which clears the line first.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace rawconv {

// "01:02:05" for 3725.4 seconds; "--:--:--" for a time not known.
std::string Clock(double seconds);
// The text after "rawconv: ": what is done ("42%", "57/200 files"), the time elapsed, the time
// left from the fraction done (0 to 1), and the speed: seconds of audio per second elapsed.
std::string ProgressText(const std::string& done, double elapsed, double fraction, double audioSeconds);

// Writes one whole line to standard error, first clearing a progress line that is shown; safe to
// call from several threads at once.
void Say(const std::string& line);

class ProgressLine {
 public:
  explicit ProgressLine(bool enabled);
  ~ProgressLine();  // clears the line
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  bool enabled() const { return on_; }
  // Redraws, unless the previous drawing is too recent (or `now` is false and nothing changed).
  void Show(const std::string& done, double fraction, double audioSeconds);
  // Seconds since the line was made.
  double Elapsed() const;

 private:
  bool on_;
  std::chrono::steady_clock::time_point start_, drawn_;
  bool everDrawn_ = false;
};

// One file's progress, shown only when `enabled` and the input is longer than a few seconds.
class Progress {
 public:
  Progress(bool enabled, uint64_t totalFrames, uint32_t rate);
  void Update(uint64_t framesDone);

 private:
  ProgressLine line_;
  uint64_t total_;
  uint32_t rate_;
};

}  // namespace rawconv
