// The avx512 table's run of the loudspeaker paths. The pair form (sparse_pairs.h) waits at every
// step on two conversions and a sum; here every channel's two paths sit in the lanes of one
// AVX-512 register of floats (lanes 2c and 2c + 1), and each step is one fused multiply-add,
// rounded once to float. Beside it each step is also taken as the pair form takes it, from the
// fused chain's float before the step: the product in double (exact), the sum in double, rounded
// to float. Where every step of every frame of a stretch gives the fused float bit for bit, and no
// output is a NaN, the fused chain took, step by step from the same start, the pair form's floats:
// the stretch stands. Otherwise the pair form runs the stretch again from its start (its inputs and
// the outputs before it are untouched).
#include <immintrin.h>

#include <initializer_list>

// The compiler's own AVX-512 casts and inserts start from registers left undefined on purpose, and
// it warns about them where they are inlined.
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include "engine/spatial/sparse_pairs.h"
#include "engine/spatial/spatial.h"

namespace {

constexpr uint32_t kStretch = 16;  // frames checked at once

// Lanes 0-7 and 8-15 as doubles.
inline __m512d Low(__m512 v) { return _mm512_cvtps_pd(_mm512_castps512_ps256(v)); }
inline __m512d High(__m512 v) {
  return _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(v), 1)));
}
inline __m512 Floats(__m512d low, __m512d high) {
  return _mm512_castpd_ps(_mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(_mm512_cvtpd_ps(low))),
                                             _mm256_castps_pd(_mm512_cvtpd_ps(high)), 1));
}

struct Lanes {
  __m512 num[kConvSparseTaps], den[kConvSparseTaps];                         // floats
  __m512d numLow[kConvSparseTaps], numHigh[kConvSparseTaps];                 // the same, as doubles
  __m512d denLow[kConvSparseTaps], denHigh[kConvSparseTaps];
};

// Tap j's output pairs at frame r (of the run): channel c's at Y[c] + 2r + its offset, lanes 2c
// and 2c + 1 of the register, from the channels of `read` (the others zero).
template <uint32_t C>
inline __m512 Gather(const ConvPathPair* q, float* const* Y, int32_t r, uint32_t j, uint32_t read = 0xFF) {
  __m128 quarter[4];
#pragma GCC unroll 4
  for (uint32_t k = 0; k < 4; ++k) {
    const uint32_t c = 2 * k;
    const __m128 a = c < C && (read >> c & 1) ? ConvLanePair(Y[c] + 2 * r + q[c].outA[j]) : _mm_setzero_ps();
    const __m128 b =
        c + 1 < C && (read >> (c + 1) & 1) ? ConvLanePair(Y[c + 1] + 2 * r + q[c + 1].outA[j]) : _mm_setzero_ps();
    quarter[k] = _mm_movelh_ps(a, b);
  }
  const __m256 low = _mm256_insertf128_ps(_mm256_castps128_ps256(quarter[0]), quarter[1], 1);
  const __m256 high = _mm256_insertf128_ps(_mm256_castps128_ps256(quarter[2]), quarter[3], 1);
  return _mm512_castpd_ps(_mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(low)),
                                             _mm256_castps_pd(high), 1));
}

// Runs frames [r0, r0 + m) fused and answers whether every step gave the pair form's float. The
// inputs of those frames are in the windows; xs holds the stretch's inputs by tap and frame in lane
// order.
// Every lane's inputs of a stretch: by tap and frame, or where each channel's taps 0-2 and 3-4 read
// the frames before one another (as the designs have them, else all at one delay), only the inputs
// of taps 2 and 5, two frames further on, and the others from there.
struct StretchInputs {
  __m512 byTap[kConvSparseTaps][kStretch];
  __m512 last[2][kStretch + 4];  // taps 2 and 5
  __mmask16 shifted[2];          // the lanes whose taps read the frames before one another
  __m512 Of(bool fromLast, uint32_t j, uint32_t i) const {
    if (!fromLast) return byTap[j][i];
    const uint32_t g = j / 3, k = 2 - j % 3;
    return k ? _mm512_mask_blend_ps(shifted[g], last[g][i], last[g][i + k]) : last[g][i];
  }
};

