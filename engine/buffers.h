// The engine's own blocks: a ConvBuffer whose holder is one cell, both from ConvAlloc, over an
// array of working samples.
#pragma once

#include <cstdint>

#include "engine/conv.h"

// The sample array of a block (one cell, or the first of the caller's cells).
inline float* ConvSamples(const ConvBuffer* buffer) { return static_cast<float*>(*buffer->holder); }

// Room left in a block, in frames: capacity - frames, or 0 when frames already reach capacity.
inline uint32_t ConvRoom(const ConvBuffer* buffer) {
  return buffer->frames < buffer->capacity ? buffer->capacity - buffer->frames : 0;
}

// Whether `frames` frames of `channels` stay within kConvMaxBlockSamples.
inline bool ConvBlockFits(uint64_t frames, uint32_t channels) {
  return frames * channels <= kConvMaxBlockSamples;
}

// Releases what the block holds and creates it anew: `frames` zero-filled frames of room, 0 held.
ConvResult ConvBufferCreate(ConvBuffer* buffer, uint32_t frames, uint32_t channels);
// Makes the room at least `frames` frames, keeping the frames held; creates a block that has no
// array yet. On failure the block stays as it was.
ConvResult ConvBufferGrow(ConvBuffer* buffer, uint32_t frames, uint32_t channels);
// Releases the array and the holder and clears the descriptor. Safe on a cleared descriptor.
void ConvBufferRelease(ConvBuffer* buffer);
// Zero-fills the whole room and sets frames to 0.
void ConvBufferClear(ConvBuffer* buffer, uint32_t channels);
