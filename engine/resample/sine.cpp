#include "engine/resample/sine.h"

#include <cmath>

namespace {

// pi/2 as the sum of four doubles: the first three have 33 significant bits, so n * part is exact
// for |n| < 2^20 and the reduction loses nothing before the last part (about 2^-153 in all).
constexpr double kPio2Part1 = 0x1.921fb544p+0;
constexpr double kPio2Part2 = 0x1.0b4611a6p-34;
constexpr double kPio2Part3 = 0x1.3198a2ep-69;
constexpr double kPio2Part4 = 0x1.b839a252049c1p-104;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
constexpr double kPiOver4 = 0x1.921fb54442d18p-1;

// r - r^3/3! + ... - r^19/19!: for |r| <= pi/4 the first omitted term (r^19/19!, below 1e-19)
// is far below half an ulp of the result. The factorials are exact doubles, so each quotient is
// rounded once, at compile time.
constexpr double kSin[] = {-1.0 / 6, 1.0 / 120, -1.0 / 5040, 1.0 / 362880, -1.0 / 39916800,
                           1.0 / 6227020800.0, -1.0 / 1307674368000.0, 1.0 / 355687428096000.0};
// cos: 1/4!, -1/6!, ..., 1/16!; the first omitted term, r^18/18!, is below 3e-18.
constexpr double kCos[] = {1.0 / 24, -1.0 / 720, 1.0 / 40320, -1.0 / 3628800, 1.0 / 479001600,
                           -1.0 / 87178291200.0, 1.0 / 20922789888000.0};

// sin(hi + lo) for |hi| <= pi/4 + a little, |lo| <= ulp(hi).
double SinReduced(double hi, double lo) {
  const double z = hi * hi;
  double p = kSin[7];
  for (int i = 6; i >= 0; --i) p = kSin[i] + z * p;
  // The cubic and higher terms are below hi/6, so their rounding errors reach the result scaled
  // down; lo enters through the first-order term lo * cos(hi).
  return hi + (hi * z * p + lo * (1.0 - 0.5 * z));
}

// cos(hi + lo), same ranges.
double CosReduced(double hi, double lo) {
  const double z = hi * hi;
  double q = kCos[6];
  for (int i = 5; i >= 0; --i) q = kCos[i] + z * q;
  const double half = 0.5 * z;
  const double w = 1.0 - half;
  // (1 - w) - half recovers the rounding error of w exactly (w and half are within a factor 2).
  return w + (((1.0 - w) - half) + (z * z * q - hi * lo));
}

// s + e = a + b exactly.
void TwoSum(double a, double b, double* s, double* e) {
  *s = a + b;
  const double bb = *s - a;
  *e = (a - (*s - bb)) + (b - bb);
}

}  // namespace

double ConvSin(double x) {
  if (std::fabs(x) <= kPiOver4) return SinReduced(x, 0.0);
  const double n = std::floor(x * kTwoOverPi + 0.5);
  // x - n * pi/2 as hi + lo. The first difference is exact: n * part1 is exact and within a
  // factor 2 of x.
  const double a = x - n * kPio2Part1;
  double s, e;
  TwoSum(a, -(n * kPio2Part2), &s, &e);
  e = (e - n * kPio2Part3) - n * kPio2Part4;
  double hi, lo;
  TwoSum(s, e, &hi, &lo);
  switch (static_cast<long long>(n) & 3) {
    case 0: return SinReduced(hi, lo);
    case 1: return CosReduced(hi, lo);
    case 2: return -SinReduced(hi, lo);
    default: return -CosReduced(hi, lo);
  }
}
