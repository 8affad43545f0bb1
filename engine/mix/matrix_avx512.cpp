// The mixer's eight-frame loop: eight frames in the eight lanes of a register of doubles, each lane
// doing what the pair loop (matrix.cpp) does for its frame, so the bits are the same. AVX-512
// Foundation only: nothing is fused.
#include <immintrin.h>

#include <cstddef>

#include "engine/mix/matrix_store.h"
#include "engine/mix/matrix_terms.h"

namespace {

// The conversions and moves across lanes through their zero-masked forms with every lane chosen:
// the same results, without the plain forms' undefined pass-through operand, which GCC takes for
// an uninitialised value.
inline __m512d Widened(__m256 v) { return _mm512_maskz_cvtps_pd(0xFF, v); }
inline __m256 Narrowed(__m512d v) { return _mm512_maskz_cvtpd_ps(0xFF, v); }

// Input i of eight frames (from `in`, `inputs` floats apart) as doubles, each input converted once
// for all the terms that take it. Two inputs (a stereo source) come from one load, split by lane.
void Widen(const float* in, uint32_t inputs, __m512d* x) {
  if (inputs == 2) {
    const __m512i order = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
    const __m512d split = _mm512_castps_pd(_mm512_maskz_permutexvar_ps(0xFFFF, order, _mm512_loadu_ps(in)));
    x[0] = Widened(_mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xF, split, 0)));
    x[1] = Widened(_mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xF, split, 1)));
    return;
  }
  for (uint32_t i = 0; i < inputs; ++i) {
    const float* s = in + i;
    x[i] = Widened(_mm256_set_ps(s[7 * inputs], s[6 * inputs], s[5 * inputs], s[4 * inputs], s[3 * inputs],
                                         s[2 * inputs], s[inputs], s[0]));
  }
}

// One term for eight frames: the next running sums as doubles whose float is the sum's (the double
// sums, and the definition's float where a lane needs it), left unrounded so that the last term's
// sums are rounded only once. The error of the double sum only matters on a midpoint, so it is
// formed only where a lane lies on one.
__attribute__((always_inline)) inline __m512d Term(const ConvMixPlan& plan, uint32_t j, uint32_t t, const __m512d* x,
                                                   const float* in, __m512d sum) {
  const __m512i belowFloat = _mm512_set1_epi64(0x1FFFFFFF), midpoint = _mm512_set1_epi64(0x10000000);
  const __m512d b = _mm512_mul_pd(_mm512_set1_pd(plan.weight[j][t]), x[plan.input[j][t]]);
  __m512d d = _mm512_add_pd(sum, b);
  const __mmask8 onMidpoint =
      _mm512_cmpeq_epi64_mask(_mm512_and_si512(_mm512_castpd_si512(d), belowFloat), midpoint);
  if (onMidpoint) {
    const __m512d bPart = _mm512_sub_pd(d, sum);
    const __m512d error = _mm512_add_pd(_mm512_sub_pd(sum, _mm512_sub_pd(d, bPart)), _mm512_sub_pd(b, bPart));
    // Not equal to 0, a NaN error included, as the pair loop's test takes it.
    const __mmask8 inexact = _mm512_mask_cmp_pd_mask(onMidpoint, error, _mm512_setzero_pd(), _CMP_NEQ_UQ);
    if (inexact) {
      double lanes[8], sums[8];
      _mm512_storeu_pd(lanes, d);
      _mm512_storeu_pd(sums, sum);
      ConvMixRedoLanes(plan, j, t, in + plan.input[j][t], plan.inputs, sums, lanes, inexact, 8);
      d = _mm512_loadu_pd(lanes);
    }
  }
  return d;
}

// A running sum rounded to float, as the next term takes it.
__attribute__((always_inline)) inline __m512d Rounded(__m512d sum) { return Widened(Narrowed(sum)); }

// The first term is its product, exact in double, left unrounded as Term leaves its sums; 0 + the
// product makes a zero product +0, as the sum from +0 does.
__attribute__((always_inline)) inline __m512d FirstTerm(const ConvMixPlan& plan, uint32_t j, const __m512d* x) {
  const __m512d zero = _mm512_setzero_pd();
  if (plan.terms[j] == 0) return zero;
  const __m512d b = _mm512_mul_pd(_mm512_set1_pd(plan.weight[j][0]), x[plan.input[j][0]]);
  return _mm512_add_pd(zero, b);
}

// The outputs of eight frames, output j's eight in column[j], interleaved into the frames at `out`.
void Store(const __m256* column, float* out, uint32_t outputs) {
  __m128 low[kConvMixPlanned], high[kConvMixPlanned];
  for (uint32_t j = 0; j < outputs; ++j) {
    low[j] = _mm256_castps256_ps128(column[j]);
    high[j] = _mm256_extractf128_ps(column[j], 1);
  }
  ConvMixStoreQuad(low, out, outputs);
  ConvMixStoreQuad(high, out + 4 * static_cast<size_t>(outputs), outputs);
}

}  // namespace

// Sixteen frames at a time where they are there, as two independent groups of eight, so that the
// rounding of one group's terms overlaps with the other's; then eight.
uint32_t ConvMixOcts_avx512(const ConvMixPlan& plan, const float* src, float* dst, uint32_t frames) {
  const uint32_t inputs = plan.inputs, outputs = plan.outputs;
  __m512d x[kConvMixPlanned], x2[kConvMixPlanned];
  __m256 column[kConvMixPlanned], column2[kConvMixPlanned];
  uint32_t f = 0;
  for (; f + 16 <= frames; f += 16) {
    const float* in = src + static_cast<size_t>(f) * inputs;
    const float* in2 = in + 8 * static_cast<size_t>(inputs);
    float* out = dst + static_cast<size_t>(f) * outputs;
    Widen(in, inputs, x);
    Widen(in2, inputs, x2);
    for (uint32_t j = 0; j < outputs; ++j) {
      __m512d sum = FirstTerm(plan, j, x), sum2 = FirstTerm(plan, j, x2);
      for (uint32_t t = 1; t < plan.terms[j]; ++t) {
        sum = Term(plan, j, t, x, in, Rounded(sum));
        sum2 = Term(plan, j, t, x2, in2, Rounded(sum2));
      }
      column[j] = Narrowed(sum);
      column2[j] = Narrowed(sum2);
    }
    Store(column, out, outputs);
    Store(column2, out + 8 * static_cast<size_t>(outputs), outputs);
  }
  for (; f + 8 <= frames; f += 8) {
    const float* in = src + static_cast<size_t>(f) * inputs;
    Widen(in, inputs, x);
    for (uint32_t j = 0; j < outputs; ++j) {
      __m512d sum = FirstTerm(plan, j, x);
      for (uint32_t t = 1; t < plan.terms[j]; ++t) sum = Term(plan, j, t, x, in, Rounded(sum));
      column[j] = Narrowed(sum);
    }
    Store(column, dst + static_cast<size_t>(f) * outputs, outputs);
  }
  _mm256_zeroupper();
  return f;
}
