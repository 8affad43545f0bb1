// Sample coding speed: a width-only conversion through the whole engine (feed and read) and
// through the decoding and encoding stages alone, beside memcpy of the same input and output bytes
// in the same run. Single-threaded, blocks of 4096 frames; speeds are frames per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/collector.h"
#include "engine/coding/coding.h"
#include "engine/conv.h"
#include "engine/conv_state.h"

namespace {

constexpr uint32_t kFrames = 4096;

struct Job {
  const char* name;
  const char* summary;  // the name in the summary table
  ConvFormat in, out;
};

const Job kJobs[] = {
    {"16-bit stereo -> 24-bit", "16-bit stereo \u2192 24-bit", {kConvTagPcm, 2, 48000, 16, 0, 0},
     {kConvTagPcm, 2, 48000, 24, 0, 0}},
    {"float stereo -> 16-bit", "float stereo \u2192 16-bit", {kConvTagFloat, 2, 48000, 32, 0, 0},
     {kConvTagPcm, 2, 48000, 16, 0, 0}},
};

uint32_t FrameBytes(const ConvFormat& f) {
  return f.channels * (f.tag == kConvTagFloat ? 4u : ConvSampleBytes(f.bitsPerSample));
}

// Input that exercises every path: full-scale noise for integers, slightly beyond it for floats.
std::vector<uint8_t> Input(const Job& job) {
  std::vector<uint8_t> bytes(static_cast<size_t>(kFrames) * FrameBytes(job.in));
  uint32_t s = 12345;
  if (job.in.tag == kConvTagFloat) {
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
      s = s * 1664525u + 1013904223u;
      const float x = static_cast<float>(static_cast<int32_t>(s)) * (1.1f / 2147483648.0f);
      std::memcpy(&bytes[i], &x, 4);
    }
  } else {
    for (uint8_t& b : bytes) b = static_cast<uint8_t>((s = s * 1664525u + 1013904223u) >> 24);
  }
  return bytes;
}

void Engine(benchmark::State& state, const Job& job) {
  std::vector<uint8_t> in = Input(job), out(static_cast<size_t>(kFrames) * FrameBytes(job.out));
  ConvState* handle = nullptr;
  const ConvOptions options{};
  if (ConvOpen(&handle, kConvLevelUnity, &job.in, &job.out, &options) != kConvOk) {
    state.SkipWithError("open failed");
    return;
  }
  void* inCell = in.data();
  void* outCell = out.data();
  for (auto _ : state) {
    const ConvBuffer input{&inCell, kFrames, kFrames, 1};
    ConvBuffer output{&outCell, 0, kFrames, 0};
    uint64_t predicted = 0;
    uint32_t tags[2];
    uint8_t more;
    ConvFeed(handle, &input, 0, 0, 0, 0, &predicted);
    ConvRead(handle, &output, tags, &more);
    benchmark::DoNotOptimize(out.data());
  }
  ConvClose(&handle);
  state.SetItemsProcessed(state.iterations() * kFrames);
}

// The two coding stages on a handle's own buffers, without the pipeline around them.
void Stages(benchmark::State& state, const Job& job) {
  std::vector<uint8_t> in = Input(job), out(static_cast<size_t>(kFrames) * FrameBytes(job.out));
  std::vector<float> work(static_cast<size_t>(kFrames) * job.in.channels);
  ConvState s{};
  s.inFormat = s.coderSrc = job.in;
  s.outFormat = s.coderDst = job.out;
  s.inputGain = 1.0f;
  s.rows = ConvChooseCodingRows();
  const ConvStageFn decode = job.in.tag == kConvTagFloat ? ConvDecodeFloatCopy : ConvDecodePcm;
  void* inCell = in.data();
  void* workCell = work.data();
  void* outCell = out.data();
  for (auto _ : state) {
    ConvBuffer input{&inCell, kFrames, kFrames, 1}, decoded{&workCell, 0, kFrames, 0};
    ConvBuffer output{&outCell, 0, kFrames, 0};
    s.coderSrc = job.in;
    decode(&s, &input, &decoded);
    s.coderSrc = job.out;
    s.coderSrc.bitsPerSample = 32;
    ConvEncodePcm(&s, &decoded, &output);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}

// The floor: the same bytes moved by memcpy, input block in and output block out. The blocks
// start at different offsets within a page: some memcpy implementations slow down more than
// tenfold when source and destination share their offset, which would flatter the comparison.
void Memcpy(benchmark::State& state, const Job& job) {
  const size_t inBytes = static_cast<size_t>(kFrames) * FrameBytes(job.in);
  const size_t outBytes = static_cast<size_t>(kFrames) * FrameBytes(job.out);
  const std::vector<uint8_t> input = Input(job);
  std::vector<uint8_t> in(inBytes + 4096), scratch(inBytes + outBytes + 4096), out(outBytes + 4096);
  uint8_t* const from = in.data();
  uint8_t* const via = scratch.data() + 1024;
  uint8_t* const to = out.data() + 2048;
  std::memcpy(from, input.data(), inBytes);
  for (auto _ : state) {
    std::memcpy(via, from, inBytes);
    benchmark::ClobberMemory();
    std::memcpy(to, via, outBytes);
    benchmark::DoNotOptimize(to);
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}

}  // namespace

int main(int argc, char** argv) {
  for (const Job& job : kJobs) {
    benchmark::RegisterBenchmark((std::string("memcpy/") + job.name).c_str(), Memcpy, job);
    benchmark::RegisterBenchmark((std::string("stages/") + job.name).c_str(), Stages, job);
    benchmark::RegisterBenchmark((std::string("engine/") + job.name).c_str(), Engine, job);
  }
  benchmark::Initialize(&argc, argv);
  BenchCollector collector("items_per_second");
  benchmark::RunSpecifiedBenchmarks(&collector);
  std::printf("\n%-26s %14s %14s %14s %8s %8s\n", "frames per second", "memcpy", "stages", "engine", "stages", "engine");
  for (const Job& job : kJobs) {
    const double copy = collector.speed[std::string("memcpy/") + job.name];
    const double stages = collector.speed[std::string("stages/") + job.name];
    const double engine = collector.speed[std::string("engine/") + job.name];
    if (copy <= 0) continue;
    std::printf("%-26s %14.4g %14.4g %14.4g %7.2fx %7.2fx\n", job.name, copy, stages, engine, stages / copy,
                engine / copy);
    char ours[32], peer[48];
    std::snprintf(ours, sizeof ours, "%.2f G frames/s", engine / 1e9);
    std::snprintf(peer, sizeof peer, "memcpy of the same bytes %.2f G", copy / 1e9);
    PrintSummaryRow(std::string(job.summary) + ", engine loops", ours, peer, engine / copy);
  }
  benchmark::Shutdown();
  return 0;
}
