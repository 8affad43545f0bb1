#include "engine/mix/matrix.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/conv.h"
#include "engine/mix/matrix_terms.h"
#include "engine/numeric/extended_sum.h"

bool ConvMatrixLoad(ConvMixMatrix* mixer, uint32_t inputs, uint32_t outputs, const float* matrix,
                    ConvMixGroupsFn groups) {
  ConvMatrixFree(mixer);
  float* store = static_cast<float*>(ConvAlloc(inputs * outputs, sizeof(float)));
  if (!store) return false;
  mixer->coefficients = store;
  mixer->inputs = static_cast<uint16_t>(inputs);
  mixer->outputs = static_cast<uint16_t>(outputs);
  mixer->groups = groups;
  ConvMatrixTranspose(mixer, matrix);
  return true;
}

void ConvMatrixTranspose(ConvMixMatrix* mixer, const float* matrix) {
  const uint32_t inputs = mixer->inputs, outputs = mixer->outputs;
  for (uint32_t i = 0; i < inputs; ++i) {
    for (uint32_t j = 0; j < outputs; ++j) {
      mixer->coefficients[j * inputs + i] = matrix[i * outputs + j];
    }
  }
}

void ConvMatrixFree(ConvMixMatrix* mixer) {
  ConvFree(mixer->coefficients);
  mixer->coefficients = nullptr;
  mixer->inputs = 0;
  mixer->outputs = 0;
}

namespace {

// One term as defined; w holds a float's value.
float Exact(float sum, double w, float x) {
  return static_cast<float>(sum + static_cast<long double>(static_cast<float>(w)) * x);
}

}  // namespace

void ConvMixRedoLanes(const ConvMixPlan& plan, uint32_t j, uint32_t t, const float* x, uint32_t stride,
                      const double* sums, double* lanes, int unusual, int count) {
  for (int k = 0; k < count; ++k) {
    if (unusual >> k & 1) lanes[k] = Exact(static_cast<float>(sums[k]), plan.weight[j][t], x[k * stride]);
  }
}

namespace {

// The pair loop tests the double sums for an inexact float midpoint as numeric::ExtendedSumToFloat
// does, two lanes at a time.
using numeric::kBelowFloatBits;
using numeric::kFloatMidpointBits;

// One term of an output's sum: float(sum + w * x), the sum taken in long double and rounded to
// float, as every term of the mixer is defined. The product of two floats is exact in double as
// well (48 of 53 bits).
inline float AddTerm(float sum, double w, float x) {
  return numeric::ExtendedSumToFloat(sum, w * static_cast<double>(x));
}

// With inputs that are finite (integer samples), a weight of 0 adds nothing and is left out: the
// running sum is never -0 (it starts at +0, and an exact zero sum is +0), so adding 0 * x = +-0
// keeps it as it is.
void MakePlan(const ConvMixMatrix* mixer, ConvMixPlan* plan) {
  plan->inputs = mixer->inputs;
  plan->outputs = mixer->outputs;
  plan->smallestWeight = std::numeric_limits<float>::infinity();
  for (uint32_t j = 0; j < mixer->outputs; ++j) {
    uint32_t& n = plan->terms[j];
    n = 0;
    for (uint32_t i = 0; i < mixer->inputs; ++i) {
      const float w = ConvMatrixWeight(mixer, j, i);
      if (w == 0.0f && mixer->finiteInputs) continue;
      if (w != 0.0f && std::fabs(w) < plan->smallestWeight) plan->smallestWeight = std::fabs(w);
      plan->weight[j][n] = w;
      plan->input[j][n++] = i;
    }
  }
}

// Whether no sum of the block can come out nonzero below 2^-126, the smallest normal float: every
// product and every running sum is then a multiple of the last bit of the smallest nonzero input
// times that of the smallest weight (each at least the value times 2^-24), and a nonzero multiple
// is no smaller. Finite inputs only.
bool SumsStayNormal(const float* src, size_t samples, float smallestWeight) {
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128 infinity = _mm_set1_ps(std::numeric_limits<float>::infinity());
  __m128 smallest = infinity;
  size_t k = 0;
  for (; k + 4 <= samples; k += 4) {
    const __m128 a = _mm_and_ps(_mm_loadu_ps(src + k), magnitude);
    const __m128 zero = _mm_cmpeq_ps(a, _mm_setzero_ps());  // zeros count as infinity
    smallest = _mm_min_ps(smallest, _mm_or_ps(_mm_andnot_ps(zero, a), _mm_and_ps(zero, infinity)));
  }
  float lanes[4];
  _mm_storeu_ps(lanes, smallest);
  float least = std::min(std::min(lanes[0], lanes[1]), std::min(lanes[2], lanes[3]));
  for (; k < samples; ++k) {
    const float a = std::fabs(src[k]);
    if (a != 0.0f && a < least) least = a;
  }
  // 2^-78 = 2^-126 * 2^48.
  return static_cast<double>(least) * smallestWeight >= 0x1p-78;
}

}  // namespace

