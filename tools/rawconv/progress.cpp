/*
 * Keeps one redrawn status line on standard error and makes other messages share the terminal with
 * it. Progress turns a frame count into a percentage and passes it to ProgressLine::Show, which
 * limits how often it draws. Show, Say and the destructor take the same lock and share one flag,
 * so that a message first wipes a line still on screen.
 */
#include "tools/rawconv/progress.h"

#include <cstdio>
#include <mutex>

namespace rawconv {
namespace {

constexpr uint64_t kMinSeconds = 5;      // shorter files finish before a display would help
constexpr double kRedrawSeconds = 0.25;  // the least time between two drawings

// Standard error is shared by the progress line and the messages of every thread.
std::mutex g_lock;
// Guarded by g_lock; true while a progress line stands on screen without a newline.
bool g_lineShown = false;

void ClearLocked() {
  if (!g_lineShown) return;
  std::fputs("\r\033[K", stderr);
  g_lineShown = false;
}

}  // namespace

std::string Clock(double seconds) {
  // The negated test catches NaN as well as negatives; 359999 seconds is 99:59:59, the last time
  // that two hour digits hold.
  if (!(seconds >= 0) || seconds > 359999) return "--:--:--";
  const unsigned s = unsigned(seconds + 0.5);
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", s / 3600, s / 60 % 60, s % 60);
  return text;
}

std::string ProgressText(const std::string& done, double elapsed, double fraction, double audioSeconds) {
  // At 5 s and 0.42 done, 5 * 0.58 / 0.42 gives 6.9 s, shown as 00:00:07; with nothing done, -1
  // makes Clock print dashes.
  const double left = fraction > 0 ? elapsed * (1 - fraction) / fraction : -1;
  char speed[32] = "";
  if (elapsed > 0) std::snprintf(speed, sizeof speed, ", %.1fx real time", audioSeconds / elapsed);
  return done + "  " + Clock(elapsed) + " elapsed, " + Clock(left) + " left" + speed;
}

void Say(const std::string& line) {
  std::lock_guard<std::mutex> hold(g_lock);
  ClearLocked();
  std::fputs((line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

ProgressLine::ProgressLine(bool enabled) : on_(enabled), start_(std::chrono::steady_clock::now()) {}

ProgressLine::~ProgressLine() {
  if (!on_) return;
  std::lock_guard<std::mutex> hold(g_lock);
  ClearLocked();
  std::fflush(stderr);
}

double ProgressLine::Elapsed() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void ProgressLine::Show(const std::string& done, double fraction, double audioSeconds) {
  if (!on_) return;
  const auto now = std::chrono::steady_clock::now();
  if (everDrawn_ && std::chrono::duration<double>(now - drawn_).count() < kRedrawSeconds) return;
  everDrawn_ = true;
  drawn_ = now;
  const std::string text = "rawconv: " + ProgressText(done, Elapsed(), fraction, audioSeconds);
  std::lock_guard<std::mutex> hold(g_lock);
  std::fprintf(stderr, "\r%s\033[K", text.c_str());
  std::fflush(stderr);
  g_lineShown = true;
}

// An empty input never passes the threshold, so Update cannot divide by a total of 0.
Progress::Progress(bool enabled, uint64_t totalFrames, uint32_t rate)
    : line_(enabled && totalFrames > kMinSeconds * rate), total_(totalFrames), rate_(rate) {}

void Progress::Update(uint64_t framesDone) {
  if (!line_.enabled()) return;
  const double fraction = double(framesDone) / double(total_);
  line_.Show(std::to_string(int(fraction * 100)) + "%", fraction, double(framesDone) / rate_);
}

}  // namespace rawconv
