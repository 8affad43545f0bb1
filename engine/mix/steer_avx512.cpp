// The steered up-mix's avx512 form: the sse form's analysis (steer_lanes.h) sixteen frames at a
// time. AVX-512 Foundation only.
#include <immintrin.h>

#include "engine/mix/steer_lanes.h"

namespace {

struct SixteenLanes {
  using F = __m512;
  using I = __v16si;
  static constexpr uint32_t kWidth = 16;
  // Through the zero-masked forms with every lane chosen: the same results, without the plain
  // forms' undefined pass-through operand, which GCC takes for an uninitialised value.
  static F Sqrt(F v) { return _mm512_maskz_sqrt_ps(0xFFFF, v); }
  static I Truncate(F v) { return reinterpret_cast<I>(_mm512_maskz_cvttps_epi32(0xFFFF, v)); }
  static void Leave() { _mm256_zeroupper(); }  // the upper halves cleared for the SSE code after it
};

}  // namespace

ConvResult ConvMixUp_avx512(ConvState* state, ConvBuffer* source, ConvBuffer* destination) {
  return ConvSteer(state, source, destination, SteerLanes<SixteenLanes>::Analyse);
}
