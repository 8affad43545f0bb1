// The virtual-surround stage, modes 8 to 11: up to eight channels, each standing as a loudspeaker
// at a fixed direction around the listener, rendered to two outputs for headphones (8 and 9,
// engine/spatial/binaural.h) or for two loudspeakers 30 degrees either side of the listener
// (10 and 11, engine/spatial/crosstalk.h), all with a shared room (engine/spatial/room.h).
// Modes 9 and 11 take their channel gains from the down-mix normalised by its largest weight, and
// the pipeline puts the limiter behind them; they render exactly as 8 and 10.
#pragma once

#include <cstdint>

#include "engine/conv.h"
#include "engine/spatial/paths.h"
#include "engine/spatial/spatial_state.h"

struct ConvState;

// The presets of modes 8 and 9 and of modes 10 and 11.
extern const ConvSpatialPreset kConvHeadphonePreset;
extern const ConvSpatialPreset kConvSpeakerPreset;

// Creates the mix output buffer (32 frames of stereo), places the channels, designs every path and
// the room, and normalises the gains. kConvRefused for an output that is not stereo or a rate so
// high that the room's rings would not fit a block; on failure nothing stays allocated.
ConvResult ConvSpatialInit(ConvState* state);
// Back to the state after initialisation: every ring, filter history and the mix output cleared.
void ConvSpatialReset(ConvState* state);
// Releases everything; safe after a failed or a missing init.
void ConvSpatialFree(ConvState* state);
// Count function: the mix stage's count, with the block scratch grown for `in` frames so that a
// read cannot fail in the stage.
ConvResult ConvSpatialFrames(ConvState* state, uint32_t in, uint8_t endOfInput, uint64_t* frames);

// Designs every channel's paths for its direction, the channel gains and the room, and divides
// the gains by the square root of the largest response measure of the channel designs.
ConvResult ConvSpatialDesign(ConvState* state);
// Azimuth of a direction in radians: 0 ahead, positive to the right, +-pi behind; +-pi/2 for y = 0.
long double ConvSpatialAngle(ConvSpatialDirection direction);

// The room bus of n interleaved frames of `channels` samples: per frame the sum of its samples in
// channel order (plain, for loudspeakers) or of a fifth of each (headphones), each step in
// extended precision and rounded to float.
void ConvSpatialRoomBus(const float* in, uint32_t channels, bool plain, float* bus, uint32_t n);

// The loudspeaker paths' recursion, one for each routine table (ConvTableForms::sparsePairs):
// the pair form (crosstalk.cpp), and all channels in one AVX-512 register, each stretch checked
// against the pair form's floats (crosstalk_avx512.cpp, 64-bit only where AVX-512 runs).
void ConvSparsePairs_sse(const ConvPathPair* q, uint32_t channels, float* const* X, float* const* Y,
                         const float* const* sources, float* const* rendered, uint32_t run);
void ConvSparsePairs_avx512(const ConvPathPair* q, uint32_t channels, float* const* X, float* const* Y,
                            const float* const* sources, float* const* rendered, uint32_t run);

// Routine-table slots 9 to 12: render min(source frames, frames announced, destination room)
// frames into the destination's start and take them from mixPending.
ConvResult StereoMode8(ConvState* state, ConvBuffer* source, ConvBuffer* destination);
ConvResult StereoMode9(ConvState* state, ConvBuffer* source, ConvBuffer* destination);
ConvResult StereoMode10(ConvState* state, ConvBuffer* source, ConvBuffer* destination);
ConvResult StereoMode11(ConvState* state, ConvBuffer* source, ConvBuffer* destination);
