// The steered up-mix's run, shared by its two forms, which differ only in the per-frame analysis.
#pragma once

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

// One analysed channel's high-pass with its history in locals: stores into the analysis buffer
// could otherwise alias a history held in memory, and every step would wait for its reload.
// y = b0 (x - 2 x1 + x2) - (a1 y1 + a2 y2), in double, stored as a float.
struct ConvHighPassLane {
  double b0, a1, a2;
  float x1, x2, y1, y2;  // the previous and the one before, inputs and outputs

  explicit ConvHighPassLane(const ConvHighPass& f)
      : b0(f.b0), a1(f.a1), a2(f.a2), x1(f.x[f.toggle]), x2(f.x[1 - f.toggle]), y1(f.y[f.toggle]),
        y2(f.y[1 - f.toggle]) {}

  float Step(float sample) {
    const double x = sample;
    const float y = static_cast<float>(b0 * ((x - 2.0 * x1) + x2) - (a1 * y1 + a2 * y2));
    x2 = x1;
    x1 = sample;
    y2 = y1;
    y1 = y;
    return y;
  }

  // Back into the filter after `steps` steps: the newest in slot toggle, which flips every step.
  void Store(ConvHighPass* f, uint32_t steps) const {
    if (steps == 0) return;
    f->toggle = static_cast<uint8_t>(f->toggle ^ (steps & 1));
    f->x[f->toggle] = x1;
    f->x[1 - f->toggle] = x2;
    f->y[f->toggle] = y1;
    f->y[1 - f->toggle] = y2;
    f->last = y1;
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
