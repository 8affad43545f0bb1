// The mixer's vector loops' last step, for the files of its AVX forms: the outputs of four frames
// interleaved into the frames. Internal to each file that includes it (each is built with its own
// instruction-set flags, so no copy may stand in for another's).
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace {

// The outputs of four frames, output j's four in column[j], interleaved into the frames at `out`:
// four outputs at a time transposed into four frames' runs, then a pair, then a single.
__attribute__((always_inline)) inline void ConvMixStoreQuad(const __m128* column, float* out, uint32_t outputs) {
  uint32_t j = 0;
  for (; j + 4 <= outputs; j += 4) {
    __m128 a = column[j], b = column[j + 1], c = column[j + 2], d = column[j + 3];
    _MM_TRANSPOSE4_PS(a, b, c, d);
    _mm_storeu_ps(out + j, a);
    _mm_storeu_ps(out + outputs + j, b);
    _mm_storeu_ps(out + 2 * outputs + j, c);
    _mm_storeu_ps(out + 3 * outputs + j, d);
  }
  for (; j + 2 <= outputs; j += 2) {
    const __m128 low = _mm_unpacklo_ps(column[j], column[j + 1]), high = _mm_unpackhi_ps(column[j], column[j + 1]);
    _mm_storel_pi(reinterpret_cast<__m64*>(out + j), low);
    _mm_storeh_pi(reinterpret_cast<__m64*>(out + outputs + j), low);
    _mm_storel_pi(reinterpret_cast<__m64*>(out + 2 * outputs + j), high);
    _mm_storeh_pi(reinterpret_cast<__m64*>(out + 3 * outputs + j), high);
  }
  for (; j < outputs; ++j) {
    float result[4];
    _mm_storeu_ps(result, column[j]);
    for (uint32_t k = 0; k < 4; ++k) out[k * outputs + j] = result[k];
  }
}

}  // namespace
