// The steered up-mix's avx form: the sse form's analysis (steer_lanes.h) eight frames at a time.
#include <immintrin.h>

#include "engine/mix/steer_lanes.h"

namespace {

struct EightLanes {
  using F = __m256;
  using I = __v8si;
  static constexpr uint32_t kWidth = 8;
  static F Sqrt(F v) { return _mm256_sqrt_ps(v); }
  static I Truncate(F v) { return reinterpret_cast<I>(_mm256_cvttps_epi32(v)); }
  static void Leave() { _mm256_zeroupper(); }  // the upper halves cleared for the SSE code after it
};

}  // namespace

ConvResult ConvMixUp_avx(ConvState* state, ConvBuffer* source, ConvBuffer* destination) {
  return ConvSteer(state, source, destination, SteerLanes<EightLanes>::Analyse);
}
