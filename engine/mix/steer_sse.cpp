// The steered up-mix's sse form: the analysis four frames at a time in single precision, with a
// polynomial arctangent. Only this file is built with -msse (SSE2, which the bins take, is every
// target's baseline).
#include <emmintrin.h>

#include <initializer_list>

#include "engine/mix/upmix_steer.h"

namespace {

__m128 ConvAtan2x4(__m128 y, __m128 x);

inline __m128 Abs(__m128 v) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), v); }

// Four frames from `at`; lanes past `count` (at most 4) are zero.
inline __m128 Load(const float* samples, uint32_t at, uint32_t count) {
  if (count >= 4) return _mm_loadu_ps(samples + at);
  float lanes[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  for (uint32_t k = 0; k < count; ++k) lanes[k] = samples[at + k];
  return _mm_loadu_ps(lanes);
}

// ConvSteerBin in four lanes: below 0 to 0, above 63 to 63.
inline __m128i ClampToBins(__m128i bin) {
  const __m128i last = _mm_set1_epi32(63);
  bin = _mm_andnot_si128(_mm_cmplt_epi32(bin, _mm_setzero_si128()), bin);
  const __m128i above = _mm_cmpgt_epi32(bin, last);
  return _mm_or_si128(_mm_andnot_si128(above, bin), _mm_and_si128(above, last));
}

void AnalyseFourWide(ConvUpmixState* up, const float* left, const float* right, uint32_t from, uint32_t to) {
  const __m128 tiny = _mm_set1_ps(1e-12f);
  for (uint32_t f = from; f < to; f += 4) {
    // A group never reaches past the block: lanes beyond `to` are computed but add nothing.
    const uint32_t lanes = to - f < 4 ? to - f : 4;
    const __m128 l = Load(left, f, lanes), r = Load(right, f, lanes);
    const __m128 m = _mm_add_ps(_mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(l, l), _mm_mul_ps(r, r))), tiny);
    const __m128 y = _mm_div_ps(_mm_sub_ps(Abs(r), Abs(l)), m);
    const __m128 x = _mm_div_ps(_mm_sub_ps(_mm_add_ps(Abs(_mm_add_ps(l, r)), tiny), Abs(_mm_sub_ps(l, r))),
                                _mm_mul_ps(_mm_set1_ps(1.4142135f), m));
    const __m128 a = ConvAtan2x4(y, x);
    // The shifted value is truncated: a negative a lands one bin lower than in the scalar form
    // unless its product is whole. Truncated as the instruction does: a value out of range gives
    // INT32_MIN, clamped to bin 0.
    const __m128i shifted = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(10.185925f), a), _mm_set1_ps(32.0f)));
    alignas(16) int32_t bins[4];
    alignas(16) float magnitude[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(bins), ClampToBins(shifted));
    _mm_store_ps(magnitude, m);
    for (uint32_t k = 0; k < lanes; ++k) up->histogram[bins[k]] += magnitude[k];
  }
}

// atan2 in four lanes: atan |r| = p + pi/4 with p the arctangent of t = (|r| - 1) / (|r| + 1) from
// the six-term series (|t| <= 1), then the quadrant from the signs of y and x.
__m128 ConvAtan2x4(__m128 y, __m128 x) {
  const __m128 tiny = _mm_set1_ps(1e-12f), one = _mm_set1_ps(1.0f);
  const __m128 r = Abs(_mm_div_ps(_mm_add_ps(y, tiny), _mm_add_ps(x, tiny)));
  const __m128 t = _mm_div_ps(_mm_sub_ps(r, one), _mm_add_ps(r, one));
  const __m128 t2 = _mm_mul_ps(t, t);
  __m128 p = _mm_sub_ps(_mm_set1_ps(0.07528964f), _mm_mul_ps(_mm_set1_ps(0.042909615f), t2));
  for (float c : {0.10656264f, 0.142089f, 0.19993551f, 0.33333147f, 1.0f}) {
    p = _mm_sub_ps(_mm_set1_ps(c), _mm_mul_ps(t2, p));
  }
  p = _mm_mul_ps(t, p);
  // The sign bits as +-1 (a float comparison would take -0 for 0).
  const __m128 signBit = _mm_set1_ps(-0.0f);
  const __m128 ySign = _mm_or_ps(_mm_and_ps(y, signBit), one), xSign = _mm_or_ps(_mm_and_ps(x, signBit), one);
  const __m128 yNegative = _mm_cmplt_ps(ySign, _mm_setzero_ps());
  const __m128 sameSign = _mm_cmpeq_ps(ySign, xSign);
  const __m128 quarter = _mm_set1_ps(0.7853982f);
  const __m128 same = _mm_add_ps(p, quarter);
  const __m128 opposite = _mm_add_ps(_mm_sub_ps(_mm_set1_ps(1.5707964f), p), quarter);
  const __m128 angle = _mm_or_ps(_mm_and_ps(sameSign, same), _mm_andnot_ps(sameSign, opposite));
  return _mm_sub_ps(angle, _mm_and_ps(yNegative, _mm_set1_ps(3.1415927f)));
}

}  // namespace

ConvResult ConvMixUp_sse(ConvState* state, ConvBuffer* source, ConvBuffer* destination) {
  return ConvSteer(state, source, destination, AnalyseFourWide);
}
