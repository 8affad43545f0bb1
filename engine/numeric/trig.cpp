#include <cmath>

#include "engine/numeric/double_double.h"
#include "engine/numeric/numeric.h"

using numeric::Dd;

namespace {

// pi/2 as the sum of four doubles: the first three have 33 significant bits, so n * part is exact
// for |n| < 2^20 and the reduction loses nothing before the last part (about 2^-153 in all).
constexpr double kPio2Part1 = 0x1.921fb544p+0;
constexpr double kPio2Part2 = 0x1.0b4611a6p-34;
constexpr double kPio2Part3 = 0x1.3198a2ep-69;
constexpr double kPio2Part4 = 0x1.b839a252049c1p-104;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
constexpr double kPiOver4 = 0x1.921fb54442d18p-1;
// pi and pi/2 as double-double values.
constexpr Dd kPi = {0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53};
constexpr Dd kPiOver2 = {0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54};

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

// x - n pi/2 as a double-double r with |r| <= pi/4 + a little; returns n modulo 4.
int Reduce(double x, Dd* r) {
  if (std::fabs(x) <= kPiOver4) {
    *r = {x, 0.0};
    return 0;
  }
  const double n = std::floor(x * kTwoOverPi + 0.5);
  // The first difference is exact: n * part1 is exact and within a factor 2 of x.
  const double a = x - n * kPio2Part1;
  const Dd s = numeric::TwoSum(a, -(n * kPio2Part2));
  *r = numeric::TwoSum(s.hi, (s.lo - n * kPio2Part3) - n * kPio2Part4);
  return static_cast<int>(static_cast<long long>(n) & 3);
}

// sin and cos of a reduced argument in double-double, from their series: for |r| <= pi/4 + a
// little the first omitted terms (r^27/27!, r^26/26!) lie below 2^-100.
void SinCosDd(Dd r, Dd* sin, Dd* cos) {
  const Dd z = numeric::DdMul(r, r);
  Dd sinTerm = r, cosTerm = {1.0, 0.0};
  *sin = sinTerm;
  *cos = cosTerm;
  for (int k = 1; k <= 12; ++k) {
    const double two_k = 2.0 * k;
    cosTerm = numeric::DdDiv(numeric::DdNeg(numeric::DdMul(cosTerm, z)), Dd{(two_k - 1.0) * two_k, 0.0});
    sinTerm = numeric::DdDiv(numeric::DdNeg(numeric::DdMul(sinTerm, z)), Dd{two_k * (two_k + 1.0), 0.0});
    *cos = numeric::DdAdd(*cos, cosTerm);
    *sin = numeric::DdAdd(*sin, sinTerm);
  }
}

// atan(k/8), k = 0..8, as double-double values (from a 300-bit evaluation).
constexpr Dd kAtanEighths[] = {
    {0.0, 0.0},
    {0x1.fd5ba9aac2f6ep-4, -0x1.cd37686760c17p-59},
    {0x1.f5b75f92c80ddp-3, 0x1.8ab6e3cf7afbdp-57},
    {0x1.6f61941e4def1p-2, -0x1.c63aae6f6e918p-56},
    {0x1.dac670561bb4fp-2, 0x1.a2b7f222f65e2p-56},
    {0x1.1e00babdefeb4p-1, -0x1.928df287a668fp-58},
    {0x1.4978fa3269ee1p-1, 0x1.2419a87f2a458p-56},
    {0x1.700a7c5784634p-1, -0x1.8c34d25aadef6p-56},
    {0x1.921fb54442d18p-1, 0x1.1a62633145c07p-55},
};

// atan(u) for a double-double 0 <= u <= 1: atan(u) = atan(c) + atan((u - c) / (1 + u c)) with c
// the nearest multiple of 1/8, which leaves |v| <= 1/16; there atan(v) = v + v^3 P(v^2), and the
// tail v^3 P is below v/750, so its double rounding errors stay below 2^-62 of the result.
Dd AtanUnit(Dd u) {
  const double k = std::floor(u.hi * 8.0 + 0.5);
  const double c = k / 8.0;
  const Dd v = numeric::DdDiv(numeric::DdSub(u, Dd{c, 0.0}), numeric::DdAdd(Dd{1.0, 0.0}, numeric::DdMul(u, c)));
  // -1/3 + z/5 - z^2/7 + ...: for z <= 1/256 the first omitted term, z^9/21, is below 2^-76.
  const double z = v.hi * v.hi;
  double p = 0.0;
  for (int n = 8; n >= 1; --n) p = (n % 2 ? -1.0 : 1.0) / (2 * n + 1) + z * p;
  return numeric::DdAdd(kAtanEighths[static_cast<int>(k)], numeric::DdAdd(v, Dd{v.hi * z * p, 0.0}));
}

}  // namespace

double ConvSin(double x) {
  Dd r;
  switch (Reduce(x, &r)) {
    case 0: return SinReduced(r.hi, r.lo);
    case 1: return CosReduced(r.hi, r.lo);
    case 2: return -SinReduced(r.hi, r.lo);
    default: return -CosReduced(r.hi, r.lo);
  }
}

double ConvCos(double x) {
  Dd r;
  switch (Reduce(x, &r)) {
    case 0: return CosReduced(r.hi, r.lo);
    case 1: return -SinReduced(r.hi, r.lo);
    case 2: return -CosReduced(r.hi, r.lo);
    default: return SinReduced(r.hi, r.lo);
  }
}

double ConvTan(double x) {
  Dd r;
  const int n = Reduce(x, &r);
  if (r.hi == 0.0) return x;  // keeps the sign of a zero
  Dd sin, cos;
  SinCosDd(r, &sin, &cos);
  // tan(r + pi/2) = -cos r / sin r.
  return (n & 1 ? numeric::DdDiv(numeric::DdNeg(cos), sin) : numeric::DdDiv(sin, cos)).hi;
}

double ConvAtan2(double y, double x) {
  if (std::isnan(x) || std::isnan(y)) return x + y;
  const double ay = std::fabs(y), ax = std::fabs(x);
  Dd angle;  // the angle of (|x|, |y|), in [0, pi/2]
  if (ay == 0.0) {
    angle = {0.0, 0.0};
  } else if (std::isinf(ax) || std::isinf(ay)) {
    angle = std::isinf(ax) && std::isinf(ay) ? Dd{kPiOver4, 0x1.1a62633145c07p-55}
            : std::isinf(ay)                 ? kPiOver2
                                             : Dd{0.0, 0.0};
  } else {
    // The smaller over the larger. Far from 1 both are first scaled to the larger's binade, so
    // that no product in the division overflows or loses its low part.
    const bool steep = ay > ax;
    double num = steep ? ax : ay, den = steep ? ay : ax;
    if (!(den > 0x1p-400 && den < 0x1p+400)) {
      int e;
      std::frexp(den, &e);
      num = std::ldexp(num, -e);
      den = std::ldexp(den, -e);
    }
    // Below 2^-30 the quotient's own rounding is all that reaches the result (atan t = t - t^3/3
    // ...), and its remainder could underflow.
    const double q = num / den;
    const Dd t = q < 0x1p-30 ? Dd{q, 0.0} : numeric::DdDiv(Dd{num, 0.0}, Dd{den, 0.0});
    angle = AtanUnit(t);
    if (steep) angle = numeric::DdSub(kPiOver2, angle);
  }
  if (std::signbit(x)) angle = numeric::DdSub(kPi, angle);
  return std::copysign(angle.hi + angle.lo, y);
}

double ConvAtan(double x) { return ConvAtan2(x, 1.0); }
