// The loudspeaker paths' recursion over a run of frames, every channel's two paths at once: the
// pair form that every table runs (one channel in an SSE2 pair of doubles), which the sse entry
// runs and the avx512 one falls back on (the entries: engine/spatial/spatial.h).
#pragma once

#include <cstdint>

#include <emmintrin.h>

#include "engine/spatial/spatial_state.h"

// The two paths of one channel side by side, one in each lane of a pair of doubles. Each lane
// takes the steps of the recursion as written: y stays a float after every step, and each step
// adds an exact product of two floats in double precision (48 bits of product fit its 53) before
// rounding. The product comes first in each sum, as in the scalar form's machine code: of two NaN
// operands a sum passes on the first.
struct ConvPathPair {
  __m128d num[kConvSparseTaps], den[kConvSparseTaps];
  int32_t inA[kConvSparseTaps], inB[kConvSparseTaps];    // input reads: minus each delay
  int32_t outA[kConvSparseTaps], outB[kConvSparseTaps];  // output reads, in floats of the window
  bool sideBySide;  // every output read of the second path is the float after the first's
};

// Everything below has internal linkage: this header is included by code built for wider units
// too (crosstalk_avx512.cpp), and a shared definition could be merged by the linker into the
// tables that run without them.
namespace {

inline ConvPathPair ConvPairOfPaths(const ConvSparseFilter* f) {
  ConvPathPair q;
  const ConvSparseTaps& ta = f[0].taps;
  const ConvSparseTaps& tb = f[1].taps;
  for (uint32_t j = 0; j < kConvSparseTaps; ++j) {
    q.num[j] = _mm_set_pd(tb.num[j], ta.num[j]);
    q.den[j] = _mm_set_pd(tb.den[j], ta.den[j]);
    q.inA[j] = -ta.dn[j];
    q.inB[j] = -tb.dn[j];
    // A denominator delay of 0 reads the output before it is written: the one a span ago.
    q.outA[j] = -2 * (ta.dd[j] ? ta.dd[j] : static_cast<int32_t>(f[0].span));
    q.outB[j] = -2 * (tb.dd[j] ? tb.dd[j] : static_cast<int32_t>(f[1].span)) + 1;
  }
  // The design gives both paths of a channel the same denominator delays: each output read is
  // then one load of both lanes.
  q.sideBySide = true;
  for (uint32_t j = 1; j < kConvSparseTaps; ++j) q.sideBySide = q.sideBySide && q.outB[j] == q.outA[j] + 1;
  return q;
}

// Two samples of a window as a pair of doubles (lane 0 from a).
inline __m128d ConvPairAt(const float* a, const float* b) {
  return _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(a), _mm_load_ss(b)));
}

// Two floats of a window as lanes 0 and 1 of a register of floats.
inline __m128 ConvLanePair(const float* y) {
  return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y)));
}

// Both lanes' outputs from one frame of the output window.
inline __m128d ConvPairAt(const float* y) { return _mm_cvtps_pd(ConvLanePair(y)); }

// A run of frames of C channels' pairs, step by step across the pairs: step j of every pair, then
// step j + 1, so that each pair's recursion waits on its rounded output while the others' steps
// go on. Each pair's steps are those of the recursion as written, in its order. Frame r of the
// run enters pair c's input window at X[c][r], its outputs go to Y[c][2r] and Y[c][2r + 1].
template <uint32_t C, bool sideBySide>
void ConvPairRun(const ConvPathPair* q, float* const* X, float* const* Y, const float* const* sources,
             float* const* rendered, uint32_t run) {
  for (uint32_t r = 0; r < run; ++r) {
    __m128 y[C];
#pragma GCC unroll 8
    for (uint32_t c = 0; c < C; ++c) {
      float* x = X[c] + r;
      x[0] = sources[2 * c][r];  // a tap of delay 0 reads the sample just stored
      y[c] = _mm_cvtpd_ps(_mm_mul_pd(ConvPairAt(x + q[c].inA[0], x + q[c].inB[0]), q[c].num[0]));
    }
#pragma GCC unroll 5
    for (uint32_t j = 1; j < kConvSparseTaps; ++j) {
#pragma GCC unroll 8
      for (uint32_t c = 0; c < C; ++c) {
        const float* x = X[c] + r;
        const __m128d in = ConvPairAt(x + q[c].inA[j], x + q[c].inB[j]);
        y[c] = _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(in, q[c].num[j]), _mm_cvtps_pd(y[c])));
      }
#pragma GCC unroll 8
      for (uint32_t c = 0; c < C; ++c) {
        const float* o = Y[c] + 2 * r;
        const __m128d out = sideBySide ? ConvPairAt(o + q[c].outA[j]) : ConvPairAt(o + q[c].outA[j], o + q[c].outB[j]);
        y[c] = _mm_cvtpd_ps(_mm_sub_pd(_mm_cvtps_pd(y[c]), _mm_mul_pd(q[c].den[j], out)));
      }
    }
#pragma GCC unroll 8
    for (uint32_t c = 0; c < C; ++c) {
      _mm_storel_pi(reinterpret_cast<__m64*>(Y[c] + 2 * r), y[c]);
      _mm_store_ss(rendered[2 * c] + r, y[c]);
      _mm_store_ss(rendered[2 * c + 1] + r, _mm_shuffle_ps(y[c], y[c], 1));
    }
  }
}

template <uint32_t C>
inline void ConvPairRunOf(const ConvPathPair* q, float* const* X, float* const* Y, const float* const* sources,
               float* const* rendered, uint32_t run) {
  bool sideBySide = true;
  for (uint32_t c = 0; c < C; ++c) sideBySide = sideBySide && q[c].sideBySide;
  if (sideBySide) {
    ConvPairRun<C, true>(q, X, Y, sources, rendered, run);
  } else {
    ConvPairRun<C, false>(q, X, Y, sources, rendered, run);
  }
}

using ConvPairRunFn = void (*)(const ConvPathPair* q, float* const* X, float* const* Y, const float* const* sources,
                           float* const* rendered, uint32_t run);
constexpr ConvPairRunFn kConvPairRuns[kConvSpatialChannels] = {
    ConvPairRunOf<1>, ConvPairRunOf<2>, ConvPairRunOf<3>, ConvPairRunOf<4>,
    ConvPairRunOf<5>, ConvPairRunOf<6>, ConvPairRunOf<7>, ConvPairRunOf<8>};

}  // namespace
