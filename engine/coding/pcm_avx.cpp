// AVX row loops of the plain coding paths, eight samples at a time, for processors with AVX, FMA3
// and so SSE4.1. In 8- and 16-bit encoding a fused multiply-add rounds x * scale + offset once,
// from the exact value, which is the reference's t itself; every other path needs a single
// product, as in the SSE2 loops (pcm_sse2.cpp gives the reasons).
// Built with -mavx -mfma and run only where the processor test allows it; so this file includes no
// header with inline functions (the linker could keep this file's copy of one for every caller).
// The samples that do not fill a vector go to the SSE2 loop.
#include <immintrin.h>

#include "engine/coding/pcm_rows.h"

namespace {

// NaN lanes become 0, as conv_pcm::Working does.
inline __m256 NoNaN(__m256 x) { return _mm256_and_ps(x, _mm256_cmp_ps(x, x, _CMP_ORD_Q)); }

// Lanes set in an 8-bit mask. Overloads are rare, so the mask is nearly always 0 and the branch
// before the count is predicted; counting lanes without a branch costs more on a clean signal.
inline uint32_t Lanes(int mask) {
  uint32_t n = 0;
  for (; mask; mask &= mask - 1) ++n;
  return n;
}

// Saturated and truncated: t >= hi gives hi, t <= lo gives lo, else trunc(t); as two halves. The
// lanes that this changes by a step or more (clipped samples) are counted into *clipped.
inline void Clamp(__m256 t, float lo, float hi, __m128i* low, __m128i* high, uint64_t* clipped) {
  const __m256i q = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(t, _mm256_set1_ps(lo)), _mm256_set1_ps(hi)));
  *low = _mm256_castsi256_si128(q);
  *high = _mm256_extractf128_si256(q, 1);
  const __m256 beyond = _mm256_or_ps(_mm256_cmp_ps(t, _mm256_set1_ps(hi + 1.0f), _CMP_GE_OQ),
                                     _mm256_cmp_ps(t, _mm256_set1_ps(lo - 1.0f), _CMP_LE_OQ));
  if (const int mask = _mm256_movemask_ps(beyond)) *clipped += Lanes(mask);
}

size_t Encode8(const float* in, uint8_t* row, size_t samples, uint64_t* clipped) {
  uint64_t counts = 0;  // a local, kept in a register whatever the stores alias
  const __m256 scale = _mm256_set1_ps(127.0f), offset = _mm256_set1_ps(128.5f);
  size_t i = 0;
  for (; i + 8 <= samples; i += 8) {
    __m128i lo, hi;
    Clamp(_mm256_fmadd_ps(NoNaN(_mm256_loadu_ps(in + i)), scale, offset), 0.0f, 255.0f, &lo, &hi, &counts);
    const __m128i w = _mm_packs_epi32(lo, hi);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(row + i), _mm_packus_epi16(w, w));
  }
  *clipped += counts;
  return i;
}

// The rounding offset is 0.5 carrying x's sign, which is v's sign. (For x = -0 that is -0.5 where
// the reference adds +0.5; both truncate to 0.)
size_t Encode16(const float* in, uint8_t* row, size_t samples, uint64_t* clipped) {
  uint64_t counts = 0;  // a local, kept in a register whatever the stores alias
  const __m256 scale = _mm256_set1_ps(32767.0f), sign = _mm256_set1_ps(-0.0f), half = _mm256_set1_ps(0.5f);
  size_t i = 0;
  for (; i + 8 <= samples; i += 8) {
    const __m256 x = NoNaN(_mm256_loadu_ps(in + i));
    const __m256 offset = _mm256_or_ps(_mm256_and_ps(x, sign), half);
    __m128i lo, hi;
    Clamp(_mm256_fmadd_ps(x, scale, offset), -32767.0f, 32767.0f, &lo, &hi, &counts);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 2 * i), _mm_packs_epi32(lo, hi));
  }
  *clipped += counts;
  return i;
}

// Each half packs to 12 bytes followed by 4 zero bytes, stored with one 16-byte store; the next
// half (or the SSE2 loop) overwrites the zeros, so the loop stops while two samples are left.
size_t Encode24(const float* in, uint8_t* row, size_t samples, uint64_t* clipped) {
  uint64_t counts = 0;  // a local, kept in a register whatever the stores alias
  const __m256 scale = _mm256_set1_ps(8388607.0f);
  const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  size_t i = 0;
  for (; i + 10 <= samples; i += 8) {
    __m128i lo, hi;
    Clamp(_mm256_mul_ps(NoNaN(_mm256_loadu_ps(in + i)), scale), -8388607.0f, 8388607.0f, &lo, &hi, &counts);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 3 * i), _mm_shuffle_epi8(lo, pack));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 3 * i + 12), _mm_shuffle_epi8(hi, pack));
  }
  *clipped += counts;
  return i;
}

