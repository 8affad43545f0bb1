// The room reverb that all four virtual-surround modes share: eight combs over one bus (each a
// comb of delay d2 with a one-pole low-pass and an all-pass of delay d1 in its loop), and per path
// an all-pass that decorrelates the room before it joins that path's output.
#pragma once

#include <cstdint>

#include "engine/conv.h"
#include "engine/spatial/spatial_state.h"

// Designs the combs and the sends of `sp` for `rate` frames per second and its preset: delays,
// coefficients, and zeroed send lines and comb rings. kConvNoMemory, and kConvRefused for a rate
// so high that the rings would not fit a block, leave the earlier arrays (or none) in place.
ConvResult ConvRoomDesign(ConvSpatialState* sp, uint32_t rate);

// Replaces bus[0..n) by the room's response (the sum of the eight combs, in order); the comb
// rings carry over from block to block, at ring position `position` (frames since the start).
void ConvRoomRun(ConvSpatialState* sp, uint64_t position, float* bus, uint32_t n);

// Adds one path's all-pass of the bus, scaled by s, into one side (0 left, 1 right) of the
// interleaved stereo output: line is a ring of D >= 1 samples entered at position modulo D.
void ConvAllpassSend(const float* bus, float* line, float* output, int32_t D, uint64_t position,
                     uint32_t n, float g, float s, uint32_t side);
