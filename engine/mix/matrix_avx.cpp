// The mixer's quad loop: four frames in the four lanes of a register of doubles, each lane doing
// what the pair loop (matrix.cpp) does for its frame, so the bits are the same. AVX without its
// integer half: the midpoint test compares the bits below a float's last bit as the (subnormal)
// double they form; a processor that takes subnormal operands as zero finds every lane on a
// midpoint and only loses speed.
#include <immintrin.h>

#include <cstddef>

#include "engine/mix/matrix_terms.h"

namespace {

__m256d FourFrames(const float* x, uint32_t stride) {
  return _mm256_cvtps_pd(_mm_set_ps(x[3 * stride], x[2 * stride], x[stride], x[0]));
}

// One term for four frames: the next running sums, rounded to float.
__attribute__((always_inline)) inline __m256d Term(const ConvMixPlan& plan, uint32_t j, uint32_t t, const float* x, __m256d sum) {
  const __m256d belowFloat = _mm256_castsi256_pd(_mm256_set1_epi64x(0x1FFFFFFF));
  const __m256d midpoint = _mm256_castsi256_pd(_mm256_set1_epi64x(0x10000000));
  const __m256d zero = _mm256_setzero_pd();
  const __m256d b = _mm256_mul_pd(_mm256_set1_pd(plan.weight[j][t]), FourFrames(x, plan.inputs));
  const __m256d d = _mm256_add_pd(sum, b);
  const __m256d bPart = _mm256_sub_pd(d, sum);
  const __m256d error = _mm256_add_pd(_mm256_sub_pd(sum, _mm256_sub_pd(d, bPart)), _mm256_sub_pd(b, bPart));
  const __m256d onMidpoint = _mm256_cmp_pd(_mm256_and_pd(d, belowFloat), midpoint, _CMP_EQ_OQ);
  const __m256d inexact = _mm256_andnot_pd(_mm256_cmp_pd(error, zero, _CMP_EQ_OQ), onMidpoint);
  const int unusual = _mm256_movemask_pd(inexact);
  __m256d next = _mm256_cvtps_pd(_mm256_cvtpd_ps(d));
  if (unusual) {
    double lanes[4], sums[4];
    _mm256_storeu_pd(lanes, next);
    _mm256_storeu_pd(sums, sum);
    ConvMixRedoLanes(plan, j, t, x, plan.inputs, sums, lanes, unusual, 4);
    next = _mm256_loadu_pd(lanes);
  }
  return next;
}

// The first term is its product, exact in double, rounded once; 0 + the product makes a zero
// product +0, as the sum from +0 does.
__attribute__((always_inline)) inline __m256d FirstTerm(const ConvMixPlan& plan, uint32_t j, const float* in) {
  const __m256d zero = _mm256_setzero_pd();
  if (plan.terms[j] == 0) return zero;
  const __m256d b = _mm256_mul_pd(_mm256_set1_pd(plan.weight[j][0]), FourFrames(in + plan.input[j][0], plan.inputs));
  return _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_add_pd(zero, b)));
}

void Store(__m256d sum, float* out, uint32_t outputs) {
  float result[4];
  _mm_storeu_ps(result, _mm256_cvtpd_ps(sum));
  for (int k = 0; k < 4; ++k) out[k * outputs] = result[k];
}

}  // namespace

// Eight frames at a time where they are there, as two independent quads, so that the rounding of
// one quad's terms overlaps with the other's.
uint32_t ConvMixQuads_avx(const ConvMixPlan& plan, const float* src, float* dst, uint32_t frames) {
  const uint32_t inputs = plan.inputs, outputs = plan.outputs;
  uint32_t f = 0;
  for (; f + 8 <= frames; f += 8) {
    const float* in = src + static_cast<size_t>(f) * inputs;
    const float* in2 = in + 4 * static_cast<size_t>(inputs);
    float* out = dst + static_cast<size_t>(f) * outputs;
    for (uint32_t j = 0; j < outputs; ++j) {
      __m256d sum = FirstTerm(plan, j, in), sum2 = FirstTerm(plan, j, in2);
      for (uint32_t t = 1; t < plan.terms[j]; ++t) {
        sum = Term(plan, j, t, in + plan.input[j][t], sum);
        sum2 = Term(plan, j, t, in2 + plan.input[j][t], sum2);
      }
      Store(sum, out + j, outputs);
      Store(sum2, out + 4 * outputs + j, outputs);
    }
  }
  for (; f + 4 <= frames; f += 4) {
    const float* in = src + static_cast<size_t>(f) * inputs;
    float* out = dst + static_cast<size_t>(f) * outputs;
    for (uint32_t j = 0; j < outputs; ++j) {
      __m256d sum = FirstTerm(plan, j, in);
      for (uint32_t t = 1; t < plan.terms[j]; ++t) sum = Term(plan, j, t, in + plan.input[j][t], sum);
      Store(sum, out + j, outputs);
    }
  }
  _mm256_zeroupper();
  return f;
}
