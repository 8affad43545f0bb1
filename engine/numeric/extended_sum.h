// A float sum defined in long double, computed in double where that gives the same float.
#pragma once

#include <cstdint>
#include <cstring>

namespace numeric {

// Below a float's last bit lie 29 of a double's; a float midpoint has only the first of them set.
constexpr uint32_t kBelowFloatBits = 0x1FFFFFFF, kFloatMidpointBits = 0x10000000;

// float(a + b) with the sum taken in long double (x87, 64 significant bits) and rounded to float,
// for doubles a and b whose values the caller holds exactly (the products of two floats, floats,
// a double the definition also takes as it is).
//
// The double sum d = round53(a + b) rounds to the same float as the exact sum unless d lies on a
// midpoint between two floats: rounding to a finer grid keeps every value of the coarser grid and
// never crosses one, so only a d that reached a midpoint can hide on which side the exact sum lay.
// The long double sum rounds to that float too, for the same reason: it reaches a midpoint only
// where the exact sum is nearer to it than half a long double ulp, and then d is on it as well. A
// midpoint that d reached exactly (common with short samples) is a tie in both precisions and goes
// to the even float in both; the error of the double sum (Knuth's two-sum, exact in double)
// tells. So d serves wherever it has a normal float's magnitude (or is 0) and is no inexact
// midpoint; the rest (inexact midpoints, results near the ends of the float range, infinities and
// NaN) is computed as defined.
inline float ExtendedSumToFloat(double a, double b) {
  const double d = a + b;
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  // Biased double exponents 897 to 1149: 2^-126 <= |d| < 2^127.
  const uint32_t exponent = static_cast<uint32_t>(bits >> 52) & 0x7FF;
  if (exponent - 897u < 253u) {
    if ((bits & kBelowFloatBits) != kFloatMidpointBits) return static_cast<float>(d);
    const double bPart = d - a;
    if ((a - (d - bPart)) + (b - bPart) == 0.0) return static_cast<float>(d);
  } else if (d == 0.0) {
    return static_cast<float>(d);
  }
  return static_cast<float>(static_cast<long double>(a) + b);
}

}  // namespace numeric
