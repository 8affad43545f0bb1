#include <cmath>

#include "engine/numeric/double_double.h"
#include "engine/numeric/numeric.h"

using numeric::Dd;

namespace {

constexpr Dd kLn2 = {0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56};

// log(x) for a finite x > 0, in double-double. With x = m 2^e, m in [sqrt(1/2), sqrt(2)), and
// s = (m - 1) / (m + 1): log m = 2 (s + s^3/3 + s^5/5 + ...), |s| < 0.172, and the first omitted
// term (s^2)^22/45 is below 2^-110.
Dd LogDd(double x) {
  int e;
  double m = std::frexp(x, &e);
  if (m < 0x1.6a09e667f3bcdp-1) {
    m *= 2.0;
    --e;
  }
  const Dd s = numeric::DdDiv(Dd{m - 1.0, 0.0}, numeric::TwoSum(m, 1.0));  // m - 1 is exact
  const Dd z = numeric::DdMul(s, s);
  Dd sum = {0.0, 0.0};
  for (int k = 21; k >= 0; --k) {
    sum = numeric::DdAdd(numeric::DdDiv(Dd{1.0, 0.0}, Dd{2.0 * k + 1.0, 0.0}), numeric::DdMul(sum, z));
  }
  const Dd logM = numeric::DdMul(numeric::DdMul(s, sum), 2.0);
  return numeric::DdAdd(numeric::DdMul(kLn2, static_cast<double>(e)), logM);
}

// exp(z) for a double-double z whose result is a normal double. z = k log 2 + r with |r| <= 0.35;
// exp(r / 1024) from its series (r^10 / (1024^10 10!) is below 2^-120), squared ten times.
double ExpDd(Dd z) {
  if (z.hi > 709.79) return HUGE_VAL;
  if (z.hi < -745.2) return 0.0;
  const double k = std::floor(z.hi / kLn2.hi + 0.5);
  const Dd r = numeric::DdSub(z, numeric::DdMul(kLn2, k));
  const Dd small = {r.hi / 1024.0, r.lo / 1024.0};
  Dd term = {1.0, 0.0}, sum = {1.0, 0.0};
  for (int n = 1; n <= 9; ++n) {
    term = numeric::DdDiv(numeric::DdMul(term, small), Dd{static_cast<double>(n), 0.0});
    sum = numeric::DdAdd(sum, term);
  }
  for (int i = 0; i < 10; ++i) sum = numeric::DdMul(sum, sum);
  const int scale = static_cast<int>(k);
  return std::ldexp(sum.hi, scale) + std::ldexp(sum.lo, scale);
}

}  // namespace

double ConvPow(double x, double y) {
  if (y == 0.0) return 1.0;
  if (std::isnan(x) || std::isnan(y) || x < 0.0) return NAN;
  if (x == 0.0) return y > 0.0 ? 0.0 : HUGE_VAL;
  if (x == 1.0) return 1.0;
  if (std::isinf(x) || std::isinf(y)) return std::exp(y * std::log(x));  // 0, 1 or inf: exact
  return ExpDd(numeric::DdMul(LogDd(x), y));
}
