// The mixer's quad loop: four frames in the four lanes of a register of doubles (matrix_groups.h).
// AVX without its integer half: the midpoint test compares the bits below a float's last bit as
// the (subnormal) double they form; a processor that takes subnormal operands as zero finds every
// lane on a midpoint and only loses speed.
#include <immintrin.h>

#include "engine/mix/matrix_groups.h"

namespace {

struct Quads {
  using Sums = __m256d;
  using Column = __m128;
  static constexpr uint32_t kFrames = 4;

  static Sums Splat(double v) { return _mm256_set1_pd(v); }
  static Sums Widened(Column v) { return _mm256_cvtps_pd(v); }
  static Column Narrowed(Sums v) { return _mm256_cvtpd_ps(v); }

  static int OnMidpoint(Sums d) {
    const __m256d belowFloat = _mm256_castsi256_pd(_mm256_set1_epi64x(0x1FFFFFFF));
    const __m256d midpoint = _mm256_castsi256_pd(_mm256_set1_epi64x(0x10000000));
    return _mm256_movemask_pd(_mm256_cmp_pd(_mm256_and_pd(d, belowFloat), midpoint, _CMP_EQ_OQ));
  }
  static Sums LoadLanes(const double* lanes) { return _mm256_loadu_pd(lanes); }
  static void StoreLanes(double* lanes, Sums v) { _mm256_storeu_pd(lanes, v); }
  static int NonZero(Sums v) { return _mm256_movemask_pd(_mm256_cmp_pd(v, _mm256_setzero_pd(), _CMP_NEQ_UQ)); }

  // Input i of four frames (from `in`, `inputs` floats apart) as doubles, each input converted once
  // for all the terms that take it. Two inputs (a stereo source) come from two loads, split by lane.
  static void Widen(const float* in, uint32_t inputs, Sums* x) {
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

  static void Store(const Column* column, float* out, uint32_t outputs) { ConvMixStoreQuad(column, out, outputs); }
};

}  // namespace

// Eight frames at a time where they are there, as two independent quads; then four.
uint32_t ConvMixQuads_avx(const ConvMixPlan& plan, const float* src, float* dst, uint32_t frames) {
  return MixGroups<Quads>::Run(plan, src, dst, frames);
}
