// The steered up-mix's run, shared by its two forms, which differ only in the per-frame analysis.
#pragma once

#include <cstdint>

#include "engine/conv.h"
#include "engine/mix/upmix.h"

struct ConvState;

// Adds frames [from, to) of the high-passed front pair to the direction histogram. The frames lie
// within one steering block.
using ConvSteerAnalysis = void (*)(ConvUpmixState* up, const float* left, const float* right, uint32_t from,
                                   uint32_t to);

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
