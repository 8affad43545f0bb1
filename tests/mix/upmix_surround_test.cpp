// The sums of the surround delay lines' two taps: the float path of gains 1, -1 and 0 and the
// general path against the sum written out in long double, on hard pairs and on sweeps.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/mix/upmix_steer.h"
#include "platform/fpu.h"
#include "tests/support/precision.h"

namespace {

// The definition, written out: both products and their sum in long double, rounded to float.
__attribute__((noinline)) float Defined(const ConvSurroundTap& tap, float x0, float x1) {
  return static_cast<float>(static_cast<long double>(tap.gain1) * x1 + static_cast<long double>(tap.gain0) * x0);
}

uint32_t Bits(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

float FromBits(uint32_t bits) {
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// Every pair through ConvSurroundSums in a run padded to whole fours; each sum must have the
// defined bits (NaN compared by its bits too).
void ExpectDefined(const ConvSurroundTap& tap, const std::vector<float>& x0, const std::vector<float>& x1,
                   const char* what) {
  const size_t count = (x0.size() + 3) & ~size_t{3};
  std::vector<float> a(x0), b(x1), sums(count, -1.0f);
  a.resize(count, 0.0f);
  b.resize(count, 0.0f);
  ConvSurroundSums(tap, a.data(), b.data(), sums.data(), static_cast<uint32_t>(count));
  for (size_t t = 0; t < x0.size(); ++t) {
    const float want = Defined(tap, x0[t], x1[t]);
    if (Bits(sums[t]) != Bits(want)) {
      ADD_FAILURE() << what << ", gains " << tap.gain0 << " and " << tap.gain1 << ": " << std::hex << Bits(x1[t])
                    << " and " << Bits(x0[t]) << " give " << Bits(sums[t]) << ", defined as " << Bits(want);
      return;
    }
  }
}

const ConvSurroundTap kGains[] = {
    {1.0f, -1.0f, 0, 0}, {1.0f, 1.0f, 0, 0}, {1.0f, 0.0f, 0, 0}, {-1.0f, 0.0f, 0, 0}, {0.0f, 0.0f, 0, 0},
    {0.70710677f, -0.3f, 0, 0},  // not a gain the tables make: the general path
};

}  // namespace

// Pairs where float arithmetic could part from the definition: ties, a sum wider than long double,
// the ends of the float range, subnormals, and NaN, whose payload the x87 unit takes from the
// operand with the larger significand where SSE takes the first. Each pair stands in every
// position of a run of nine, so that whole fours and the padded last one meet it.
TEST(SurroundSums, HardPairsSumAsDefined) {
  platform::ArithmeticScope precision;
  const float maxFloat = std::numeric_limits<float>::max();
  const float infinity = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    float x1, x0;
  } cases[] = {
      {"an exact tie goes to even", 1.0f, 0x1p-24f},
      {"an exact tie up to even", 0x1.000002p+0f, 0x1p-24f},
      {"a sum wider than long double", 1.0f, 0x1.fffffep-42f},
      {"far apart across a power of two", 0x1p+20f, -0x1.fffffep-30f},
      {"overflow", maxFloat, maxFloat},
      {"a tie at the top", maxFloat, 0x1p103f},
      {"subnormals", 0x1p-149f, 0x1.fffffcp-127f},
      {"a subnormal difference of normal samples", 0x1.8p-126f, 0x1p-126f},
      {"a subnormal beside a normal sample", 0x1.8p-126f, 0x1p-149f},
      {"zeros of both signs", -0.0f, 0.0f},
      {"opposite infinities", infinity, infinity},
      {"an infinity", infinity, 1.0f},
      {"two NaNs, the smaller payload first", FromBits(0x7FC00001), FromBits(0x7FC00002)},
      {"two NaNs, the larger payload first", FromBits(0xFFC00007), FromBits(0x7FC00003)},
      {"a NaN and a number", FromBits(0x7FC00005), 2.0f},
  };
  for (const ConvSurroundTap& tap : kGains) {
    for (const Case& c : cases) {
      for (size_t at = 0; at < 9; ++at) {
        std::vector<float> x0(9, 0.25f), x1(9, -0.5f);
        x0[at] = c.x0;
        x1[at] = c.x1;
        ExpectDefined(tap, x0, x1, c.name);
        ExpectDefined(tap, x1, x0, c.name);  // the other tap
      }
    }
  }
}

// A host may run with the SSE unit flushing subnormal results to zero and taking subnormal
// operands as zero; the sums do not change.
TEST(SurroundSums, FlushModesChangeNothing) {
  platform::ArithmeticScope precision;
  const float pairs[][2] = {{0x1p-149f, 0x1.fffffcp-127f}, {0x1.8p-126f, -0x1p-126f}, {0x1.8p-126f, 0x1p-149f},
                            {0x1p-149f, 0.0f}, {-0x1p-140f, -0.0f}};
  const unsigned saved = _mm_getcsr();
  _mm_setcsr(saved | 0x8040);  // flush to zero, denormals are zero
  for (const ConvSurroundTap& tap : kGains) {
    if (tap.gain0 != 1.0f && tap.gain0 != -1.0f && tap.gain0 != 0.0f) continue;  // the general path is x87's
    for (const auto& p : pairs) {
      std::vector<float> x0(4, 0.5f), x1(4, 0.5f), sums(4);
      x0[1] = p[0];
      x1[1] = p[1];
      ConvSurroundSums(tap, x0.data(), x1.data(), sums.data(), 4);
      const float want = Defined(tap, p[0], p[1]);
      EXPECT_EQ(Bits(sums[1]), Bits(want)) << std::hexfloat << p[1] << " and " << p[0] << ", gains " << tap.gain0
                                           << " and " << tap.gain1;
    }
  }
  _mm_setcsr(saved);
}

// Samples as the mixer makes them from decoded input, short ones, and values over the whole float
// range with its subnormals, infinities and NaN.
TEST(SurroundSums, SweepsSumAsDefined) {
  platform::ArithmeticScope precision;
  std::mt19937 gen(5);
  const auto pick = [&](uint32_t n) { return static_cast<uint32_t>(gen() % n); };
  const auto mixed = [&]() { return std::ldexp(float(int(pick(1u << 24)) - (1 << 23)), -int(pick(30)) - 23); };
  const auto shortValue = [&]() { return std::ldexp(float(int(pick(4096)) - 2048), -int(pick(16)) - 8); };
  const auto anyBits = [&]() { return FromBits(static_cast<uint32_t>(gen())); };
  for (int kind = 0; kind < 3; ++kind) {
    std::vector<float> x0(4099), x1(4099);
    for (size_t t = 0; t < x0.size(); ++t) {
      x0[t] = kind == 0 ? mixed() : kind == 1 ? shortValue() : anyBits();
      x1[t] = kind == 0 ? mixed() : kind == 1 ? shortValue() : anyBits();
    }
    const char* names[] = {"mixed samples", "short samples", "any bits"};
    for (const ConvSurroundTap& tap : kGains) ExpectDefined(tap, x0, x1, names[kind]);
  }
}
