// The mixer's eight-frame loop: eight frames in the eight lanes of a register of doubles
// (matrix_groups.h). AVX-512 Foundation only: nothing is fused.
#include <immintrin.h>

#include <cstddef>

#include "engine/mix/matrix_groups.h"

namespace {

// The conversions and moves across lanes go through their zero-masked forms with every lane
// chosen: the same results, without the plain forms' undefined pass-through operand, which GCC
// takes for an uninitialised value.
struct Octs {
  using Sums = __m512d;
  using Column = __m256;
  static constexpr uint32_t kFrames = 8;

  static Sums Splat(double v) { return _mm512_set1_pd(v); }
  static Sums Widened(Column v) { return _mm512_maskz_cvtps_pd(0xFF, v); }
  static Column Narrowed(Sums v) { return _mm512_maskz_cvtpd_ps(0xFF, v); }

  static int OnMidpoint(Sums d) {
    const __m512i belowFloat = _mm512_set1_epi64(0x1FFFFFFF), midpoint = _mm512_set1_epi64(0x10000000);
    return _mm512_cmpeq_epi64_mask(_mm512_and_si512(_mm512_castpd_si512(d), belowFloat), midpoint);
  }
  static Sums LoadLanes(const double* lanes) { return _mm512_loadu_pd(lanes); }
  static void StoreLanes(double* lanes, Sums v) { _mm512_storeu_pd(lanes, v); }
  static int NonZero(Sums v) { return _mm512_cmp_pd_mask(v, _mm512_setzero_pd(), _CMP_NEQ_UQ); }

  // Input i of eight frames (from `in`, `inputs` floats apart) as doubles, each input converted
  // once for all the terms that take it. Two inputs (a stereo source) come from one load, split by
  // lane.
  static void Widen(const float* in, uint32_t inputs, Sums* x) {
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

  // The outputs of eight frames, output j's eight in column[j], interleaved into the frames at
  // `out`, as two quads.
  static void Store(const Column* column, float* out, uint32_t outputs) {
    __m128 low[kConvMixPlanned], high[kConvMixPlanned];
    for (uint32_t j = 0; j < outputs; ++j) {
      low[j] = _mm256_castps256_ps128(column[j]);
      high[j] = _mm256_extractf128_ps(column[j], 1);
    }
    ConvMixStoreQuad(low, out, outputs);
    ConvMixStoreQuad(high, out + 4 * static_cast<size_t>(outputs), outputs);
  }
};

}  // namespace

// Sixteen frames at a time where they are there, as two independent groups of eight; then eight.
uint32_t ConvMixOcts_avx512(const ConvMixPlan& plan, const float* src, float* dst, uint32_t frames) {
  return MixGroups<Octs>::Run(plan, src, dst, frames);
}
