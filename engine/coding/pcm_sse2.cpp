// SSE2 row loops of the plain coding paths. Each vector step computes exactly what the per-sample
// reference (pcm_sample.h) computes:
//   decoding: s * c is exact in extended precision, so one float product rounds it the same way
//     (for 32-bit input the conversion to float rounds s, and the power-of-two scale keeps that);
//   16- and 8-bit encoding: x * scale and the rounding offset are exact in double wherever the
//     result can reach a different integer, so rounding the double sum to float gives the same t;
//   24-bit encoding: x * 8388607 is exact in extended precision, so one float product rounds it alike;
//   32-bit encoding: after saturation to +-1 the product with 2^31 is exact.
// Caller rows have no alignment; loads and stores are unaligned.
#include <emmintrin.h>

#include "engine/coding/pcm_rows.h"
#include "engine/coding/pcm_sample.h"

namespace {

// NaN lanes become 0, as conv_pcm::Working does.
inline __m128 NoNaN(__m128 x) { return _mm_and_ps(x, _mm_cmpord_ps(x, x)); }

// Four 32-bit lanes, each holding a sample in its low three bytes (and junk above), sign-extended.
inline __m128i SignExtend24(__m128i v) { return _mm_srai_epi32(_mm_slli_epi32(v, 8), 8); }

// Four samples of t = float(x * scale + offset) in double, offset = +-0.5 by sign (signedRound) or
// `fixed`.
inline __m128 ScaleRound(__m128 x, double scale, bool signedRound, double fixed) {
  const __m128d k = _mm_set1_pd(scale);
  __m128d lo = _mm_mul_pd(_mm_cvtps_pd(x), k);
  __m128d hi = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(x, x)), k);
  if (signedRound) {
    const __m128d half = _mm_set1_pd(0.5), minusHalf = _mm_set1_pd(-0.5), zero = _mm_setzero_pd();
    const __m128d geLo = _mm_cmpge_pd(lo, zero), geHi = _mm_cmpge_pd(hi, zero);
    lo = _mm_add_pd(lo, _mm_or_pd(_mm_and_pd(geLo, half), _mm_andnot_pd(geLo, minusHalf)));
    hi = _mm_add_pd(hi, _mm_or_pd(_mm_and_pd(geHi, half), _mm_andnot_pd(geHi, minusHalf)));
  } else {
    lo = _mm_add_pd(lo, _mm_set1_pd(fixed));
    hi = _mm_add_pd(hi, _mm_set1_pd(fixed));
  }
  return _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
}

// Saturated and truncated: t >= hi gives hi, t <= lo gives lo, else trunc(t).
inline __m128i Clamp(__m128 t, float lo, float hi) {
  return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(t, _mm_set1_ps(lo)), _mm_set1_ps(hi)));
}

// The lanes of t that Clamp changes by a step or more (conv_pcm::ClipsOnGrid), as a bit mask.
inline int Beyond(__m128 t, float lo, float hi) {
  return _mm_movemask_ps(_mm_or_ps(_mm_cmpge_ps(t, _mm_set1_ps(hi + 1.0f)), _mm_cmple_ps(t, _mm_set1_ps(lo - 1.0f))));
}
// Lanes set in a mask. Overloads are rare, so the mask is nearly always 0 and the branch before
// the count is predicted; counting lanes without a branch costs more on a clean signal.
inline uint32_t Lanes(int mask) {
  uint32_t n = 0;
  for (; mask; mask &= mask - 1) ++n;
  return n;
}

// Eight signed 16-bit lanes, sign-extended, converted and scaled by c into out[0..7].
inline void StoreWords(__m128i v, __m128 c, float* out) {
  const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
  const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
  _mm_storeu_ps(out, _mm_mul_ps(_mm_cvtepi32_ps(lo), c));
  _mm_storeu_ps(out + 4, _mm_mul_ps(_mm_cvtepi32_ps(hi), c));
}