// Where the designs put the later denominator taps: tap 2 two frames back or one, taps 4 and 5 one
// and two frames beyond tap 3, or one or two frames back. Each output read is then a register kept
// from an earlier frame but tap 3's (`twoBack`, `beyondThree`: the lanes of each kind by tap).
struct NearReads {
  __mmask16 twoBack[kConvSparseTaps], beyondThree[kConvSparseTaps];
  uint32_t twoBackChannels, beyondThreeChannels;
};

template <uint32_t C, bool fromLast, bool near>
bool Fused(const ConvPathPair* q, const Lanes& l, const StretchInputs& xs, const NearReads& reads, float* const* Y,
           float* const* rendered, uint32_t r0, uint32_t m) {
  __mmask16 same = 0xFFFF;
  const int32_t at = static_cast<int32_t>(r0);
  __m512 last = Gather<C>(q, Y, at, 1);
  // The output pairs two frames before, and tap 3's of the two frames before.
  __m512 earlier = near ? Gather<C>(q, Y, at - 1, 1, reads.twoBackChannels) : last;
  __m512 three1 = near ? Gather<C>(q, Y, at - 1, 3, reads.beyondThreeChannels) : last;
  __m512 three2 = near ? Gather<C>(q, Y, at - 2, 3, reads.beyondThreeChannels) : last;
  __m512 threeNow = last;
  for (uint32_t i = 0; i < m; ++i) {
    const uint32_t r = r0 + i;
    __m512 y = _mm512_mul_ps(l.num[0], xs.Of(fromLast, 0, i));  // a float product, as through double
#pragma GCC unroll 5
    for (uint32_t j = 1; j < kConvSparseTaps; ++j) {
      const __m512 x = xs.Of(fromLast, j, i);
      __m512 before = y;
      y = _mm512_fmadd_ps(l.num[j], x, before);
      __m512 step = Floats(_mm512_add_pd(_mm512_mul_pd(Low(x), l.numLow[j]), Low(before)),
                           _mm512_add_pd(_mm512_mul_pd(High(x), l.numHigh[j]), High(before)));
      same = _mm512_mask_cmpeq_epi32_mask(same, _mm512_castps_si512(step), _mm512_castps_si512(y));
      __m512 o = last;
      if (j == 3 || (j > 1 && !near)) {
        o = Gather<C>(q, Y, static_cast<int32_t>(r), j);
      } else if (j > 1) {
        o = _mm512_mask_mov_ps(o, reads.twoBack[j], earlier);
        if (j > 3) o = _mm512_mask_mov_ps(o, reads.beyondThree[j], j == 4 ? three1 : three2);
      }
      if (j == 3) threeNow = o;
      before = y;
      y = _mm512_fnmadd_ps(l.den[j], o, before);
      step = Floats(_mm512_sub_pd(Low(before), _mm512_mul_pd(l.denLow[j], Low(o))),
                    _mm512_sub_pd(High(before), _mm512_mul_pd(l.denHigh[j], High(o))));
      same = _mm512_mask_cmpeq_epi32_mask(same, _mm512_castps_si512(step), _mm512_castps_si512(y));
    }
    same = _mm512_mask_cmp_ps_mask(same, y, y, _CMP_ORD_Q);
    alignas(64) float out[16];
    _mm512_store_ps(out, y);
#pragma GCC unroll 8
    for (uint32_t c = 0; c < C; ++c) {
      _mm_storel_pi(reinterpret_cast<__m64*>(Y[c] + 2 * r), ConvLanePair(out + 2 * c));
      rendered[2 * c][r] = out[2 * c];
      rendered[2 * c + 1][r] = out[2 * c + 1];
    }
    earlier = last;
    last = y;
    three2 = three1;
    three1 = threeNow;
  }
  return same == 0xFFFF;
}