size_t Encode32(const float* in, uint8_t* row, size_t samples, uint64_t* clipped) {
  uint64_t counts = 0;  // a local, kept in a register whatever the stores alias
  const __m256 one = _mm256_set1_ps(1.0f), minusOne = _mm256_set1_ps(-1.0f), scale = _mm256_set1_ps(2147483648.0f);
  size_t i = 0;
  for (; i + 8 <= samples; i += 8) {
    const __m256 w = NoNaN(_mm256_loadu_ps(in + i));
    const __m256 beyond = _mm256_or_ps(_mm256_cmp_ps(w, one, _CMP_GT_OQ), _mm256_cmp_ps(w, minusOne, _CMP_LT_OQ));
    if (const int mask = _mm256_movemask_ps(beyond)) counts += Lanes(mask);
    const __m256 x = _mm256_min_ps(_mm256_max_ps(w, minusOne), one);
    const __m256 v = _mm256_mul_ps(x, scale);
    // 2^31 converts to 0x80000000 (raising "invalid", which the entry points mask); flipping every
    // bit of those lanes gives 0x7FFFFFFF.
    const __m256 q = _mm256_xor_ps(_mm256_castsi256_ps(_mm256_cvttps_epi32(v)), _mm256_cmp_ps(v, scale, _CMP_GE_OQ));
    _mm256_storeu_ps(reinterpret_cast<float*>(row + 4 * i), q);
  }
  *clipped += counts;
  return i;
}

// Decoding constants, as in pcm_sample.h: the floats nearest to 1/127, 1/32767, 1/8388607, and 2^-31.
constexpr float kDecode8 = 1.0f / 127.0f, kDecode16 = 1.0f / 32767.0f, kDecode24 = 1.0f / 8388607.0f,
                kDecode32 = 1.0f / 2147483648.0f;

inline void StoreScaled(__m128i lo, __m128i hi, __m256 c, float* out) {
  const __m256i v = _mm256_insertf128_si256(_mm256_castsi128_si256(lo), hi, 1);
  _mm256_storeu_ps(out, _mm256_mul_ps(_mm256_cvtepi32_ps(v), c));
}

inline __m128i Load64(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline __m128i Load32(const uint8_t* p) { return _mm_loadu_si32(p); }

size_t Decode8(const uint8_t* row, float* out, size_t samples) {
  const __m256 c = _mm256_set1_ps(kDecode8);
  const __m128i bias = _mm_set1_epi32(128);
  size_t i = 0;
  for (; i + 8 <= samples; i += 8) {
    const __m128i lo = _mm_sub_epi32(_mm_cvtepu8_epi32(Load32(row + i)), bias);
    const __m128i hi = _mm_sub_epi32(_mm_cvtepu8_epi32(Load32(row + i + 4)), bias);
    StoreScaled(lo, hi, c, out + i);
  }
  return i;
}

size_t Decode16(const uint8_t* row, float* out, size_t samples) {
  const __m256 c = _mm256_set1_ps(kDecode16);
  size_t i = 0;
  for (; i + 8 <= samples; i += 8) {
    StoreScaled(_mm_cvtepi16_epi32(Load64(row + 2 * i)), _mm_cvtepi16_epi32(Load64(row + 2 * i + 8)), c, out + i);
  }
  return i;
}

// Three-byte samples into the top three bytes of each lane, then an arithmetic shift brings the
// sign down; each 16-byte load reads four bytes beyond its samples, so the loop stops while 16 bytes
// are left to read.
size_t Decode24(const uint8_t* row, float* out, size_t samples) {
  const __m256 c = _mm256_set1_ps(kDecode24);
  const __m128i spread = _mm_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
  size_t i = 0;
  for (; 3 * i + 12 + 16 <= 3 * samples; i += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 3 * i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 3 * i + 12));
    StoreScaled(_mm_srai_epi32(_mm_shuffle_epi8(a, spread), 8), _mm_srai_epi32(_mm_shuffle_epi8(b, spread), 8), c,
                out + i);
  }
  return i;
}

size_t Decode32(const uint8_t* row, float* out, size_t samples) {
  const __m256 c = _mm256_set1_ps(kDecode32);
  size_t i = 0;
  for (; i + 8 <= samples; i += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 4 * i));
    _mm256_storeu_ps(out + i, _mm256_mul_ps(_mm256_cvtepi32_ps(v), c));
  }
  return i;
}

}  // namespace

void ConvDecodeRow_avx(uint32_t bits, const uint8_t* row, float* out, size_t samples) {
  const uint32_t bytes = bits == 20 ? 3 : bits / 8;
  const size_t done = bits == 8    ? Decode8(row, out, samples)
                      : bits == 16 ? Decode16(row, out, samples)
                      : bits == 32 ? Decode32(row, out, samples)
                                   : Decode24(row, out, samples);
  ConvDecodeRow_sse2(bits, row + done * bytes, out + done, samples - done);
}

uint64_t ConvEncodeRow_avx(uint32_t bits, const float* in, uint8_t* row, size_t samples) {
  const uint32_t bytes = bits == 20 ? 3 : bits / 8;
  uint64_t clipped = 0;
  const size_t done = bits == 8    ? Encode8(in, row, samples, &clipped)
                      : bits == 16 ? Encode16(in, row, samples, &clipped)
                      : bits == 32 ? Encode32(in, row, samples, &clipped)
                                   : Encode24(in, row, samples, &clipped);
  return clipped + ConvEncodeRow_sse2(bits, in + done, row + done * bytes, samples - done);
}
