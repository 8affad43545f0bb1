// Down-mix speed: 5.1 to stereo at 48 kHz through the engine as a caller drives it (16-bit in and
// out, blocks of 4096 frames): decoding, the matrix mix, the peak limiter and encoding, with each
// routine table this machine runs; and the limiter alone at a short and a very long window. The reference in the same run is sox's plain remix of the same
// layout pair (scripts/bench-files.sh, whole files). Input is noise loud enough to keep the
// limiter working. Speeds are frames per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/coding/limiter.h"
#include "engine/conv.h"
#include "engine/dispatch.h"
#include "engine/test_hooks.h"

namespace {

constexpr uint32_t kBlock = 4096;

void DownmixFiveOneToStereo(benchmark::State& state, const char* tableName) {
  const ConvDispatch* table = ConvDispatchNamed(tableName);
  if (!table || !ConvDispatchRuns(table)) {
    state.SkipWithError("routine table does not run here");
    return;
  }
  ConvTestForceDispatch(table);
  const ConvFormat in{kConvTagExtensible, 6, 48000, 16, 0, 0x3F};
  const ConvFormat out{kConvTagPcm, 2, 48000, 16, 0, 0};
  const ConvOptions options{};
  ConvState* handle = nullptr;
  const ConvResult opened = ConvOpen(&handle, kConvLevelUnity, &in, &out, &options);
  ConvTestForceDispatch(nullptr);
  if (opened != kConvOk) {
    state.SkipWithError("open refused");
    return;
  }
  std::mt19937 gen(1);
  std::uniform_int_distribution<int> noise(-20000, 20000);
  std::vector<int16_t> block(kBlock * 6), result(kBlock * 2);
  for (int16_t& s : block) s = static_cast<int16_t>(noise(gen));
  void* inCell = block.data();
  void* outCell = result.data();
  const ConvBuffer input{&inCell, kBlock, kBlock, 1};
  double frames = 0;
  for (auto _ : state) {
    uint64_t predicted = 0;
    uint32_t tags[2];
    uint8_t more = 0;
    ConvFeed(handle, &input, 0, 0, 0, 0, &predicted);
    ConvBuffer output{&outCell, 0, kBlock, 0};
    ConvRead(handle, &output, tags, &more);
    frames += output.frames;
    benchmark::DoNotOptimize(result.data());
  }
  state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  ConvClose(&handle);
}

BENCHMARK_CAPTURE(DownmixFiveOneToStereo, x87, "x87");
BENCHMARK_CAPTURE(DownmixFiveOneToStereo, sse, "sse");
BENCHMARK_CAPTURE(DownmixFiveOneToStereo, avx, "avx");

// The peak limiter alone, stereo, in blocks of 4096 frames, at the window of 44.1 kHz (512 frames)
// and at that of 100 MHz (1.16 million frames, near the longest the state bound admits): the two
// speeds should be alike, since the window's peak costs the same whatever the window.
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
