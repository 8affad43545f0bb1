// The chain loops of the AVX kernel's row runs and consecutive passes: up to twelve dot products
// over one window each, every chain with exactly the sse kernel's sums (kernel.h), finished eight
// lanes wide. What it offers: Oct (eight chains: four outputs times two channels, on one row or on
// four) and RowBody / RowOutputs (three to six outputs of one row times two channels, read from the
// copies' layout, stored). It needs only the jobs below. Included by kernel_avx_rows.cpp, built
// with -mavx; everything has internal linkage (see kernel_loop.h).
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "engine/resample/kernel.h"
#include "engine/resample/kernel_avx_ops.h"

namespace {

// Chain k = 2 * output + channel: row r[k / 2] (r[0] for all with kOneRow), window x[k].
struct OctJob {
  const float* const* r;
  const float* x[8];
};

// Eight coefficients in a register of their own. Loads bind the loop below; left to itself the
// compiler folds a coefficient load into each of its two multiplies, loading it twice.
inline __m256 Coefs(const float* p) {
  __m256 k = _mm256_loadu_ps(p);
  __asm__("" : "+x"(k));
  return k;
}

// Products of four taps from `at` on, for chains k (low half) and k + 4 (high half).
template <bool kOneRow>
[[gnu::always_inline]] inline __m256 TailProducts(const OctJob& o, int k, int32_t at) {
  const __m256 coefs = kOneRow ? _mm256_broadcast_ps(reinterpret_cast<const __m128*>(o.r[0] + at))
                               : Load4x2(o.r[k >> 1] + at, o.r[2 + (k >> 1)] + at);
  return _mm256_mul_ps(coefs, Load4x2(o.x[k] + at, o.x[k + 4] + at));
}

// Adds the products of taps at + first .. at + 3 of every chain to `sum`, in tap order.
template <bool kOneRow>
[[gnu::always_inline]] inline __m256 AddTail(__m256 sum, const OctJob& o, int32_t at, int first) {
  __m256 t0 = TailProducts<kOneRow>(o, 0, at), t1 = TailProducts<kOneRow>(o, 1, at);
  __m256 t2 = TailProducts<kOneRow>(o, 2, at), t3 = TailProducts<kOneRow>(o, 3, at);
  Transpose4x2(t0, t1, t2, t3);  // t_l: product l of every chain, chain k in lane k
  switch (first) {
    case 0: sum = _mm256_add_ps(sum, t0); [[fallthrough]];
    case 1: sum = _mm256_add_ps(sum, t1); [[fallthrough]];
    case 2: sum = _mm256_add_ps(sum, t2); [[fallthrough]];
    default: return _mm256_add_ps(sum, t3);
  }
}

// The eight dot products; lane k of the result is chain k's sum, finished lane by lane with
// exactly the scalar steps of Finish. taps >= 8. Not inlined: the loop needs all the registers.
template <bool kOneRow>
[[gnu::noinline]] __m256 Oct(const OctJob& o, int32_t taps) {
  const int32_t whole = taps & ~7;
  const float *r0 = o.r[0], *r1 = kOneRow ? r0 : o.r[1];
  const float *r2 = kOneRow ? r0 : o.r[2], *r3 = kOneRow ? r0 : o.r[3];
  const float *x0 = o.x[0], *x1 = o.x[1], *x2 = o.x[2], *x3 = o.x[3];
  const float *x4 = o.x[4], *x5 = o.x[5], *x6 = o.x[6], *x7 = o.x[7];
  __m256 s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0, s4 = s0, s5 = s0, s6 = s0, s7 = s0;
  for (int32_t j = 0; j < whole; j += 8) {
    const __m256 k0 = Coefs(r0 + j), k1 = kOneRow ? k0 : Coefs(r1 + j);
    s0 = Term(s0, k0, x0 + j);
    s1 = Term(s1, k0, x1 + j);
    s2 = Term(s2, k1, x2 + j);
    s3 = Term(s3, k1, x3 + j);
    const __m256 k2 = kOneRow ? k0 : Coefs(r2 + j), k3 = kOneRow ? k0 : Coefs(r3 + j);
    s4 = Term(s4, k2, x4 + j);
    s5 = Term(s5, k2, x5 + j);
    s6 = Term(s6, k3, x6 + j);
    s7 = Term(s7, k3, x7 + j);
  }
  // a = lanes 0-3 + lanes 4-7, chains k and k+4 side by side in a_k; transposed, a_m holds a's
  // lane m of every chain; then (a0 + a2) + (a1 + a3).
  __m256 a0 = Halves(s0, s4), a1 = Halves(s1, s5), a2 = Halves(s2, s6), a3 = Halves(s3, s7);
  Transpose4x2(a0, a1, a2, a3);
  const __m256 sum = _mm256_add_ps(_mm256_add_ps(a0, a2), _mm256_add_ps(a1, a3));
  // The tail, four taps at a time from loads that stay inside the window: taps - 4 .. taps - 1
  // hold the last min(tail, 4) taps in their last lanes, whole .. whole + 3 the first 4 of more.
  const int32_t tail = taps - whole;
  if (tail == 0) return sum;
  if (tail <= 4) return AddTail<kOneRow>(sum, o, taps - 4, 4 - tail);
  return AddTail<kOneRow>(AddTail<kOneRow>(sum, o, whole, 0), o, taps - 4, 8 - tail);
}

// kOut outputs (3 to 6) of channels c and c+1 on one row: chain 2k + ch reads x[k] for channel
// c and x[k] + kChannelApart for channel c+1 (the copies' layout, kernel.h), so that one register
// addresses both and the twelve chains need only six.
constexpr int64_t kChannelApart = 8 * int64_t{kConvResampleScratchStride};

// x[k] for k >= kOut must point at a readable window (a copy of x[0], say): the finishing reads
// it for lanes nobody stores. Output k of channel c + ch goes to out[ch][k * step].
struct RowJob {
  const float* r;
  const float* x[6];
  float* out[2];
  int64_t step;
};

// Lanes 0 and 1 of `v` to *o0 and *o1.
inline void StorePair(float* o0, float* o1, __m128 v) {
  if (o1 == o0 + 1) {  // interleaved channels: one 2-float store
    _mm_storel_pi(reinterpret_cast<__m64*>(o0), v);
    return;
  }
  *o0 = Lane<0>(v);
  *o1 = Lane<1>(v);
}

// Lanes 2k and 2k+1 of `sums` (output k of both channels), k < kCount <= 4, to o0[k * step]
// and o1[k * step].
template <int kCount>
inline void StoreOutputs(float* o0, float* o1, int64_t step, __m256 sums) {
  const __m128 lo = _mm256_castps256_ps128(sums), hi = _mm256_extractf128_ps(sums, 1);
  StorePair(o0, o1, lo);
  StorePair(o0 + step, o1 + step, _mm_movehl_ps(lo, lo));
  StorePair(o0 + 2 * step, o1 + 2 * step, hi);
  if (kCount > 3) StorePair(o0 + 3 * step, o1 + 3 * step, _mm_movehl_ps(hi, hi));
}

// Products of four taps from `at` on: outputs 4 (low half) and 5 (high half) of channel `ch`.
[[gnu::always_inline]] inline __m256 LastTailProducts(const RowJob& o, int ch, int32_t at) {
  const __m256 coefs = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(o.r + at));
  const int64_t apart = ch * kChannelApart;
  return _mm256_mul_ps(coefs, Load4x2(o.x[4] + apart + at, o.x[5] + apart + at));
}

