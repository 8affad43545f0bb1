// The AVX kernel's building blocks, shared by its files (kernel_avx*.cpp). Included only by files
// built with -mavx; everything has internal linkage (see kernel_loop.h).
//
// Lanes 0-3 of an accumulator are the sse kernel's first 4-lane sum and lanes 4-7 its second, and
// every product and sum is rounded exactly as there (separate multiplies and adds, no fused
// multiply-add), so the results have the same bits.
#pragma once

#include <immintrin.h>

#include "engine/resample/kernel_loop.h"

namespace {

// One dot product from its accumulator: a = lanes 0-3 + lanes 4-7, (a0 + a2) + (a1 + a3), then
// the taps after the last whole block one at a time.
inline float Finish(__m256 acc, const float* row, const float* x, int32_t whole, int32_t taps) {
  const __m128 a = _mm_add_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));
  const __m128 b = _mm_add_ps(a, _mm_movehl_ps(a, a));
  float sum = _mm_cvtss_f32(_mm_add_ss(b, _mm_shuffle_ps(b, b, 1)));
  for (int32_t j = whole; j < taps; ++j) sum += row[j] * x[j];
  return sum;
}

inline __m256 Term(__m256 acc, __m256 coef, const float* x) {
  return _mm256_add_ps(acc, _mm256_mul_ps(coef, _mm256_loadu_ps(x)));
}

// Two independent dot products.
inline void Pair(const float* r0, const float* x0, const float* r1, const float* x1, int32_t taps,
                 float* out0, float* out1) {
  const int32_t whole = taps & ~7;
  __m256 s0 = _mm256_setzero_ps(), s1 = s0;
  for (int32_t j = 0; j < whole; j += 8) {
    s0 = Term(s0, _mm256_loadu_ps(r0 + j), x0 + j);
    s1 = Term(s1, _mm256_loadu_ps(r1 + j), x1 + j);
  }
  *out0 = Finish(s0, r0, x0, whole, taps);
  *out1 = Finish(s1, r1, x1, whole, taps);
}

inline float Single(const float* r, const float* x, int32_t taps) {
  const int32_t whole = taps & ~7;
  __m256 s = _mm256_setzero_ps();
  for (int32_t j = 0; j < whole; j += 8) s = Term(s, _mm256_loadu_ps(r + j), x + j);
  return Finish(s, r, x, whole, taps);
}

// Four 8-float inputs a..d transposed in place within each 128-bit half: afterwards a holds
// element 0 (low half) and 4 (high half) of the four inputs, b elements 1 | 5, c 2 | 6, d 3 | 7.
inline void Transpose4x2(__m256& a, __m256& b, __m256& c, __m256& d) {
  const __m256 u0 = _mm256_unpacklo_ps(a, b), u1 = _mm256_unpackhi_ps(a, b);
  const __m256 u2 = _mm256_unpacklo_ps(c, d), u3 = _mm256_unpackhi_ps(c, d);
  a = _mm256_shuffle_ps(u0, u2, 0x44);
  b = _mm256_shuffle_ps(u0, u2, 0xEE);
  c = _mm256_shuffle_ps(u1, u3, 0x44);
  d = _mm256_shuffle_ps(u1, u3, 0xEE);
}

// v[k] element t becomes v[t] element k.
inline void Transpose8x8(__m256 v[8]) {
  __m256 t[8], u[8];
#pragma GCC unroll 4
  for (int k = 0; k < 8; k += 2) {
    t[k] = _mm256_unpacklo_ps(v[k], v[k + 1]);
    t[k + 1] = _mm256_unpackhi_ps(v[k], v[k + 1]);
  }
#pragma GCC unroll 2
  for (int k = 0; k < 8; k += 4) {
    u[k] = _mm256_shuffle_ps(t[k], t[k + 2], 0x44);
    u[k + 1] = _mm256_shuffle_ps(t[k], t[k + 2], 0xEE);
    u[k + 2] = _mm256_shuffle_ps(t[k + 1], t[k + 3], 0x44);
    u[k + 3] = _mm256_shuffle_ps(t[k + 1], t[k + 3], 0xEE);
  }
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    v[k] = _mm256_permute2f128_ps(u[k], u[k + 4], 0x20);
    v[k + 4] = _mm256_permute2f128_ps(u[k], u[k + 4], 0x31);
  }
}

// Lanes 0-3 + lanes 4-7 of u (result's low half) and of v (high half).
inline __m256 Halves(__m256 u, __m256 v) {
  return _mm256_add_ps(_mm256_permute2f128_ps(u, v, 0x20), _mm256_permute2f128_ps(u, v, 0x31));
}

// Four floats from `lo` in the low half and from `hi` in the high half.
inline __m256 Load4x2(const float* lo, const float* hi) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(lo)), _mm_loadu_ps(hi), 1);
}

// Up-sampling at phase 0 copies the input sample; filtering it first costs one output in L.
inline void CopyAtPhaseZero(const ConvResampleJob* job, const KernelCursor& a, int32_t i) {
  if (!CopiesPhaseZero(job) || a.phase != 0) return;
  for (int32_t c = 0; c < job->channels; ++c) Out(job, c, i) = PhaseZeroSample(job, job->hist[c] + a.pos);
}

inline const float* Row(const ConvResampleJob* job, const KernelCursor& at) {
  return ConvCoefRow(job->coefs, job->stride, at.phase);
}

// Lane l of `v`, as a float.
template <int l>
inline float Lane(__m128 v) {
  return _mm_cvtss_f32(_mm_shuffle_ps(v, v, l));
}

}  // namespace
