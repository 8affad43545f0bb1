// The float of a long double sum, from double arithmetic where that gives the same float: hard
// cases and sweeps against the sum written out in long double.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

#include "engine/numeric/extended_sum.h"
#include "platform/fpu.h"
#include "tests/support/precision.h"

namespace {

// The definition, written out. A function of its own, so that no arithmetic moves across the
// precision scope of its caller.
__attribute__((noinline)) float Defined(double a, double b) {
  return static_cast<float>(static_cast<long double>(a) + static_cast<long double>(b));
}

uint32_t Bits(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

}  // namespace

// Sums where the double sum alone rounds otherwise than the definition, or where ties, the ends of
// the float range and the definition's own double rounding decide. The first two fail if the
// fallback to long double is left out; the third if it were exact arithmetic instead.
TEST(ExtendedSum, HardSumsRoundAsDefined) {
  platform::ArithmeticScope precision;
  const float maxFloat = std::numeric_limits<float>::max();
  const float infinity = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    double a, b;
    float want;
  } cases[] = {
      // 1 + 2^-24 + 2^-60: double drops 2^-60 and meets the midpoint 1 + 2^-24, whose tie goes to
      // 1; in long double it stays above the midpoint.
      {"just above a midpoint", 1.0, 0x1p-24 + 0x1p-60, 0x1.000002p+0f},
      // Below the midpoint between 1 + 2^-23 and 1 + 2^-22: double meets it and ties up to even.
      {"just below a midpoint whose tie goes up", 0x1.000002p+0, 0x1p-24 - 0x1p-60, 0x1.000002p+0f},
      {"just below a negative midpoint whose tie goes down", -0x1.000002p+0, -0x1p-24 + 0x1p-60, -0x1.000002p+0f},
      // 2^-70 lies below long double's last bit: the definition lands on the midpoint and ties to
      // even, where the exact sum would round up.
      {"below long double's last bit", 1.0, 0x1p-24 + 0x1p-70, 1.0f},
      {"an exact tie goes to even", 1.0, 0x1p-24, 1.0f},
      {"an exact tie up to even", 0x1.000002p+0, 0x1p-24, 0x1.000004p+0f},
      {"a tie at the top rounds to infinity", maxFloat, 0x1p103, infinity},
      {"below the smallest normal float", 0x1p-126, -0x1.000002p-127, 0x1.fffffcp-128f},
      {"the smallest subnormal", 0x1p-149, 0x1p-160, 0x1p-149f},
      {"a zero sum is +0", -0.0, 0.0, 0.0f},
      {"two negative zeros give -0", -0.0, -0.0, -0.0f},
      {"an exact cancellation is +0", 0x1.8p-3, -0x1.8p-3, 0.0f},
      {"infinity", infinity, -1.0, infinity},
  };
  const bool exact = X87PrecisionControlWorks();  // valgrind rounds long double to 53 bits
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const float want = Defined(c.a, c.b);
    if (exact) {
      EXPECT_EQ(Bits(want), Bits(c.want)) << std::hexfloat << want;
    }
    EXPECT_EQ(Bits(numeric::ExtendedSumToFloat(c.a, c.b)), Bits(want));
    EXPECT_EQ(Bits(numeric::ExtendedSumToFloat(c.b, c.a)), Bits(want)) << "operands swapped";
  }
  // Opposite infinities and NaN operands give NaN in both.
  EXPECT_TRUE(std::isnan(numeric::ExtendedSumToFloat(infinity, -double(infinity))));
  EXPECT_TRUE(std::isnan(numeric::ExtendedSumToFloat(std::nan(""), 1.0)));
}

// Sums as the callers form them: a float and the exact product of two floats; a float and a double
// magnitude; short values, whose sums often sit exactly on a midpoint; and sums across the whole
// float range down into the subnormals.
TEST(ExtendedSum, SweepsMatchTheDefinition) {
  platform::ArithmeticScope precision;
  std::mt19937 gen(11);
  const auto pick = [&](uint32_t n) { return static_cast<uint32_t>(gen() % n); };
  const auto decoded = [&]() { return static_cast<float>(int(pick(65536)) - 32768) * (1.0f / 32768.0f); };
  const auto fullFloat = [&]() { return std::ldexp(float(int(pick(1u << 24)) - (1 << 23)), -int(pick(24)) - 23); };
  const auto shortValue = [&]() { return std::ldexp(float(int(pick(4096)) - 2048), -int(pick(16)) - 8); };
  const auto wide = [&]() { return std::ldexp(float(int(pick(1u << 24)) - (1 << 23)), int(pick(280)) - 172); };
  struct Kind {
    const char* name;
    std::function<void(double*, double*)> make;
  } kinds[] = {
      {"float plus a product", [&](double* a, double* b) { *a = fullFloat(); *b = double(fullFloat()) * decoded(); }},
      {"float plus a double",
       [&](double* a, double* b) { *a = fullFloat(); *b = std::sqrt(double(decoded()) * decoded() + 0.25); }},
      {"short values", [&](double* a, double* b) { *a = shortValue(); *b = double(shortValue()) * shortValue(); }},
      {"the whole range", [&](double* a, double* b) { *a = wide(); *b = double(wide()) * (pick(2) ? 1.0f : wide()); }},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    int failures = 0;
    for (int n = 0; n < 200000 && failures < 5; ++n) {
      double a, b;
      kind.make(&a, &b);
      if (Bits(numeric::ExtendedSumToFloat(a, b)) != Bits(Defined(a, b))) {
        ADD_FAILURE() << std::hexfloat << a << " + " << b << " gives " << numeric::ExtendedSumToFloat(a, b)
                      << ", defined as " << Defined(a, b);
        ++failures;
      }
    }
  }
}
