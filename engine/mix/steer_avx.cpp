// The steered up-mix's avx and avx512 forms: the sse form's analysis (steer_lanes.h) eight and
// sixteen frames at a time. The avx512 form is built with -mavx512f in steer_avx512.cpp.
#include <immintrin.h>

#include "engine/mix/steer_lanes.h"

namespace {

struct EightLanes {
  using F = __m256;
  using I = __v8si;
  static constexpr uint32_t kWidth = 8;
  static F Sqrt(F v) { return _mm256_sqrt_ps(v); }
  static I Truncate(F v) { return reinterpret_cast<I>(_mm256_cvttps_epi32(v)); }
};

// Every register's upper half cleared before the SSE code after it.
void AnalyseEightWide(ConvUpmixState* up, const float* left, const float* right, uint32_t from, uint32_t to,
                      ConvFrontFilter* filter) {
  SteerLanes<EightLanes>::Analyse(up, left, right, from, to, filter);
  _mm256_zeroupper();
}

}  // namespace

ConvResult ConvMixUp_avx(ConvState* state, ConvBuffer* source, ConvBuffer* destination) {
  return ConvSteer(state, source, destination, AnalyseEightWide);
}
