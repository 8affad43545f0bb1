// Row loops of the plain paths (unit gain, no dither, no shaping, one input array), over whole rows
// of interleaved samples. SSE2 is the baseline of both targets; the AVX form (with FMA3) runs where
// the processor and the system support it. Every loop produces the same bits as the per-sample
// reference of pcm_sample.h. This header is included by a file built with AVX flags: keep it free
// of inline functions.
#pragma once

#include <cstddef>
#include <cstdint>

// `samples` working samples from a row of integer PCM of width `bits`.
void ConvDecodeRow_sse2(uint32_t bits, const uint8_t* row, float* out, size_t samples);
void ConvDecodeRow_avx(uint32_t bits, const uint8_t* row, float* out, size_t samples);
// `samples` working samples to a row of integer PCM of width `bits` (20 writes the 24-bit form);
// returns how many of them saturation changed (conv_pcm::ClipsPlain).
uint64_t ConvEncodeRow_sse2(uint32_t bits, const float* in, uint8_t* row, size_t samples);
uint64_t ConvEncodeRow_avx(uint32_t bits, const float* in, uint8_t* row, size_t samples);

// One processor's pair of row loops.
struct ConvCodingRows {
  void (*decode)(uint32_t bits, const uint8_t* row, float* out, size_t samples);
  uint64_t (*encode)(uint32_t bits, const float* in, uint8_t* row, size_t samples);
};
extern const ConvCodingRows kCodingRowsSse2;
extern const ConvCodingRows kCodingRowsAvx;  // AVX, FMA3 and SSE4.1
// The fastest rows that this processor and system run.
const ConvCodingRows* ConvChooseCodingRows();
// The SSE2 rows, which every processor the engine runs on has.
const ConvCodingRows* ConvBaselineCodingRows();