void Decode16(const uint8_t* row, float* out, size_t samples) {
  const __m128 c = _mm_set1_ps(conv_pcm::kDecode16);
  size_t i = 0;
  for (; i + 8 <= samples; i += 8) StoreWords(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * i)), c, out + i);
  for (; i < samples; ++i) out[i] = conv_pcm::DecodeSample(16, row, i, 1.0L, 0.0f);
}

// Unsigned bytes less 128 make signed 16-bit lanes.
void Decode8(const uint8_t* row, float* out, size_t samples) {
  const __m128 c = _mm_set1_ps(conv_pcm::kDecode8);
  const __m128i bias = _mm_set1_epi16(128), zero = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 8 <= samples; i += 8) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + i));
    StoreWords(_mm_sub_epi16(_mm_unpacklo_epi8(bytes, zero), bias), c, out + i);
  }
  for (; i < samples; ++i) out[i] = conv_pcm::DecodeSample(8, row, i, 1.0L, 0.0f);
}

// Three-byte samples, four at a time from one 16-byte load: while 16 bytes are left to read.
void Decode24(const uint8_t* row, float* out, size_t samples) {
  const __m128 c = _mm_set1_ps(conv_pcm::kDecode24);
  size_t i = 0;
  for (; 3 * i + 16 <= 3 * samples; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 3 * i));
    const __m128i ab = _mm_unpacklo_epi32(v, _mm_srli_si128(v, 3));
    const __m128i cd = _mm_unpacklo_epi32(_mm_srli_si128(v, 6), _mm_srli_si128(v, 9));
    const __m128i s = SignExtend24(_mm_unpacklo_epi64(ab, cd));
    _mm_storeu_ps(out + i, _mm_mul_ps(_mm_cvtepi32_ps(s), c));
  }
  for (; i < samples; ++i) out[i] = conv_pcm::DecodeSample(24, row, i, 1.0L, 0.0f);
}

void Decode32(const uint8_t* row, float* out, size_t samples) {
  const __m128 c = _mm_set1_ps(conv_pcm::kDecode32);
  size_t i = 0;
  for (; i + 4 <= samples; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * i));
    _mm_storeu_ps(out + i, _mm_mul_ps(_mm_cvtepi32_ps(v), c));
  }
  for (; i < samples; ++i) out[i] = conv_pcm::DecodeSample(32, row, i, 1.0L, 0.0f);
}

uint64_t EncodeTail(uint32_t bits, const float* in, uint8_t* row, size_t from, size_t samples) {
  const uint32_t bytes = bits == 20 ? 3 : bits / 8;
  uint64_t clipped = 0;
  for (size_t i = from; i < samples; ++i) {
    const long double x = conv_pcm::Working(in[i]);
    conv_pcm::WriteInteger(bytes, row, i, conv_pcm::EncodePlain(bits, x));
    clipped += conv_pcm::ClipsPlain(bits, x);
  }
  return clipped;
}

uint64_t Encode8(const float* in, uint8_t* row, size_t samples) {
  uint64_t clipped = 0;
  size_t i = 0;
  for (; i + 8 <= samples; i += 8) {
    const __m128 t0 = ScaleRound(NoNaN(_mm_loadu_ps(in + i)), 127.0, false, 128.5);
    const __m128 t1 = ScaleRound(NoNaN(_mm_loadu_ps(in + i + 4)), 127.0, false, 128.5);
    const __m128i w = _mm_packs_epi32(Clamp(t0, 0.0f, 255.0f), Clamp(t1, 0.0f, 255.0f));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(row + i), _mm_packus_epi16(w, w));
    if (const int beyond = Beyond(t0, 0.0f, 255.0f) | Beyond(t1, 0.0f, 255.0f) << 4) clipped += Lanes(beyond);
  }
  return clipped + EncodeTail(8, in, row, i, samples);
}

