// The peak limiter alone, stereo, in blocks of 4096 frames, at the window of 44.1 kHz (512 frames)
// and at that of 100 MHz (1.16 million frames, near the longest the state bound admits for two
// channels): the two speeds should be alike, since the window's peak costs the same whatever the
// window. Input is noise beyond full scale, so that the gain keeps moving. Speeds are frames per
// second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/coding/limiter.h"

namespace {

constexpr uint32_t kBlock = 4096;

void LimiterWindow(benchmark::State& state, uint32_t rate) {
  ConvLimiter lim{};
  if (ConvLimiterOpen(&lim, 2, rate) != kConvOk) {
    state.SkipWithError("limiter refused");
    return;
  }
  std::mt19937 gen(1);
  std::uniform_real_distribution<float> noise(-1.5f, 1.5f);
  std::vector<float> source(kBlock * 2), block(kBlock * 2);
  for (float& s : source) s = noise(gen);
  // Fill the window first, so that every measured frame comes out.
  for (uint32_t held = 0; held < lim.window; held += kBlock) {
    block = source;
    uint32_t emitted = 0;
    ConvLimiterRun(&lim, block.data(), kBlock, false, &emitted);
  }
  double frames = 0;
  for (auto _ : state) {
    block = source;
    uint32_t emitted = 0;
    ConvLimiterRun(&lim, block.data(), kBlock, false, &emitted);
    frames += emitted;
    benchmark::DoNotOptimize(block.data());
  }
  state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  state.counters["window"] = lim.window;
  ConvLimiterClose(&lim);
}

BENCHMARK_CAPTURE(LimiterWindow, w44100, 44100u);
BENCHMARK_CAPTURE(LimiterWindow, w100MHz, 100000000u);

}  // namespace

BENCHMARK_MAIN();