// xs[j][i] = every lane's input of tap j at frame r0 + i, for i < m (the frames up to the next
// multiple of four get inputs past the stretch, unused). Channel c's two lanes of four frames are
// one pair of floats (a double) each: the channels' quadruples go two to a register, and each
// frame's eight pairs come out of those by two permutes.
template <uint32_t C, uint32_t N>
void Inputs(const ConvPathPair* q, float* const* X, uint32_t r0, uint32_t m, const uint32_t* taps, uint32_t count,
            __m512 (*xs)[N]) {
  // Frame i's pairs from A = (c0: i0 i1 i2 i3, c1: ...), B (c2, c3), and from D (c4, c5), E (c6, c7).
  const __m512i low = _mm512_set_epi64(0, 0, 0, 0, 12, 8, 4, 0);
  const __m512i high = _mm512_set_epi64(12, 8, 4, 0, 0, 0, 0, 0);
  for (uint32_t t = 0; t < count; ++t) {
    const uint32_t j = taps[t];
    for (uint32_t i = 0; i < m; i += 4) {
      __m256d quads[kConvSpatialChannels];
#pragma GCC unroll 8
      for (uint32_t c = 0; c < kConvSpatialChannels; ++c) {
        if (c < C) {
          const float* x = X[c] + r0 + i;
          const __m128 fa = _mm_loadu_ps(x + q[c].inA[j]), fb = _mm_loadu_ps(x + q[c].inB[j]);
          quads[c] = _mm256_castps_pd(
              _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_unpacklo_ps(fa, fb)), _mm_unpackhi_ps(fa, fb), 1));
        } else {
          quads[c] = _mm256_setzero_pd();
        }
      }
      const auto two = [&](uint32_t c) {
        return _mm512_insertf64x4(_mm512_castpd256_pd512(quads[c]), quads[c + 1], 1);
      };
      const __m512d a = two(0), b = two(2);
      const __m512d d = C > 4 ? two(4) : _mm512_setzero_pd(), e = C > 6 ? two(6) : _mm512_setzero_pd();
#pragma GCC unroll 4
      for (uint32_t f = 0; f < 4; ++f) {
        const __m512i step = _mm512_set1_epi64(f);
        const __m512d lo = _mm512_maskz_permutex2var_pd(0x0F, a, _mm512_add_epi64(low, step), b);
        const __m512d hi = _mm512_maskz_permutex2var_pd(0xF0, d, _mm512_add_epi64(high, step), e);
        xs[t][i + f] = _mm512_castpd_ps(C > 4 ? _mm512_mask_blend_pd(0xF0, lo, hi) : lo);
      }
    }
  }
}

