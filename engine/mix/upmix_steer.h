// The steered up-mix's run, shared by its two forms, which differ only in the per-frame analysis.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "engine/conv.h"
#include "engine/mix/upmix.h"

struct ConvState;

// The high-pass of the call's front pair: channels 0 and 1 of frames [next, end) of the call's
// `samples` into left and right, through `filters` (the up-mix's first two). The analysis forms
// step it between their groups, so that its two recursions, which wait on every step, overlap
// with the analysis of the segment before.
struct ConvFrontFilter {
  ConvHighPass* filters;
  const float* samples;
  uint32_t channels;
  uint32_t next, end;  // the next frame to filter, the end of those wanted now
  float* left;
  float* right;
};

// Adds frames [from, to) of the high-passed front pair to the direction histogram. The frames lie
// within one steering block. Between its groups a form may filter frames of `filter` (up to its
// end); the caller filters what it leaves.
using ConvSteerAnalysis = void (*)(ConvUpmixState* up, const float* left, const float* right, uint32_t from,
                                   uint32_t to, ConvFrontFilter* filter);

// Filters frames filter->next to `to` (the caller's own steps, in this file's build).
void ConvFilterFronts(ConvFrontFilter* filter, uint32_t to);

namespace {  // each including file builds its own copy, with its own instruction-set flags

// The front pair's two high-passes with their histories in locals (stores into the analysis
// buffers could otherwise alias a history held in memory, and every step would wait for its
// reload), channel 0 in the low lane and channel 1 in the high lane of SSE2 pairs of doubles:
// y = b0 (x - 2 x1 + x2) - (a1 y1 + a2 y2), in double, stored as a float. The histories hold
// floats' values.
struct ConvHighPassPair {
  __m128d b0, a1, a2;
  __m128d x1, x2, y1, y2;  // the previous and the one before, inputs and outputs

  explicit ConvHighPassPair(const ConvHighPass* f)
      : b0(_mm_set_pd(f[1].b0, f[0].b0)), a1(_mm_set_pd(f[1].a1, f[0].a1)), a2(_mm_set_pd(f[1].a2, f[0].a2)),
        x1(_mm_set_pd(f[1].x[f[1].toggle], f[0].x[f[0].toggle])),
        x2(_mm_set_pd(f[1].x[1 - f[1].toggle], f[0].x[1 - f[0].toggle])),
        y1(_mm_set_pd(f[1].y[f[1].toggle], f[0].y[f[0].toggle])),
        y2(_mm_set_pd(f[1].y[1 - f[1].toggle], f[0].y[1 - f[0].toggle])) {}

  // Channels 0 and 1 of `frame` (one 8-byte load, which need not be aligned) into *left and
  // *right.
  void Step(const float* frame, float* left, float* right) {
    const __m128d x = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(frame))));
    const __m128d feed = _mm_mul_pd(b0, _mm_add_pd(_mm_sub_pd(x, _mm_mul_pd(_mm_set1_pd(2.0), x1)), x2));
    const __m128 y = _mm_cvtpd_ps(_mm_sub_pd(feed, _mm_add_pd(_mm_mul_pd(a1, y1), _mm_mul_pd(a2, y2))));
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = _mm_cvtps_pd(y);
    _mm_store_ss(left, y);
    _mm_store_ss(right, _mm_shuffle_ps(y, y, 1));
  }

  // Back into the filters after `steps` steps: the newest in slot toggle, which flips every step.
  void Store(ConvHighPass* f, uint32_t steps) const {
    if (steps == 0) return;
    double lanes[4][2];
    _mm_storeu_pd(lanes[0], x1);
    _mm_storeu_pd(lanes[1], x2);
    _mm_storeu_pd(lanes[2], y1);
    _mm_storeu_pd(lanes[3], y2);
    for (int c = 0; c < 2; ++c) {
      ConvHighPass& filter = f[c];
      filter.toggle = static_cast<uint8_t>(filter.toggle ^ (steps & 1));
      filter.x[filter.toggle] = static_cast<float>(lanes[0][c]);
      filter.x[1 - filter.toggle] = static_cast<float>(lanes[1][c]);
      filter.y[filter.toggle] = static_cast<float>(lanes[2][c]);
      filter.y[1 - filter.toggle] = static_cast<float>(lanes[3][c]);
      filter.last = filter.y[filter.toggle];
    }
  }
};

}  // namespace

// Queues and analyses the source, completes every block it finishes, emits those past the pre-roll
// and, once draining, the whole queue. The count has reserved every block this needs.
ConvResult ConvSteer(ConvState* state, ConvBuffer* source, ConvBuffer* destination, ConvSteerAnalysis analyse);

// The block's histogram through the panning table: each output's share added to cur[j] (which the
// caller clears) and the steered energy to up->energy, direction by direction in ascending order,
// each term float(sum + h * weight) with the sum taken in long double. Where the block's sums stay
// normal floats all of them go side by side in double lanes, else one term at a time.
void ConvSteerPan(ConvUpmixState* up, uint32_t out, float* cur /*in, out*/);

// sums[t] = gain1 x1[t] + gain0 x0[t] for a surround output's two taps, `count` (a multiple of 4)
// gathered pairs: float(gain1 * x1 + gain0 * x0) with both products and their sum in long double.
void ConvSurroundSums(const ConvSurroundTap& tap, const float* x0, const float* x1, float* sums /*out*/,
                      uint32_t count);

// The histogram bin of a direction product (10.185925 a, a half turn about 32 bins), clamped.
inline uint32_t ConvSteerBin(int32_t bin) { return bin < 0 ? 0u : bin > 63 ? 63u : static_cast<uint32_t>(bin); }
