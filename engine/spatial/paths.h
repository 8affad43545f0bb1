// What the virtual-surround renderers share, below them and the stage that drives them: the
// designs' pi, each path's blocks in the block scratch, and path filters run side by side.
#pragma once

#include <cstddef>
#include <cstdint>

#include <emmintrin.h>

#include "engine/spatial/spatial_state.h"

// The designs' pi: the double nearest pi, also where they compute in long double.
constexpr long double kSpatialPi = 3.141592653589793;

// Every path's planar source (its channel's n samples in the planar scratch) and the block of the
// path scratch it renders into.
struct ConvPathBlocks {
  const float* source[kConvSpatialPaths];
  float* rendered[kConvSpatialPaths];
};

inline ConvPathBlocks ConvSpatialPathBlocks(const ConvSpatialState& sp, uint32_t n) {
  ConvPathBlocks blocks = {};
  for (uint32_t p = 0; p < 2 * sp.channels; ++p) {
    blocks.source[p] = sp.planar + static_cast<size_t>(p / 2) * n;
    blocks.rendered[p] = sp.paths + static_cast<size_t>(p) * n;
  }
  return blocks;
}

// Runs `count` path filters side by side, sample by sample: filter p turns sources[p] into
// destinations[p], y = step(filter, x, i) for sample i. Each path is a recursion through a rounded
// output, and independent ones overlap where one after the other would wait.
template <typename Filter, typename Step>
void ConvRunSideBySide(Filter* filters, uint32_t count, const float* const* sources, float* const* destinations,
                       uint32_t n, Step step) {
  for (uint32_t i = 0; i < n; ++i) {
    for (uint32_t p = 0; p < count; ++p) destinations[p][i] = step(filters[p], sources[p][i], i);
  }
}

// A sum or difference of two exact doubles taken in extended precision and rounded to float,
// from the same operation in double. With h the double nearest the exact result E: the floats'
// midpoints are doubles, so E and h lie on the same side of each unless h is one; the extended
// result is a midpoint only if E lies within half an extended step of it, and then h is that
// midpoint too. So where h is no midpoint, the float nearest h is the float of the extended
// result. The check nudges each lane's h a double step or two up and down: if both give one float,
// h is no midpoint (nor a NaN). Lanes 0 and 1 of `alike` are cleared where the nudges differ.
inline __m128 ConvSameFloatNudged(__m128 alike, __m128d h) {
  const __m128d up = _mm_set1_pd(1.0 + 0x1p-52), down = _mm_set1_pd(1.0 - 0x1p-52);
  return _mm_and_ps(alike, _mm_cmpeq_ps(_mm_cvtpd_ps(_mm_mul_pd(h, up)), _mm_cvtpd_ps(_mm_mul_pd(h, down))));
}

// Whether lanes 0 and 1 of an `alike` mask are both still set.
inline bool ConvBothAlike(__m128 alike) { return (_mm_movemask_ps(alike) & 3) == 3; }
