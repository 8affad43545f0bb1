// The sample-rate conversion stage: a rational polyphase resampler over a Kaiser-windowed sinc
// table (design.h), run one block at a time by one of the kernels (kernel.h).
#pragma once

#include <cstdint>

#include "engine/conv.h"
#include "engine/resample/design.h"
#include "engine/resample/kernel.h"
#include "engine/resample/table_cache.h"

// Channel slots, one per channel a kernel job takes; those beyond resampleChannels stay unused.
constexpr int kConvResampleSlots = kConvResampleChannels;

// Positions: history index K-1 holds the oldest input sample still needed, indexes 0..K-2 the K-1
// before it (silence after a reset). The next output frame is the band-limited value at history
// index K-1 + phase/L, the dot product of a table row with history indexes 0 .. 2K-1.
struct ConvResampler {
  ConvResampleShape shape;   // M, L, ratio, K, taps, stride, fc
  const float* coefs;        // [L][stride] (design.h), 64-byte aligned, shared with every handle
                             // of the same shape (table_cache.h); null when absent
  const ConvSharedTable* table;  // the reference that this handle holds
  float* scratch;            // the kernels' scratch (kernel.h), 64-byte aligned inside
  void* scratchBlock;        // scratchBlock: 16 areas of scratchStride floats for copies of up
  int32_t scratchSpan;       // to scratchSpan input samples
  int32_t scratchStride;
  int32_t cacheBytes;        // the processor's first-level data cache, asked at open (0: unknown)
  ConvBuffer history[kConvResampleSlots];  // one channel each; frames = real samples held from
                                           // index K-1 on; capacity in samples
  int32_t available;  // input samples from index K-1 that the next Resample may use, counting
                      // the silence added at the end of input
  int32_t phase;      // 0 <= phase < L, in 1/L input samples beyond history index K-1
  int32_t pending;    // output frames the next Resample is to produce
  uint32_t accepted;  // input frames the next Resample appends: those the count function made
                      // room for; 0 after a failed count and after every Resample
};

struct ConvState;

// Takes the table for the handle's rates and quality (designed by the first handle of its shape)
// and creates the buffers (`resampled` and
// the histories). kConvTooLarge when no table may be designed for the pair (its size would pass
// kConvResampleTableLimit), kConvNoMemory when memory is short; on failure
// nothing stays allocated.
ConvResult ConvResamplerInit(ConvState* state);
// Silence in every buffer and history, all counts 0; the table stays.
void ConvResamplerReset(ConvState* state);
// Releases the table and every buffer, `resampled` included. Safe after a failed or missing init.
void ConvResamplerFree(ConvState* state);

// Count function: the output frames that the next Resample delivers for `in` more input frames
// (with endOfInput, followed by K samples of silence), and room for them. With endOfInput at most
// kConvTailPieceFrames; where more remain it clears state->endOfInput (the drain goes on).
// kConvNoMemory when a buffer cannot grow, kConvTooLarge when the count or a history would pass
// the engine's block limit; then *frames is 0 and the next Resample takes nothing.
ConvResult ConvResampleFrames(ConvState* state, uint32_t in, uint8_t endOfInput, uint64_t* frames);

// Slot 3 of each routine table: appends the source (resampleChannels interleaved, exactly the
// frames announced to ConvResampleFrames) to the histories and writes the announced output
// frames to the destination (`resampled`). A source of other than the announced length is
// dropped with no output. Return kConvOk.
ConvResult Resample_x87(ConvState* state, ConvBuffer* source, ConvBuffer* destination);
ConvResult Resample_sse(ConvState* state, ConvBuffer* source, ConvBuffer* destination);
ConvResult Resample_avx(ConvState* state, ConvBuffer* source, ConvBuffer* destination);
ConvResult Resample_avx512(ConvState* state, ConvBuffer* source, ConvBuffer* destination);
