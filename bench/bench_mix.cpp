// Mix speed at 48 kHz through the engine as a caller drives it (16-bit in and out, blocks of 4096
// frames), with each routine table this machine runs: the down-mix 5.1 to stereo (decoding, the
// matrix mix, the peak limiter, encoding) and, beside it in the same run, the steered up-mixes
// stereo to 5.1 and 5.1 to 7.1 (decoding, analysis, steering, the delayed mix, encoding), and
// virtual surround from 5.1 and 7.1 for headphones (mode 8) and two loudspeakers (mode 10), beside
// the down-mix of 7.1 too; the surround stage is the same routine in every table. The whole-file
// references are sox's plain remixes (scripts/bench-files.sh). Input is noise loud enough to keep
// the limiter working. Speeds are input frames per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/conv.h"
#include "engine/dispatch.h"

namespace {

constexpr uint32_t kBlock = 4096;

void Mix(benchmark::State& state, const char* tableName, ConvFormat in, ConvFormat out, uint32_t mode = 0) {
  const ConvDispatch* table = ConvDispatchNamed(tableName);
  if (!table || !ConvDispatchRuns(table)) {
    state.SkipWithError("routine table does not run here");
    return;
  }
  ConvForceDispatch(table);
  const ConvOptions options{mode, 0, 0};
  ConvState* handle = nullptr;
  const ConvResult opened = ConvOpen(&handle, kConvLevelUnity, &in, &out, &options);
  ConvForceDispatch(nullptr);
  if (opened != kConvOk) {
    state.SkipWithError("open refused");
    return;
  }
  std::mt19937 gen(1);
  std::uniform_int_distribution<int> noise(-20000, 20000);
  std::vector<int16_t> block(size_t{kBlock} * in.channels), result(size_t{kBlock} * out.channels);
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
    frames += kBlock;
    benchmark::DoNotOptimize(result.data());
  }
  state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  ConvClose(&handle);
}

constexpr ConvFormat kStereo{kConvTagPcm, 2, 48000, 16, 0, 0};
constexpr ConvFormat kFiveOne{kConvTagExtensible, 6, 48000, 16, 0, 0x3F};
constexpr ConvFormat kSevenOne{kConvTagExtensible, 8, 48000, 16, 0, 0x63F};

void DownmixFiveOneToStereo(benchmark::State& state, const char* table) { Mix(state, table, kFiveOne, kStereo); }
void DownmixSevenOneToStereo(benchmark::State& state, const char* table) { Mix(state, table, kSevenOne, kStereo); }
void HeadphonesFiveOne(benchmark::State& state, const char* table) { Mix(state, table, kFiveOne, kStereo, 8); }
void HeadphonesSevenOne(benchmark::State& state, const char* table) { Mix(state, table, kSevenOne, kStereo, 8); }
void SpeakersFiveOne(benchmark::State& state, const char* table) { Mix(state, table, kFiveOne, kStereo, 10); }
void SpeakersSevenOne(benchmark::State& state, const char* table) { Mix(state, table, kSevenOne, kStereo, 10); }
void UpmixStereoToFiveOne(benchmark::State& state, const char* table) { Mix(state, table, kStereo, kFiveOne); }
void UpmixFiveOneToSevenOne(benchmark::State& state, const char* table) { Mix(state, table, kFiveOne, kSevenOne); }

BENCHMARK_CAPTURE(DownmixFiveOneToStereo, x87, "x87");
BENCHMARK_CAPTURE(DownmixFiveOneToStereo, sse, "sse");
BENCHMARK_CAPTURE(DownmixFiveOneToStereo, avx, "avx");
BENCHMARK_CAPTURE(DownmixSevenOneToStereo, avx, "avx");
BENCHMARK_CAPTURE(HeadphonesFiveOne, avx, "avx");
BENCHMARK_CAPTURE(SpeakersFiveOne, avx, "avx");
BENCHMARK_CAPTURE(HeadphonesSevenOne, avx, "avx");
BENCHMARK_CAPTURE(SpeakersSevenOne, avx, "avx");
BENCHMARK_CAPTURE(UpmixStereoToFiveOne, x87, "x87");
BENCHMARK_CAPTURE(UpmixStereoToFiveOne, sse, "sse");
BENCHMARK_CAPTURE(UpmixStereoToFiveOne, avx, "avx");
BENCHMARK_CAPTURE(UpmixFiveOneToSevenOne, x87, "x87");
BENCHMARK_CAPTURE(UpmixFiveOneToSevenOne, sse, "sse");
BENCHMARK_CAPTURE(UpmixFiveOneToSevenOne, avx, "avx");

}  // namespace

BENCHMARK_MAIN();