uint64_t Encode16(const float* in, uint8_t* row, size_t samples) {
  uint64_t clipped = 0;
  size_t i = 0;
  for (; i + 8 <= samples; i += 8) {
    const __m128 t0 = ScaleRound(NoNaN(_mm_loadu_ps(in + i)), 32767.0, true, 0.0);
    const __m128 t1 = ScaleRound(NoNaN(_mm_loadu_ps(in + i + 4)), 32767.0, true, 0.0);
    const __m128i w = _mm_packs_epi32(Clamp(t0, -32767.0f, 32767.0f), Clamp(t1, -32767.0f, 32767.0f));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 2 * i), w);
    if (const int beyond = Beyond(t0, -32767.0f, 32767.0f) | Beyond(t1, -32767.0f, 32767.0f) << 4) {
      clipped += Lanes(beyond);
    }
  }
  return clipped + EncodeTail(16, in, row, i, samples);
}

// Four samples make 12 bytes, written as two 8-byte stores at offsets 0 and 6 whose last two bytes
// are zero; the next four samples (or the tail) overwrite them, so the loop stops while at least
// one sample is left after it.
uint64_t Encode24(uint32_t bits, const float* in, uint8_t* row, size_t samples) {
  const __m128 scale = _mm_set1_ps(8388607.0f);
  const __m128i low24 = _mm_set1_epi32(0xFFFFFF);
  const __m128i evenLanes = _mm_set_epi32(0, -1, 0, -1);
  uint64_t clipped = 0;
  size_t i = 0;
  for (; i + 4 < samples; i += 4) {
    const __m128 t = _mm_mul_ps(NoNaN(_mm_loadu_ps(in + i)), scale);
    if (const int beyond = Beyond(t, -8388607.0f, 8388607.0f)) clipped += Lanes(beyond);
    const __m128i q = _mm_and_si128(Clamp(t, -8388607.0f, 8388607.0f), low24);
    // 64-bit lane k: sample 2k in bits 0-23, sample 2k+1 moved from bit 32 down to bit 24.
    const __m128i packed = _mm_or_si128(_mm_and_si128(q, evenLanes), _mm_srli_epi64(_mm_andnot_si128(evenLanes, q), 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(row + 3 * i), packed);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(row + 3 * i + 6), _mm_srli_si128(packed, 8));
  }
  return clipped + EncodeTail(bits, in, row, i, samples);
}

uint64_t Encode32(const float* in, uint8_t* row, size_t samples) {
  const __m128 one = _mm_set1_ps(1.0f), minusOne = _mm_set1_ps(-1.0f), scale = _mm_set1_ps(2147483648.0f);
  uint64_t clipped = 0;
  size_t i = 0;
  for (; i + 4 <= samples; i += 4) {
    const __m128 w = NoNaN(_mm_loadu_ps(in + i));
    if (const int beyond = _mm_movemask_ps(_mm_or_ps(_mm_cmpgt_ps(w, one), _mm_cmplt_ps(w, minusOne)))) {
      clipped += Lanes(beyond);
    }
    const __m128 x = _mm_min_ps(_mm_max_ps(w, minusOne), one);
    const __m128 v = _mm_mul_ps(x, scale);
    // 2^31 converts to 0x80000000 (raising "invalid", which the entry points mask); flipping every
    // bit of those lanes gives 0x7FFFFFFF.
    const __m128i q = _mm_xor_si128(_mm_cvttps_epi32(v), _mm_castps_si128(_mm_cmpge_ps(v, scale)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 4 * i), q);
  }
  return clipped + EncodeTail(32, in, row, i, samples);
}

}  // namespace

void ConvDecodeRow_sse2(uint32_t bits, const uint8_t* row, float* out, size_t samples) {
  switch (bits) {
    case 8: Decode8(row, out, samples); break;
    case 16: Decode16(row, out, samples); break;
    case 32: Decode32(row, out, samples); break;
    default: Decode24(row, out, samples); break;
  }
}

uint64_t ConvEncodeRow_sse2(uint32_t bits, const float* in, uint8_t* row, size_t samples) {
  switch (bits) {
    case 8: return Encode8(in, row, samples);
    case 16: return Encode16(in, row, samples);
    case 32: return Encode32(in, row, samples);
    default: return Encode24(bits, in, row, samples);
  }
}
