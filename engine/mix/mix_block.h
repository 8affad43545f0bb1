// What every mix routine under the general count does with its blocks.
#pragma once

#include <cstdint>

#include "engine/buffers.h"
#include "engine/conv_state.h"
#include "engine/mix/matrix.h"

// Frames a mix routine takes: what the source holds, no more than the count announced and no more
// than the destination can take.
inline uint32_t ConvFramesToMix(const ConvState* state, const ConvBuffer* source, const ConvBuffer* destination) {
  uint32_t n = source->frames;
  if (n > state->mixExpected) n = state->mixExpected;
  if (n > destination->capacity) n = destination->capacity;
  return n;
}

// The destination holds n frames, taken from the frames waiting in front of the stage.
inline void ConvMixConsumed(ConvState* state, ConvBuffer* destination, uint32_t n) {
  destination->frames = n;
  state->mixPending = state->mixPending > n ? state->mixPending - n : 0;
}

// A mix routine under the general count that applies one matrix to the frames it takes.
inline ConvResult ConvMixThrough(ConvState* state, const ConvMixMatrix* mixer, ConvBuffer* source,
                                 ConvBuffer* destination) {
  const uint32_t n = ConvFramesToMix(state, source, destination);
  ConvMatrixApply(mixer, ConvSamples(source), ConvSamples(destination), n);
  ConvMixConsumed(state, destination, n);
  return kConvOk;
}
