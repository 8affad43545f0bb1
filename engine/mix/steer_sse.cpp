// The steered up-mix's sse form: the analysis four frames at a time in single precision, with a
// polynomial arctangent (steer_lanes.h). Only this file is built with -msse (SSE2, which the bins
// take, is every target's baseline).
#include <emmintrin.h>

#include "engine/mix/steer_lanes.h"

namespace {

struct FourLanes {
  using F = __m128;
  using I = __v4si;
  static constexpr uint32_t kWidth = 4;
  static F Sqrt(F v) { return _mm_sqrt_ps(v); }
  static I Truncate(F v) { return reinterpret_cast<I>(_mm_cvttps_epi32(v)); }
  static void Leave() {}
};

}  // namespace

ConvResult ConvMixUp_sse(ConvState* state, ConvBuffer* source, ConvBuffer* destination) {
  return ConvSteer(state, source, destination, SteerLanes<FourLanes>::Analyse);
}
