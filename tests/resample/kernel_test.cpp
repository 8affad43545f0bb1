// The three inner loops against the long double oracle and against each other, on whole streams
// and on synthetic rows of every length class.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "engine/resample/design.h"
#include "engine/resample/kernel.h"
#include "platform/cpu.h"
#include "tests/support/oracle_resample.h"
#include "tests/support/signals.h"

namespace {

struct NamedKernel {
  const char* name;
  ConvResampleKernel run;
};

std::vector<NamedKernel> Kernels() {
  std::vector<NamedKernel> k = {{"x87", ConvResampleKernel_x87}, {"sse", ConvResampleKernel_sse}};
  if (platform::CpuHasAvx()) k.push_back({"avx", ConvResampleKernel_avx});
  if (platform::CpuHasAvx512()) k.push_back({"avx512", ConvResampleKernel_avx512});
  return k;
}

// Scratch as the resampler gives it: sixteen 64-byte aligned areas for copies of `span` samples.
struct Scratch {
  explicit Scratch(int32_t samples)
      : span(samples), stride(kConvResampleScratchStride), block(size_t(16) * stride + 16) {}
  float* at() {
    const uintptr_t p = reinterpret_cast<uintptr_t>(block.data());
    return reinterpret_cast<float*>((p + 63) / 64 * 64);
  }
  void Give(ConvResampleJob* job) {
    job->scratch = at();
    job->scratchSpan = span;
    job->scratchStride = stride;
  }
  int32_t span, stride;
  std::vector<float> block;
};

// Runs `kernel` once over a whole stream, as the resampler does: histories of K-1 zeros, the
// input and, with the end of input, K zeros; output written interleaved, scratch for chunks of
// 1024 input samples; as many outputs as the oracle produces.
std::vector<float> RunWhole(ConvResampleKernel kernel, const ConvResampleShape& s,
                            const std::vector<float>& table, const std::vector<float>& in,
                            int channels, int32_t outFrames, bool endOfInput) {
  const size_t frames = in.size() / channels;
  std::vector<std::vector<float>> hist(channels);
  std::vector<float> inter(size_t{static_cast<uint32_t>(outFrames)} * channels, -9.0f);
  std::vector<const float*> h(channels);
  std::vector<float*> o(channels);
  for (int c = 0; c < channels; ++c) {
    hist[c].assign(s.K - 1 + frames + (endOfInput ? s.K : 0), 0.0f);
    for (size_t f = 0; f < frames; ++f) hist[c][s.K - 1 + f] = in[f * channels + c];
    h[c] = hist[c].data();
    o[c] = inter.data() + c;
  }
  ConvResampleJob job = {table.data(), h.data(), o.data(), channels, s.taps, s.stride, s.K,
                         s.L,          s.M,      0,        outFrames};
  job.outStep = channels;
  Scratch scratch(1024 + s.taps);
  scratch.Give(&job);
  kernel(&job);
  return inter;
}

struct StreamCase {
  uint32_t in, out;
  int32_t quality;
  int channels;
  size_t frames;
  bool endOfInput;
};

// taps mod 8: 150 -> 6, 108 -> 4, 1200 -> 0, 434 -> 2; channel counts 1 to 8, odd lengths. The
// last is long enough for a lane run of quality 1's taps in chunks, whose passes (M > L: some
// window starts skipped) go two at a time also 16 rows apart.
const StreamCase kStreams[] = {
    {44100, 48000, 0, 2, 1001, true},  {48000, 44100, 0, 2, 999, false},
    {96000, 8000, 0, 1, 2501, true},   {48000, 44100, 1, 3, 777, true},
    {22050, 44100, 0, 5, 301, false},  {44100, 48000, 1, 8, 655, true},
    {8000, 44100, 0, 7, 123, true},    {44100, 22050, 0, 6, 417, false},
    {48000, 44100, 1, 2, 4000, false},
};

TEST(ResampleKernels, MatchTheOracle) {
  for (const StreamCase& sc : kStreams) {
    SCOPED_TRACE(testing::Message() << sc.in << " -> " << sc.out << " q" << sc.quality << " x"
                                    << sc.channels);
    ConvResampleShape s;
    ASSERT_TRUE(ConvResampleShapeFor(sc.in, sc.out, sc.quality, &s));
    std::vector<float> table(ConvTableFloats(s));
    ConvDesignTable(s, table.data());
    const std::vector<float> in = signals::Noise(sc.frames * sc.channels, sc.in ^ sc.out);
    const std::vector<float> want = OracleResample(s, table.data(), in, sc.channels, sc.endOfInput);
    const int32_t outFrames = static_cast<int32_t>(want.size() / sc.channels);
    ASSERT_GT(outFrames, 0);
    std::vector<float> sse;
    for (const NamedKernel& k : Kernels()) {
      SCOPED_TRACE(k.name);
      const std::vector<float> got = RunWhole(k.run, s, table, in, sc.channels, outFrames, sc.endOfInput);
      if (std::strcmp(k.name, "x87") == 0) {
        // The same arithmetic as the oracle: the same bits.
        ASSERT_EQ(0, std::memcmp(got.data(), want.data(), got.size() * sizeof(float)));
        continue;
      }
      if (std::strcmp(k.name, "sse") == 0) sse = got;
      if (std::strcmp(k.name, "sse") != 0) {  // the vector kernels: the sse kernel's bits
        ASSERT_EQ(0, std::memcmp(got.data(), sse.data(), got.size() * sizeof(float)));
      }
      // A float sum of n terms is within n * 2^-24 * sum |terms| of the exact sum; the oracle
      // adds half an ulp of the result.
      for (size_t i = 0; i < got.size(); ++i) {
        const int64_t frame = static_cast<int64_t>(i / sc.channels);
        const long double scale = OracleAbsSum(s, table.data(), in, sc.channels, frame, int(i % sc.channels));
        const long double bound = (s.taps + 1) * 0x1p-24L * scale + std::fabs(want[i]) * 0x1p-24L;
        ASSERT_LE(std::fabs(static_cast<long double>(got[i]) - want[i]), bound) << "sample " << i;
      }
    }
  }
}

TEST(ResampleKernels, UpsamplingCopiesInputAtPhaseZero) {
  ConvResampleShape s;
  ASSERT_TRUE(ConvResampleShapeFor(22050, 44100, 0, &s));
  std::vector<float> table(ConvTableFloats(s));
  ConvDesignTable(s, table.data());
  const std::vector<float> in = signals::Noise(400, 7);
  for (const NamedKernel& k : Kernels()) {
    SCOPED_TRACE(k.name);
    const std::vector<float> got = RunWhole(k.run, s, table, in, 1, 799, true);
    for (size_t i = 0; i < 400; ++i) ASSERT_EQ(got[2 * i], in[i]) << i;
    EXPECT_NE(got[1], in[0]);
  }
}

// Synthetic rows of 1 to 40 taps (every remainder mod 8, and rows shorter than one block) and a
// few filter lengths as long as the usual ones, arbitrary M/L, windows starting at any float
// offset: the vector kernel must give the same bits.
// Each length also runs with many outputs per row (L of 8 and more, M < 2L) in blocks long
// enough for several runs of 24 blocks of L outputs, and down-sampling by 2, 4, 8 and 12 in blocks of
// many chunks of the scratch, with what is left after them; by 12, the windows of successive
// outputs lie more than 8 samples apart (lane passes that cannot share their rows).
void ExpectSseBitsForEveryLengthClass(ConvResampleKernel kernel) {
  constexpr uint32_t kFactors[] = {2, 4, 8, 12};
  std::mt19937 gen(11);
  enum Kind { kAnyRatio, kManyPerRow, kWholeFactor };
  std::vector<int32_t> lengths;
  for (int32_t taps = 1; taps <= 40; ++taps) lengths.push_back(taps);
  for (int32_t taps : {150, 160, 201, 232}) lengths.push_back(taps);
  for (int32_t taps : lengths) {
    for (int channels : {1, 2, 3, 8}) {
      for (Kind kind : {kAnyRatio, kManyPerRow, kWholeFactor}) {
        uint32_t L = 1 + gen() % 13, M = 1 + gen() % 29, frames = 1 + gen() % 200;
        if (kind == kManyPerRow) L = 8 + gen() % 24, M = 1 + gen() % (2 * L), frames = 24 * L + gen() % (40 * L);
        if (kind == kWholeFactor) L = 1, M = kFactors[gen() % 4], frames = 24 + gen() % 9000;
        const int32_t stride = taps + static_cast<int32_t>(gen() % 3);  // rows at any alignment
        const std::vector<float> table = signals::Noise(size_t{L} * stride, gen());
        std::vector<std::vector<float>> hist(channels);
        // Room past the last output, to catch writes beyond it.
        std::vector<std::vector<float>> outSse(channels, std::vector<float>(frames + 16, -9.0f));
        std::vector<std::vector<float>> outAvx = outSse;
        std::vector<const float*> h;
        std::vector<float*> os, oa;
        for (int c = 0; c < channels; ++c) {
          hist[c] = signals::Noise(size_t(frames) * (M / L + 1) + taps + 1, gen());
          h.push_back(hist[c].data() + c % 3);  // any alignment
          os.push_back(outSse[c].data());
          oa.push_back(outAvx[c].data());
        }
        ConvResampleJob job = {table.data(), h.data(), os.data(), channels, taps, stride,
                               taps / 2,     L,        M,         static_cast<uint32_t>(gen() % L),
                               static_cast<int32_t>(frames)};
        ConvResampleKernel_sse(&job);
        // In place, then from copies in chunks a few windows long (and in place for any chunk a
        // run of outputs on one row does not fit), and in chunks of one run of 6L outputs.
        // With scratch, also as on a processor with a 64 KiB first-level cache, where lane runs
        // take longer filters.
        for (int32_t span : {0, taps + 3, taps + 40, taps + 6 * static_cast<int32_t>(M) + 8}) {
          for (int32_t cache : {0, 64 * 1024}) {
            if (span == 0 && cache != 0) continue;
            for (auto& o : outAvx) std::fill(o.begin(), o.end(), -9.0f);
            Scratch scratch(span);
            job.out = oa.data();
            if (span > 0) scratch.Give(&job);
            job.cacheBytes = cache;
            kernel(&job);
            for (int c = 0; c < channels; ++c) {
              ASSERT_EQ(0, std::memcmp(outSse[c].data(), outAvx[c].data(), outSse[c].size() * sizeof(float)))
                  << "taps " << taps << " channels " << channels << " channel " << c << " span " << span
                  << " cache " << cache << " L " << L << " M " << M << " frames " << frames;
            }
          }
        }
      }
    }
  }
}

TEST(ResampleKernels, AvxEqualsSseForEveryLengthClass) {
  if (!platform::CpuHasAvx()) GTEST_SKIP() << "this processor has no AVX";
  ExpectSseBitsForEveryLengthClass(ConvResampleKernel_avx);
}

TEST(ResampleKernels, Avx512EqualsSseForEveryLengthClass) {
  if (!platform::CpuHasAvx512()) GTEST_SKIP() << "this processor has no AVX-512";
  ExpectSseBitsForEveryLengthClass(ConvResampleKernel_avx512);
}

}  // namespace
