// The matrix mixer: storage order and the rounding of its sums, in every path it takes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "engine/mix/matrix.h"
#include "engine/mix/matrix_terms.h"
#include "platform/cpu.h"
#include "platform/fpu.h"
#include "tests/support/precision.h"

namespace {

struct Mixer {
  ConvMixMatrix m{};
  ~Mixer() { ConvMatrixFree(&m); }
};

}  // namespace

// An input-major 3 x 2 matrix with distinct weights: each output must take its own column.
TEST(MatrixMixer, LoadTransposesAndEachOutputTakesItsColumn) {
  const float inputMajor[] = {1.0f, 10.0f,     // input 0 -> outputs 0, 1
                              100.0f, 1000.0f,  // input 1
                              0.5f, 0.25f};     // input 2
  Mixer mx;
  ASSERT_TRUE(ConvMatrixLoad(&mx.m, 3, 2, inputMajor, nullptr));
  EXPECT_EQ(ConvMatrixWeight(&mx.m, 1, 2), 0.25f);
  const float src[] = {1, 2, 4,  -1, 0, 8};
  float dst[4] = {};
  EXPECT_EQ(ConvMatrixApply(&mx.m, src, dst, 2), 1);
  EXPECT_EQ(dst[0], 1 + 200 + 2.0f);
  EXPECT_EQ(dst[1], 10 + 2000 + 1.0f);
  EXPECT_EQ(dst[2], -1 + 0 + 4.0f);
  EXPECT_EQ(dst[3], -10 + 0 + 2.0f);

  // Zero frames touch nothing.
  float untouched = 3.0f;
  ConvMatrixApply(&mx.m, src, &untouched, 0);
  EXPECT_EQ(untouched, 3.0f);
}

// Each term is the exact product added to the float running sum, rounded once. A float product
// followed by a float add gives 0x1.bac1fcp-3 here, one unit lower.
TEST(MatrixMixer, EachTermIsAnExactProductRoundedOnceIntoTheSum) {
  const float inputMajor[] = {-0x1.53e0cp-3f, 0x1.c3398p-2f};  // 2 inputs, 1 output
  Mixer mx;
  ASSERT_TRUE(ConvMatrixLoad(&mx.m, 2, 1, inputMajor, nullptr));
  const float src[] = {0x1.fd1e04p-1f, 0x1.baf05p-1f};
  float dst = 0.0f;
  ConvMatrixApply(&mx.m, src, &dst, 1);
  EXPECT_EQ(dst, 0x1.bac1fep-3f);
}

namespace {

// The mixer's definition, written out: each term the exact product added in long double to the
// float sum, rounded to float; inputs in ascending order, weights of 0 included.
std::vector<float> Defined(const ConvMixMatrix& m, const std::vector<float>& src) {
  const uint32_t frames = static_cast<uint32_t>(src.size() / m.inputs);
  std::vector<float> out(size_t(frames) * m.outputs);
  for (uint32_t f = 0; f < frames; ++f) {
    for (uint32_t j = 0; j < m.outputs; ++j) {
      float sum = 0.0f;
      for (uint32_t i = 0; i < m.inputs; ++i) {
        sum = static_cast<float>(sum + static_cast<long double>(ConvMatrixWeight(&m, j, i)) * src[f * m.inputs + i]);
      }
      out[size_t(f) * m.outputs + j] = sum;
    }
  }
  return out;
}

// The group loops this processor runs: none (the pair loop alone), the avx table's and the
// avx512 table's; a line names each one it lacks.
std::vector<std::pair<const char*, ConvMixGroupsFn>> GroupLoops() {
  std::vector<std::pair<const char*, ConvMixGroupsFn>> loops = {{"pairs", nullptr}};
  if (platform::CpuHasAvx()) {
    loops.push_back({"avx", ConvMixQuads_avx});
  } else {
    std::printf("[  SKIPPED ] the avx loop: this processor does not run it\n");
  }
  if (platform::CpuHasAvx() && platform::CpuHasAvx512()) {
    loops.push_back({"avx512", ConvMixOcts_avx512});
  } else {
    std::printf("[  SKIPPED ] the avx512 loop: this processor does not run it\n");
  }
  return loops;
}

// Runs the mixer with each choice of loops this processor has; every one must give `want` bit
// for bit (NaN compared by its bits too).
void ExpectEveryPath(ConvMixMatrix* m, const std::vector<float>& src, const std::vector<float>& want,
                     const char* what) {
  static const std::vector<std::pair<const char*, ConvMixGroupsFn>> loops = GroupLoops();
  for (const auto& loop : loops) {
    m->groups = loop.second;
    std::vector<float> got(want.size(), -1.0f);
    ConvMatrixApply(m, src.data(), got.data(), static_cast<uint32_t>(src.size() / m->inputs));
    for (size_t k = 0; k < want.size(); ++k) {
      uint32_t a, b;
      std::memcpy(&a, &got[k], 4);
      std::memcpy(&b, &want[k], 4);
      if (a != b) {
        ADD_FAILURE() << what << " (" << loop.first << "): sample " << k << " is " << std::hexfloat << got[k]
                      << ", defined as " << want[k];
        return;
      }
    }
  }
}

}  // namespace

