// Sample coding: integer PCM and float input into working samples, and working samples into the
// output format. Every routine takes the engine state first.
//
// Decoding reads its channel count and width from state->coderSrc, encoding its channel count from
// state->coderSrc and its width from state->coderDst; the pipeline sets both before each call.
#pragma once

#include <cstdint>

#include "engine/conv_state.h"

// Integer PCM input (8-bit unsigned, 16/24/32-bit signed, 20-bit in a 24-bit container) to working
// samples, appended after the destination's frames: s / 127 (8-bit, less 128), s / 32767,
// s / 8388607 (20 and 24), s * 2^-31, times the input gain. The source's `count` arrays are summed;
// no array gives silence. Frames beyond the destination's room are not read.
ConvResult ConvDecodePcm(ConvState* state, ConvBuffer* source, ConvBuffer* destination);
// Float input, level preset 1: the first array copied as it is (no array gives silence).
ConvResult ConvDecodeFloatCopy(ConvState* state, ConvBuffer* source, ConvBuffer* destination);
// Float input, other presets: summed over the arrays like integer input, times the input gain.
ConvResult ConvDecodeFloatSum(ConvState* state, ConvBuffer* source, ConvBuffer* destination);

// Working samples to integer PCM, appended after the destination's frames; rounding, saturation,
// dither and noise shaping as the flags of the state say (engine/coding/encode.cpp).
ConvResult ConvEncodePcm(ConvState* state, ConvBuffer* source, ConvBuffer* destination);
// Working samples to float output: copied as they are.
ConvResult ConvEncodeFloatCopy(ConvState* state, ConvBuffer* source, ConvBuffer* destination);

// Coder housekeeping, called first by the stage lifecycle: a new decode buffer of 32 frames, the
// coding loops for this processor and, with non-zero option flags, a cleared noise shaper; then
// the reset.
ConvResult ConvCoderInit(ConvState* state);
// Empties the decode buffer; with non-zero flags clears the noise shaper and loads its coefficients.
void ConvCoderReset(ConvState* state);
// Releases the decode buffer.
void ConvCoderFree(ConvState* state);
// Makes room for `frames` frames in the decode buffer, keeping the frames it holds.
ConvResult ConvGrowDecodeBuffer(ConvState* state, uint32_t frames);

// Bytes of one sample of a PCM width (20-bit samples take three).
inline uint32_t ConvSampleBytes(uint32_t bitsPerSample) { return bitsPerSample == 20 ? 3 : bitsPerSample / 8; }
