// Mix speed: 5.1 and 7.1 to stereo at 48 kHz through the engine as a caller drives it (16-bit in
// and out, blocks of 4096 frames). The down-mix (decoding, the matrix mix, the peak limiter and
// encoding) runs with each routine table this machine runs; the reference in the same run is sox's
// plain remix of the same layout pair (scripts/bench-files.sh, whole files). Virtual surround for
// headphones (mode 8) and for two loudspeakers (mode 10) runs beside the down-mix of the same
// layout; its stage is the same routine in every table. Input is noise loud enough to keep the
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

// Mixes `channels` of `mask` to stereo in `mode` with the routine table of that name.
void MixToStereo(benchmark::State& state, const char* tableName, uint16_t channels, uint32_t mask, uint32_t mode) {
  const ConvDispatch* table = ConvDispatchNamed(tableName);
  if (!table || !ConvDispatchRuns(table)) {
    state.SkipWithError("routine table does not run here");
    return;
  }
  ConvTestForceDispatch(table);
  const ConvFormat in{kConvTagExtensible, channels, 48000, 16, 0, mask};
  const ConvFormat out{kConvTagPcm, 2, 48000, 16, 0, 0};
  const ConvOptions options{mode, 0, 0};
  ConvState* handle = nullptr;
  const ConvResult opened = ConvOpen(&handle, kConvLevelUnity, &in, &out, &options);
  ConvTestForceDispatch(nullptr);
  if (opened != kConvOk) {
    state.SkipWithError("open refused");
    return;
  }
  std::mt19937 gen(1);
  std::uniform_int_distribution<int> noise(-20000, 20000);
  std::vector<int16_t> block(kBlock * channels), result(kBlock * 2);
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

constexpr uint32_t kFiveOne = 0x3F, kSevenOne = 0x63F;

BENCHMARK_CAPTURE(MixToStereo, downmix_5_1_x87, "x87", 6, kFiveOne, 0);
BENCHMARK_CAPTURE(MixToStereo, downmix_5_1_sse, "sse", 6, kFiveOne, 0);
BENCHMARK_CAPTURE(MixToStereo, downmix_5_1_avx, "avx", 6, kFiveOne, 0);
BENCHMARK_CAPTURE(MixToStereo, headphones_5_1, "sse", 6, kFiveOne, 8);
BENCHMARK_CAPTURE(MixToStereo, speakers_5_1, "sse", 6, kFiveOne, 10);
BENCHMARK_CAPTURE(MixToStereo, downmix_7_1_sse, "sse", 8, kSevenOne, 0);
BENCHMARK_CAPTURE(MixToStereo, headphones_7_1, "sse", 8, kSevenOne, 8);
BENCHMARK_CAPTURE(MixToStereo, speakers_7_1, "sse", 8, kSevenOne, 10);

}  // namespace

BENCHMARK_MAIN();
