// The mixer's quad loop: four frames in the four lanes of a register of doubles, each lane doing
// what the pair loop (matrix.cpp) does for its frame, so the bits are the same. AVX without its
// integer half: the midpoint test compares the bits below a float's last bit as the (subnormal)
// double they form; a processor that takes subnormal operands as zero finds every lane on a
// midpoint and only loses speed.
#include <immintrin.h>

#include <cstddef>

#include "engine/mix/matrix_store.h"
#include "engine/mix/matrix_terms.h"

namespace {

// Input i of four frames (from `in`, `inputs` floats apart) as doubles, each input converted once
// for all the terms that take it. Two inputs (a stereo source) come from two loads, split by lane.
void Widen(const float* in, uint32_t inputs, __m256d* x) {
  if (inputs == 2) {
    const __m128 low = _mm_loadu_ps(in), high = _mm_loadu_ps(in + 4);
    x[0] = _mm256_cvtps_pd(_mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
    x[1] = _mm256_cvtps_pd(_mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)));
    return;
  }
  for (uint32_t i = 0; i < inputs; ++i) {
    x[i] = _mm256_cvtps_pd(_mm_set_ps(in[3 * inputs + i], in[2 * inputs + i], in[inputs + i], in[i]));
  }
}

// One term for four frames: the next running sums as doubles whose float is the sum's (the double
// sums, and the definition's float where a lane needs it), left unrounded so that the last term's
// sums are rounded only once. The error of the double sum only matters on a midpoint, so it is
// formed only where a lane lies on one.
__attribute__((always_inline)) inline __m256d Term(const ConvMixPlan& plan, uint32_t j, uint32_t t, const __m256d* x,
                                                   const float* in, __m256d sum) {
  const __m256d belowFloat = _mm256_castsi256_pd(_mm256_set1_epi64x(0x1FFFFFFF));
  const __m256d midpoint = _mm256_castsi256_pd(_mm256_set1_epi64x(0x10000000));
  const __m256d b = _mm256_mul_pd(_mm256_set1_pd(plan.weight[j][t]), x[plan.input[j][t]]);
  __m256d d = _mm256_add_pd(sum, b);
  const __m256d onMidpoint = _mm256_cmp_pd(_mm256_and_pd(d, belowFloat), midpoint, _CMP_EQ_OQ);
  if (_mm256_movemask_pd(onMidpoint)) {
    const __m256d bPart = _mm256_sub_pd(d, sum);
    const __m256d error = _mm256_add_pd(_mm256_sub_pd(sum, _mm256_sub_pd(d, bPart)), _mm256_sub_pd(b, bPart));
    const __m256d inexact = _mm256_andnot_pd(_mm256_cmp_pd(error, _mm256_setzero_pd(), _CMP_EQ_OQ), onMidpoint);
    const int unusual = _mm256_movemask_pd(inexact);
    if (unusual) {
      double lanes[4], sums[4];
      _mm256_storeu_pd(lanes, d);
      _mm256_storeu_pd(sums, sum);
      ConvMixRedoLanes(plan, j, t, in + plan.input[j][t], plan.inputs, sums, lanes, unusual, 4);
      d = _mm256_loadu_pd(lanes);
    }
  }
  return d;
}

// A running sum rounded to float, as the next term takes it.
__attribute__((always_inline)) inline __m256d Rounded(__m256d sum) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(sum)); }

// The first term is its product, exact in double, left unrounded as Term leaves its sums; 0 + the
// product makes a zero product +0, as the sum from +0 does.
__attribute__((always_inline)) inline __m256d FirstTerm(const ConvMixPlan& plan, uint32_t j, const __m256d* x) {
  const __m256d zero = _mm256_setzero_pd();
  if (plan.terms[j] == 0) return zero;
  const __m256d b = _mm256_mul_pd(_mm256_set1_pd(plan.weight[j][0]), x[plan.input[j][0]]);
  return _mm256_add_pd(zero, b);
}

}  // namespace

// Eight frames at a time where they are there, as two independent quads, so that the rounding of
// one quad's terms overlaps with the other's.
uint32_t ConvMixQuads_avx(const ConvMixPlan& plan, const float* src, float* dst, uint32_t frames) {
  const uint32_t inputs = plan.inputs, outputs = plan.outputs;
  __m256d x[kConvMixPlanned], x2[kConvMixPlanned];
  __m128 column[kConvMixPlanned], column2[kConvMixPlanned];
  uint32_t f = 0;
  for (; f + 8 <= frames; f += 8) {
    const float* in = src + static_cast<size_t>(f) * inputs;
    const float* in2 = in + 4 * static_cast<size_t>(inputs);
    float* out = dst + static_cast<size_t>(f) * outputs;
    Widen(in, inputs, x);
    Widen(in2, inputs, x2);
    for (uint32_t j = 0; j < outputs; ++j) {
      __m256d sum = FirstTerm(plan, j, x), sum2 = FirstTerm(plan, j, x2);
      for (uint32_t t = 1; t < plan.terms[j]; ++t) {
        sum = Term(plan, j, t, x, in, Rounded(sum));
        sum2 = Term(plan, j, t, x2, in2, Rounded(sum2));
      }
      column[j] = _mm256_cvtpd_ps(sum);
      column2[j] = _mm256_cvtpd_ps(sum2);
    }
    ConvMixStoreQuad(column, out, outputs);
    ConvMixStoreQuad(column2, out + 4 * outputs, outputs);
  }
  for (; f + 4 <= frames; f += 4) {
    const float* in = src + static_cast<size_t>(f) * inputs;
    Widen(in, inputs, x);
    for (uint32_t j = 0; j < outputs; ++j) {
      __m256d sum = FirstTerm(plan, j, x);
      for (uint32_t t = 1; t < plan.terms[j]; ++t) sum = Term(plan, j, t, x, in, Rounded(sum));
      column[j] = _mm256_cvtpd_ps(sum);
    }
    ConvMixStoreQuad(column, dst + static_cast<size_t>(f) * outputs, outputs);
  }
  _mm256_zeroupper();
  return f;
}
