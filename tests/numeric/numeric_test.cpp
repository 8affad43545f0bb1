// The elementary functions of our own: hard cases against correctly rounded values, and sweeps
// against the platform's long double functions.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/numeric/numeric.h"
#include "tests/support/precision.h"

namespace {

// One unit in the last place of double at `want`.
double Ulp(double want) {
  const double a = std::fabs(want);
  return std::nextafter(a, INFINITY) - a;
}

struct OneArgCase {
  double x, want;  // want: x's value correctly rounded, from a 300-bit evaluation
};

struct TwoArgCase {
  double a, b, want;
};

void ExpectWithinUlp(double got, double want, const char* what, double a, double b = 0.0) {
  EXPECT_LE(std::fabs(got - want), Ulp(want)) << what << std::hexfloat << " (" << a << ", " << b << ") gives "
                                              << got << ", want " << want;
}

TEST(Numeric, SineAndCosineAreAccurateToTheLastPlace) {
  const OneArgCase sines[] = {
      {0x1p-1, 0x1.eaee8744b05f0p-2},
      {-0x1.8f5c28f5c28f6p-1, -0x1.68143d72d4ce4p-1},
      {0x1p+0, 0x1.aed548f090ceep-1},
      {0x1p+1, 0x1.d18f6ead1b446p-1},
      {-0x1.8p+1, -0x1.210386db6d55bp-3},
      {0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53},  // the double nearest pi
      {0x1.3a28c59d5433bp+8, 0x1.1b19140c0c0d5p-49},  // nearest 100 pi: needs the long reduction
      {0x1.5fdbbe9bba775p+3, -0x1p+0},
      {0x1.edd2f1a9fbe77p+6, -0x1.9b9dadc41aeb6p-1},
      {-0x1.edd3b645a1cacp+9, -0x1.dc1090415ed62p-1},
      {0x1.56e1fc2f8f359p-997, 0x1.56e1fc2f8f359p-997},
      {0x1.921fb54442d15p-1, 0x1.6a09e667f3bcap-1},
  };
  for (const auto& c : sines) ExpectWithinUlp(ConvSin(c.x), c.want, "sin", c.x);
  const OneArgCase cosines[] = {
      {0x1p-1, 0x1.c1528065b7d50p-1},          {0x1p+0, 0x1.14a280fb5068cp-1},
      {0x1p+1, -0x1.aa22657537205p-2},         {-0x1.8p+1, -0x1.fae04be85e5d2p-1},
      {0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54},  // nearest pi/2
      {0x1.3a28b43958106p+8, 0x1.fffffed191767p-1},   {0x1.f4p+9, 0x1.1ff026793f1bbp-1},
      {0x1.12e0be826d695p-30, 0x1p+0},
  };
  for (const auto& c : cosines) ExpectWithinUlp(ConvCos(c.x), c.want, "cos", c.x);
}

TEST(Numeric, TangentIsAccurateToTheLastPlace) {
  const OneArgCase cases[] = {
      {0x1p-1, 0x1.17b4f5bf3474ap-1},
      {0x1p+0, 0x1.8eb245cbee3a6p+0},
      {-0x1.8p+0, -0x1.c33ed50b88777p+3},
      {0x1.921fb54442d18p+0, 0x1.d02967c31cdb5p+53},  // nearest pi/2: cos is all reduction error
      {0x1.f6a7a2955385ep+4, -0x1.60fafbfd97309p-50},  // nearest 10 pi
      {0x1.4f8b588e368f1p-17, 0x1.4f8b588e6698ep-17},
      {0x1.9p+6, -0x1.2ca74d62b5d38p-1},
      {0x1.921fafc8b007ap-1, 0x1.fffff508da8a4p-1},
      {0x1.3a28c59d5433bp+8, 0x1.1b19140c0c0d5p-49},
  };
  for (const auto& c : cases) ExpectWithinUlp(ConvTan(c.x), c.want, "tan", c.x);
  EXPECT_TRUE(std::signbit(ConvTan(-0.0)));
}

TEST(Numeric, ArctangentIsAccurateToTheLastPlace) {
  const TwoArgCase cases[] = {
      {0x1p+0, 0x1p+0, 0x1.921fb54442d18p-1},
      {-0x1p-1, 0x1.bb67a0f9096bcp-1, -0x1.0c152a49150d9p-1},  // the front left speaker
      {0x1.bb67a0f9096bcp-1, -0x1p-1, 0x1.0c15253466ac2p+1},
      {0x1.56e1fc2f8f359p-997, 0x1.7e43c8800759cp+996, 0.0},      // 1e-300 over 1e300
      {0x1.7e43c8800759cp+996, 0x1.56e1fc2f8f359p-997, 0x1.921fb54442d18p+0},
      {0x1.8p+1, -0x1p+2, 0x1.3fc176b7a8560p+1},
      {-0x1p+0, -0x1.5798ee2308c3ap-27, -0x1.921fb56f35ef5p+0},
      {0x1.a827999fcef31p-2, 0x1p+0, 0x1.921fb54442d17p-2},  // tan(pi/8): both halvings at work
      {0x1.2a05f2p+33, 0x1p+0, 0x1.921fb543d4de0p+0},
      {-0x1.5e353f7ced917p-2, 0x1.e11f0c34c1a8bp-1, -0x1.656cca8d2f6a1p-2},
  };
  for (const auto& c : cases) ExpectWithinUlp(ConvAtan2(c.a, c.b), c.want, "atan2", c.a, c.b);
  EXPECT_EQ(ConvAtan(1.0), 0x1.921fb54442d18p-1);

  // The conventions of atan2 for zeros and infinities.
  const double pi = 0x1.921fb54442d18p+1;
  const TwoArgCase exact[] = {
      {0.0, 1.0, 0.0},          {-0.0, 1.0, -0.0},          {0.0, -1.0, pi},
      {-0.0, -0.0, -pi},        {1.0, 0.0, pi / 2},         {-1.0, -0.0, -pi / 2},
      {INFINITY, 1.0, pi / 2},  {1.0, -INFINITY, pi},       {-1.0, INFINITY, -0.0},
      {INFINITY, INFINITY, pi / 4}, {-INFINITY, -INFINITY, -3 * pi / 4},
  };
  for (const auto& c : exact) {
    const double got = ConvAtan2(c.a, c.b);
    EXPECT_EQ(got, c.want) << c.a << ", " << c.b;
    EXPECT_EQ(std::signbit(got), std::signbit(c.want)) << c.a << ", " << c.b;
  }
  EXPECT_TRUE(std::isnan(ConvAtan2(NAN, 1.0)));
  EXPECT_TRUE(std::isnan(ConvAtan2(1.0, NAN)));
}

TEST(Numeric, PowerIsAccurateToTheLastPlace) {
  const TwoArgCase cases[] = {
      {0x1.0624dd2f1a9fcp-10, 0x1.7384ef2a605cep-7, 0x1.d96e3dfc81c50p-1},   // 0.001^(1 / 88.2)
      {0x1.0624dd2f1a9fcp-10, 0x1.6842d8672723cp-12, 0x1.fec94b5d6abe2p-1},  // 0.001^(1 / 2910.6)
      {0x1p+1, 0x1p-1, 0x1.6a09e667f3bcdp+0},
      {0x1.4p+3, -0x1.8p+1, 0x1.0624dd2f1a9fcp-10},
      {0x1.00068db8bac71p+0, 0x1.388p+13, 0x1.5bec34aabbfd3p+1},  // 1.0001^10000
      {0x1p-1, 0x1.f4p+9, 0x1p-1000},
      {0x1.cp+2, 0x1.5555555555555p-2, 0x1.e9b5dba58189dp+0},
      {0x1.edd2f1a9fbe77p+6, -0x1.f8f5c28f5c28fp+2, 0x1.224ec1169f129p-55},
  };
  for (const auto& c : cases) ExpectWithinUlp(ConvPow(c.a, c.b), c.want, "pow", c.a, c.b);
  EXPECT_EQ(ConvPow(3.0, 0.0), 1.0);
  EXPECT_EQ(ConvPow(1.0, 1e300), 1.0);
  EXPECT_EQ(ConvPow(0.0, 2.0), 0.0);
  EXPECT_EQ(ConvPow(0.0, -2.0), INFINITY);
  EXPECT_EQ(ConvPow(0.5, INFINITY), 0.0);
  EXPECT_TRUE(std::isnan(ConvPow(-2.0, 0.5)));
}

// Sweeps against the platform's long double functions, which carry 11 more bits than the result:
// in the ranges below their error stays far below one ulp of double. valgrind runs long double at
// 53 bits, so the references lose those bits there and the sweeps skip.
TEST(Numeric, SweepsStayWithinOneUlpOfLongDouble) {
  if (!X87PrecisionControlWorks()) GTEST_SKIP() << "long double runs at 53 bits here";
  for (int k = -3000; k <= 3000; ++k) {
    const double x = k * 0.000999;  // up to +-3, short of pi, where the references reduce exactly
    ExpectWithinUlp(ConvSin(x), static_cast<double>(sinl(x)), "sin", x);
    ExpectWithinUlp(ConvCos(x), static_cast<double>(cosl(x)), "cos", x);
    ExpectWithinUlp(ConvTan(x), static_cast<double>(tanl(x)), "tan", x);
  }
  for (int k = -2000; k <= 2000; ++k) {
    const double angle = k * 0.00157;  // all directions, both quadrant halves
    const double y = 3.5 * std::sin(angle), x = 3.5 * std::cos(angle);
    ExpectWithinUlp(ConvAtan2(y, x), static_cast<double>(atan2l(y, x)), "atan2", y, x);
  }
  for (int i = 1; i <= 60; ++i) {
    for (int j = -40; j <= 40; ++j) {
      const double x = i * 0.37, y = j * 0.173;  // |y log x| < 22
      ExpectWithinUlp(ConvPow(x, y), static_cast<double>(powl(x, y)), "pow", x, y);
    }
  }
}

}  // namespace