// Adds the products of taps at + first .. at + 3 of outputs 4 and 5 to `sum` (lanes 0 and 1:
// output 4 of both channels; lanes 4 and 5: output 5), in tap order.
[[gnu::always_inline]] inline __m256 AddLastTail(__m256 sum, const RowJob& o, int32_t at, int first) {
  const __m256 p0 = LastTailProducts(o, 0, at), p1 = LastTailProducts(o, 1, at);
  const __m256 even = _mm256_unpacklo_ps(p0, p1), odd = _mm256_unpackhi_ps(p0, p1);
  switch (first) {  // a loop over an array of the four would go through memory
    case 0: sum = _mm256_add_ps(sum, even); [[fallthrough]];
    case 1: sum = _mm256_add_ps(sum, _mm256_permute_ps(even, 0xEE)); [[fallthrough]];
    case 2: sum = _mm256_add_ps(sum, odd); [[fallthrough]];
    default: return _mm256_add_ps(sum, _mm256_permute_ps(odd, 0xEE));
  }
}

// The dot products, each finished with exactly the scalar steps of Finish, stored. taps >= 8.
template <int kOut>
[[gnu::always_inline]] inline void RowBody(const RowJob& o, int32_t taps) {
  static_assert(kOut >= 3 && kOut <= 6, "three to six outputs");
  const int32_t whole = taps & ~7;
  const float* r = o.r;
  const float *x0 = o.x[0], *x1 = o.x[1], *x2 = o.x[2], *x3 = o.x[3], *x4 = o.x[4], *x5 = o.x[5];
  const int64_t d = kChannelApart;
  __m256 s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0, s4 = s0, s5 = s0;
  __m256 s6 = s0, s7 = s0, s8 = s0, s9 = s0, s10 = s0, s11 = s0;
  for (int32_t j = 0; j < whole; j += 8) {
    const __m256 k = Coefs(r + j);
    s0 = Term(s0, k, x0 + j), s1 = Term(s1, k, x0 + d + j);
    s2 = Term(s2, k, x1 + j), s3 = Term(s3, k, x1 + d + j);
    s4 = Term(s4, k, x2 + j), s5 = Term(s5, k, x2 + d + j);
    if (kOut > 3) s6 = Term(s6, k, x3 + j), s7 = Term(s7, k, x3 + d + j);
    if (kOut > 4) s8 = Term(s8, k, x4 + j), s9 = Term(s9, k, x4 + d + j);
    if (kOut > 5) s10 = Term(s10, k, x5 + j), s11 = Term(s11, k, x5 + d + j);
  }
  // Outputs 0 to 3 as in Oct.
  __m256 a0 = Halves(s0, s4), a1 = Halves(s1, s5), a2 = Halves(s2, s6), a3 = Halves(s3, s7);
  Transpose4x2(a0, a1, a2, a3);
  __m256 sum = _mm256_add_ps(_mm256_add_ps(a0, a2), _mm256_add_ps(a1, a3));
  // Outputs 4 and 5: a of each chain, then (a0 + a2) + (a1 + a3) in lanes 0, 1 | 4, 5.
  __m256 rest = sum;
  if (kOut > 4) {
    const __m256 b0 = Halves(s8, s10), b1 = Halves(s9, s11);
    const __m256 v = _mm256_add_ps(_mm256_unpacklo_ps(b0, b1), _mm256_unpackhi_ps(b0, b1));
    rest = _mm256_add_ps(v, _mm256_permute_ps(v, 0xEE));
  }
  const int32_t tail = taps - whole;
  if (tail != 0) {
    const float* rows[1] = {r};
    const OctJob oct = {rows, {x0, x0 + d, x1, x1 + d, x2, x2 + d, x3, x3 + d}};
    if (tail <= 4) {
      sum = AddTail<true>(sum, oct, taps - 4, 4 - tail);
      if (kOut > 4) rest = AddLastTail(rest, o, taps - 4, 4 - tail);
    } else {
      sum = AddTail<true>(AddTail<true>(sum, oct, whole, 0), oct, taps - 4, 8 - tail);
      if (kOut > 4) rest = AddLastTail(AddLastTail(rest, o, whole, 0), o, taps - 4, 8 - tail);
    }
  }
  // sum: outputs 0 to 3 as Oct returns them; rest: output 4 of both channels in lanes 0 and 1,
  // output 5 in lanes 4 and 5.
  StoreOutputs<kOut < 4 ? kOut : 4>(o.out[0], o.out[1], o.step, sum);
  if (kOut > 4) StorePair(o.out[0] + 4 * o.step, o.out[1] + 4 * o.step, _mm256_castps256_ps128(rest));
  if (kOut > 5) StorePair(o.out[0] + 5 * o.step, o.out[1] + 5 * o.step, _mm256_extractf128_ps(rest, 1));
}

// RowBody as a call of its own: its loop needs all the registers.
template <int kOut>
[[gnu::noinline]] void RowOutputs(const RowJob& o, int32_t taps) {
  RowBody<kOut>(o, taps);
}

}  // namespace