// Frames in pairs, one pair in the two lanes of a register, the terms as in AddTerm less its range
// test (SumsStayNormal has made it).
uint32_t ConvMixPairs_sse2(const ConvMixPlan& plan, const float* src, float* dst, uint32_t frames) {
  const uint32_t inputs = plan.inputs, outputs = plan.outputs;
  const __m128i belowFloat = _mm_set_epi32(0, kBelowFloatBits, 0, kBelowFloatBits);
  const __m128i midpoint = _mm_set_epi32(0, kFloatMidpointBits, 0, kFloatMidpointBits);
  const __m128d zero = _mm_setzero_pd();
  uint32_t f = 0;
  for (; f + 2 <= frames; f += 2) {
    const float* in = src + static_cast<size_t>(f) * inputs;
    float* out = dst + static_cast<size_t>(f) * outputs;
    for (uint32_t j = 0; j < outputs; ++j) {
      // The first term is its product, exact in double, rounded once; 0 + the product makes a
      // zero product +0, as the sum from +0 does.
      __m128d sum = zero;
      if (plan.terms[j] > 0) {
        const float* x = in + plan.input[j][0];
        const __m128d b = _mm_mul_pd(_mm_set1_pd(plan.weight[j][0]), _mm_set_pd(x[inputs], x[0]));
        sum = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_add_pd(zero, b)));
      }
      for (uint32_t t = 1; t < plan.terms[j]; ++t) {
        const float* x = in + plan.input[j][t];
        const __m128d b = _mm_mul_pd(_mm_set1_pd(plan.weight[j][t]), _mm_set_pd(x[inputs], x[0]));
        const __m128d d = _mm_add_pd(sum, b);
        const __m128d bPart = _mm_sub_pd(d, sum);
        const __m128d error = _mm_add_pd(_mm_sub_pd(sum, _mm_sub_pd(d, bPart)), _mm_sub_pd(b, bPart));
        const __m128i onMidpoint = _mm_cmpeq_epi32(_mm_and_si128(_mm_castpd_si128(d), belowFloat), midpoint);
        const __m128d inexact = _mm_andnot_pd(_mm_cmpeq_pd(error, zero),
                                              _mm_castsi128_pd(_mm_shuffle_epi32(onMidpoint, 0xA0)));
        const int unusual = _mm_movemask_pd(inexact);
        __m128d next = _mm_cvtps_pd(_mm_cvtpd_ps(d));
        if (unusual) {
          double lanes[2], sums[2];
          _mm_storeu_pd(lanes, next);
          _mm_storeu_pd(sums, sum);
          ConvMixRedoLanes(plan, j, t, x, inputs, sums, lanes, unusual, 2);
          next = _mm_loadu_pd(lanes);
        }
        sum = next;
      }
      const __m128 result = _mm_cvtpd_ps(sum);
      out[j] = _mm_cvtss_f32(result);
      out[outputs + j] = _mm_cvtss_f32(_mm_shuffle_ps(result, result, 1));
    }
  }
  return f;
}

int ConvMatrixApply(const ConvMixMatrix* mixer, const float* src, float* dst, uint32_t frames) {
  const uint32_t inputs = mixer->inputs, outputs = mixer->outputs;
  uint32_t f = 0;
  if (inputs <= kConvMixPlanned && outputs <= kConvMixPlanned) {
    ConvMixPlan plan;
    MakePlan(mixer, &plan);
    if (mixer->finiteInputs && SumsStayNormal(src, static_cast<size_t>(frames) * inputs, plan.smallestWeight)) {
      if (mixer->groups) f = mixer->groups(plan, src, dst, frames);
      f += ConvMixPairs_sse2(plan, src + static_cast<size_t>(f) * inputs, dst + static_cast<size_t>(f) * outputs,
                             frames - f);
    }
    for (; f < frames; ++f) {
      const float* in = src + static_cast<size_t>(f) * inputs;
      float* out = dst + static_cast<size_t>(f) * outputs;
      for (uint32_t j = 0; j < outputs; ++j) {
        float sum = 0.0f;
        for (uint32_t t = 0; t < plan.terms[j]; ++t) sum = AddTerm(sum, plan.weight[j][t], in[plan.input[j][t]]);
        out[j] = sum;
      }
    }
    return 1;
  }
  for (; f < frames; ++f) {
    const float* in = src + static_cast<size_t>(f) * inputs;
    float* out = dst + static_cast<size_t>(f) * outputs;
    for (uint32_t j = 0; j < outputs; ++j) {
      const float* w = mixer->coefficients + j * inputs;
      float sum = 0.0f;
      for (uint32_t i = 0; i < inputs; ++i) sum = AddTerm(sum, w[i], in[i]);
      out[j] = sum;
    }
  }
  return 1;
}