// The fast loops work in double and fall back to the definition where double could round
// otherwise; against the definition over random matrices and inputs: samples as decoding makes
// them, short ones (whose sums often sit exactly on a midpoint between floats), tiny and huge
// ones, and for float input infinities and NaN. The frame count (4111) leaves, after the runs of
// sixteen and eight frames, an eight-frame group, a quad, pairs and a single frame.
TEST(MatrixMixer, EveryPathGivesTheDefinedBits) {
  platform::ArithmeticScope precision;
  std::mt19937 gen(7);
  const auto pick = [&](uint32_t n) { return static_cast<uint32_t>(gen() % n); };
  const auto decoded = [&]() { return static_cast<float>(static_cast<long double>(int(pick(65536)) - 32768) * (1.0f / 32767.0f)); };
  const auto shortValue = [&]() { return std::ldexp(float(int(pick(4096)) - 2048), -int(pick(12)) - 8); };
  const auto wide = [&]() { return std::ldexp(float(int(pick(1u << 24)) - (1 << 23)), int(pick(200)) - 150); };
  const auto special = [&]() {
    const float v[] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                       std::numeric_limits<float>::quiet_NaN(), -0.0f, 0x1p-149f, 3.4e38f};
    return pick(8) == 0 ? v[pick(6)] : decoded();
  };
  struct Shape { uint32_t inputs, outputs; } shapes[] = {{6, 2}, {8, 8}, {3, 5}, {2, 1}, {8, 2}};
  for (const Shape& shape : shapes) {
    for (int kind = 0; kind < 4; ++kind) {
      std::vector<float> weights(shape.inputs * shape.outputs);
      for (float& w : weights) {
        const uint32_t r = pick(4);
        w = r == 0 ? 0.0f : r == 1 ? 0.70710677f : r == 2 ? 0.5f : (kind == 2 ? wide() : decoded());
      }
      Mixer mx;
      ASSERT_TRUE(ConvMatrixLoad(&mx.m, shape.inputs, shape.outputs, weights.data(), nullptr));
      mx.m.finiteInputs = kind != 3;
      std::vector<float> src(size_t(shape.inputs) * 4111);
      for (float& x : src) x = kind == 0 ? decoded() : kind == 1 ? shortValue() : kind == 2 ? wide() : special();
      const std::vector<float> want = Defined(mx.m, src);
      const char* names[] = {"decoded samples", "short samples", "tiny and huge values", "float input with infinities and NaN"};
      SCOPED_TRACE(testing::Message() << shape.inputs << " x " << shape.outputs);
      ExpectEveryPath(&mx.m, src, want, names[kind]);
    }
  }
}

// Terms where double arithmetic alone rounds otherwise than the definition, or where ties and the
// ends of the float range decide. Each case stands in every frame position of a block of nine, so
// that the quad, pair and single-frame paths all meet it.
TEST(MatrixMixer, HardTermsRoundAsDefined) {
  platform::ArithmeticScope precision;
  const float maxFloat = std::numeric_limits<float>::max();
  struct Case {
    const char* name;
    float sum, w, x;  // the mix of (sum, x) with weights (1, w)
    float want;
  } cases[] = {
      // 1 + 2^-24 + 2^-60: double drops 2^-60 and meets the midpoint 1 + 2^-24, whose tie goes to
      // 1; in long double it stays above the midpoint.
      {"just above a midpoint", 1.0f, 4097 * 0x1p-24f, 16773121 * 0x1p-36f, 0x1.000002p+0f},
      {"just below a negative midpoint", -1.0f, 4097 * 0x1p-24f, -16773121 * 0x1p-36f, -0x1.000002p+0f},
      {"an exact tie goes to even", 1.0f, 0x1p-12f, 0x1p-12f, 1.0f},
      {"an exact tie up to even", 0x1.000002p+0f, 0x1p-12f, 0x1p-12f, 0x1.000004p+0f},
      {"a tie at the top rounds to infinity", maxFloat, 1.0f, 0x1p103f, std::numeric_limits<float>::infinity()},
      {"below the smallest normal float", 0x1p-126f, -1.0f, 0x1.000002p-127f, 0x1.fffffcp-128f},
      {"a zero sum is +0", -0.0f, 1.0f, 0.0f, 0.0f},
  };
  const bool exact = X87PrecisionControlWorks();  // valgrind rounds long double to 53 bits
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const float weights[] = {1.0f, 0.0f, c.w, 0.0f};  // input-major, 2 x 2: output 1 is silence
    Mixer mx;
    ASSERT_TRUE(ConvMatrixLoad(&mx.m, 2, 2, weights, nullptr));
    mx.m.finiteInputs = true;
    for (uint32_t at = 0; at < 9; ++at) {
      std::vector<float> src(2 * 9, 0.25f);
      src[2 * at] = c.sum;
      src[2 * at + 1] = c.x;
      const std::vector<float> want = Defined(mx.m, src);
      if (exact) {
        EXPECT_EQ(want[2 * at], c.want) << std::hexfloat << want[2 * at];
        EXPECT_EQ(std::signbit(want[2 * at]), std::signbit(c.want));
      }
      ExpectEveryPath(&mx.m, src, want, c.name);
    }
  }
}
