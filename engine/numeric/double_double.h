// Double-double arithmetic: a value held as the unevaluated sum hi + lo of two doubles, |lo| at
// most half an ulp of hi, about 106 significant bits. Plain double operations only (no fused
// multiply-add, no x87), so every target computes the same bits. The routines of numeric.h use it
// where one double would lose the last bit of their result.
#pragma once

#include <cmath>

namespace numeric {

struct Dd {
  double hi;
  double lo;
};

// s + e = a + b exactly, for any a and b.
inline Dd TwoSum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

// s + e = a + b exactly, when |a| >= |b| or a is 0.
inline Dd FastTwoSum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

// hi + lo = a exactly, each with at most 26 significant bits (Dekker's split).
inline Dd Split(double a) {
  const double t = 134217729.0 * a;  // 2^27 + 1
  const double hi = t - (t - a);
  return {hi, a - hi};
}

// p + e = a * b exactly (no overflow assumed).
inline Dd TwoProd(double a, double b) {
  const double p = a * b;
  const Dd x = Split(a), y = Split(b);
  return {p, ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo};
}

inline Dd DdAdd(Dd a, Dd b) {
  const Dd s = TwoSum(a.hi, b.hi);
  const Dd t = TwoSum(a.lo, b.lo);
  Dd r = FastTwoSum(s.hi, s.lo + t.hi);
  return FastTwoSum(r.hi, r.lo + t.lo);
}

inline Dd DdNeg(Dd a) { return {-a.hi, -a.lo}; }
inline Dd DdSub(Dd a, Dd b) { return DdAdd(a, DdNeg(b)); }

inline Dd DdMul(Dd a, Dd b) {
  const Dd p = TwoProd(a.hi, b.hi);
  return FastTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

inline Dd DdMul(Dd a, double b) {
  const Dd p = TwoProd(a.hi, b);
  return FastTwoSum(p.hi, p.lo + a.lo * b);
}

// a / b: a first quotient, then the exact remainder a - q b divided once more.
inline Dd DdDiv(Dd a, Dd b) {
  const double q = a.hi / b.hi;
  const Dd r = DdSub(a, DdMul(b, q));
  const double q2 = r.hi / b.hi;
  const Dd r2 = DdSub(r, DdMul(b, q2));
  return DdAdd(FastTwoSum(q, q2), Dd{r2.hi / b.hi, 0.0});
}

// sqrt(a) for a > 0: one Newton step from the double root.
inline Dd DdSqrt(Dd a) {
  const double s = std::sqrt(a.hi);
  const Dd e = DdSub(a, TwoProd(s, s));
  return FastTwoSum(s, e.hi / (2.0 * s));
}

}  // namespace numeric