template <uint32_t C>
void Runs(const ConvPathPair* q, float* const* X, float* const* Y, const float* const* sources,
          float* const* rendered, uint32_t run) {
  // The fused chain takes the first denominator tap from the frame before, and every output read
  // of a channel's second path beside its first's (as every design has them).
  bool fits = true;
  for (uint32_t c = 0; c < C; ++c) fits = fits && q[c].sideBySide && q[c].outA[1] == -2;
  if (!fits) {
    kConvPairRuns[C - 1](q, X, Y, sources, rendered, run);
    return;
  }
  Lanes l;
  alignas(64) float lanes[2][kConvSparseTaps][16] = {};
  for (uint32_t c = 0; c < C; ++c) {
    for (uint32_t j = 0; j < kConvSparseTaps; ++j) {
      alignas(16) double v[2];
      _mm_store_pd(v, q[c].num[j]);
      lanes[0][j][2 * c] = static_cast<float>(v[0]);
      lanes[0][j][2 * c + 1] = static_cast<float>(v[1]);
      _mm_store_pd(v, q[c].den[j]);
      lanes[1][j][2 * c] = static_cast<float>(v[0]);
      lanes[1][j][2 * c + 1] = static_cast<float>(v[1]);
    }
  }
  for (uint32_t j = 0; j < kConvSparseTaps; ++j) {
    l.num[j] = _mm512_load_ps(lanes[0][j]);
    l.den[j] = _mm512_load_ps(lanes[1][j]);
    l.numLow[j] = Low(l.num[j]);
    l.numHigh[j] = High(l.num[j]);
    l.denLow[j] = Low(l.den[j]);
    l.denHigh[j] = High(l.den[j]);
  }
  alignas(64) StretchInputs xs;
  for (auto& tap : xs.byTap) {
    for (__m512& v : tap) v = _mm512_setzero_ps();
  }
  for (auto& tap : xs.last) {
    for (__m512& v : tap) v = _mm512_setzero_ps();
  }
  bool fromLast = true;
  for (uint32_t g = 0; g < 2; ++g) {
    xs.shifted[g] = 0;
    const uint32_t b = 3 * g + 2;
    for (uint32_t lane = 0; lane < 2 * C; ++lane) {
      const int32_t* in = lane % 2 ? q[lane / 2].inB : q[lane / 2].inA;  // minus each delay
      bool before = true, alike = true;
      for (uint32_t j = 3 * g; j < b; ++j) {
        before = before && in[j] == in[b] + static_cast<int32_t>(b - j);
        alike = alike && in[j] == in[b];
      }
      fromLast = fromLast && (before || alike);
      if (before) xs.shifted[g] = static_cast<__mmask16>(xs.shifted[g] | (1u << lane));
    }
  }
  static constexpr uint32_t kAll[kConvSparseTaps] = {0, 1, 2, 3, 4, 5}, kLast[2] = {2, 5};
  NearReads reads = {};
  bool near = true;
  for (uint32_t c = 0; c < C; ++c) {
    const int32_t three = -q[c].outA[3] / 2;  // frames back
    for (const uint32_t j : {2u, 4u, 5u}) {
      const int32_t back = -q[c].outA[j] / 2;
      const __mmask16 both = static_cast<__mmask16>(3u << (2 * c));
      if (back == 2) {
        reads.twoBack[j] = static_cast<__mmask16>(reads.twoBack[j] | both);
        reads.twoBackChannels |= 1u << c;
      } else if (j > 3 && back == three + static_cast<int32_t>(j - 3)) {
        reads.beyondThree[j] = static_cast<__mmask16>(reads.beyondThree[j] | both);
        reads.beyondThreeChannels |= 1u << c;
      } else {
        near = near && back == 1;
      }
    }
  }
  // A tap of delay 0 reads the frame's own input: the run's inputs go in first, four at a time (a
  // read of four of them then finds them written as four).
  for (uint32_t c = 0; c < C; ++c) {
    uint32_t r = 0;
    for (; r + 4 <= run; r += 4) _mm_storeu_ps(X[c] + r, _mm_loadu_ps(sources[2 * c] + r));
    for (; r < run; ++r) X[c][r] = sources[2 * c][r];
  }
  for (uint32_t r0 = 0; r0 < run; r0 += kStretch) {
    const uint32_t m = run - r0 < kStretch ? run - r0 : kStretch;
    if (fromLast) {
      Inputs<C>(q, X, r0, m + 2, kLast, 2, xs.last);
    } else {
      Inputs<C>(q, X, r0, m, kAll, kConvSparseTaps, xs.byTap);
    }
    const bool fused = fromLast ? (near ? Fused<C, true, true>(q, l, xs, reads, Y, rendered, r0, m)
                                        : Fused<C, true, false>(q, l, xs, reads, Y, rendered, r0, m))
                                : (near ? Fused<C, false, true>(q, l, xs, reads, Y, rendered, r0, m)
                                        : Fused<C, false, false>(q, l, xs, reads, Y, rendered, r0, m));
    if (!fused) {
      float* Xs[kConvSpatialChannels];
      float* Ys[kConvSpatialChannels];
      const float* from[kConvSpatialPaths];
      float* to[kConvSpatialPaths];
      for (uint32_t c = 0; c < C; ++c) {
        Xs[c] = X[c] + r0;
        Ys[c] = Y[c] + 2 * r0;
        for (uint32_t s = 0; s < 2; ++s) {
          from[2 * c + s] = sources[2 * c + s] + r0;
          to[2 * c + s] = rendered[2 * c + s] + r0;
        }
      }
      kConvPairRuns[C - 1](q, Xs, Ys, from, to, m);
    }
  }
}

}  // namespace

void ConvSparsePairs_avx512(const ConvPathPair* q, uint32_t channels, float* const* X, float* const* Y,
                            const float* const* sources, float* const* rendered, uint32_t run) {
  using Fn = void (*)(const ConvPathPair*, float* const*, float* const*, const float* const*, float* const*,
                      uint32_t);
  static constexpr Fn kRuns[kConvSpatialChannels] = {Runs<1>, Runs<2>, Runs<3>, Runs<4>,
                                                     Runs<5>, Runs<6>, Runs<7>, Runs<8>};
  kRuns[channels - 1](q, X, Y, sources, rendered, run);
}
