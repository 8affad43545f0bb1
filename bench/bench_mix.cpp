// Down-mix speed: 5.1 to stereo at 48 kHz through the engine as a caller drives it (16-bit in and
// out, blocks of 4096 frames): decoding, the matrix mix, the peak limiter and encoding, with each
// routine table this machine runs. The reference in the same run is sox's plain remix of the same
// layout pair (scripts/bench-files.sh, whole files). Input is noise loud enough to keep the
// limiter working. Speeds are frames per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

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

}  // namespace

BENCHMARK_MAIN();
