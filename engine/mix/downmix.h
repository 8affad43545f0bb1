// The fixed-matrix mix stage (modes 4 to 7) and the one-speaker pick (modes 64 to 72), which
// shares its initialisation.
#pragma once

#include <cstdint>

#include "engine/conv.h"
#include "engine/mix/matrix.h"
#include "engine/mix/speakers.h"

struct ConvState;

struct ConvDownmixState {
  ConvMixMatrix mixer;          // the layout pair's matrix (modes 4 to 7)
  SpeakerTable inputPositions;  // channel of each position in the input layout (0 for an
                                // unknown layout)
  uint32_t pickedChannel;       // modes 64 to 72: input channel of speaker (mode - 64)
};

// Creates the mix output buffer (32 frames) and the matrix of the two working masks: modes 5 and
// 7 normalise to the largest weight, 4 and 6 to the largest column sum, 6 raises an unplaced
// centre first. kConvRefused for a layout pair without a matrix, whose output would be silence,
// and for a picked channel beyond the input's channels. On failure nothing stays allocated.
ConvResult ConvDownmixInit(ConvState* state);
// Clears the mix output buffer; the matrix stays.
void ConvDownmixReset(ConvState* state);
// Releases the buffer and the matrix; safe after a failed or a missing init.
void ConvDownmixFree(ConvState* state);

// Slots 4 and 5 (the same product): mixes min(source frames, frames announced by the count,
// destination room) frames into the destination's start and takes them from mixPending.
ConvResult ConvMixFixed(ConvState* state, ConvBuffer* source, ConvBuffer* destination);
ConvResult ConvMixDown(ConvState* state, ConvBuffer* source, ConvBuffer* destination);
// Slot 14: copies the picked input channel, bit for bit, to the one output channel.
ConvResult ConvMixPick(ConvState* state, ConvBuffer* source, ConvBuffer* destination);
