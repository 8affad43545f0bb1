// Inner loops of the resampler: one call produces `frames` output samples for each channel from
// the channel histories as they stand. The variants differ only in how they sum a dot product:
//   x87: one running sum in extended precision (each float product exact), rounded to float once;
//   sse: single precision, two 4-lane sums over blocks of 8 taps (taps 8b..8b+3 and 8b+4..8b+7),
//        lanes added pairwise to a0..a3, then (a0 + a2) + (a1 + a3), then the last taps mod 8 one
//        at a time in order;
//   avx: the same sums as sse in the 8 lanes of one register, so the same bits, several outputs
//        and channels at a time;
//   avx512: the avx kernel with sixteen-lane lane runs (64-bit code), the same bits again.
// Kernels allocate nothing and touch nothing but the job's arrays and scratch. This header is
// included by files built with instruction-set flags: keep it free of inline functions.
#pragma once

#include <cstdint>

constexpr int32_t kConvResampleChannels = 8;

struct ConvResampleJob {
  const float* coefs;         // [L rows][stride]; row p holds the taps for phase p
  const float* const* hist;   // per channel: history index 0; output i with window start pos_i
                              // reads hist[c][pos_i .. pos_i + taps - 1]
  float* const* out;          // per channel: receives `frames` samples, output i at
                              // out[c][i * outStep]
  int32_t channels;           // 1 .. kConvResampleChannels
  int32_t taps;               // 2K
  int32_t stride;             // floats from one row to the next, >= taps
  int32_t K;                  // half-length: the interpolation point of pos is pos + K - 1
  uint32_t L;                 // phases per input sample
  uint32_t M;                 // phase step per output sample
  uint32_t phase;             // phase of the first output, 0 <= phase < L; its pos is 0
  int32_t frames;             // outputs per channel, >= 0
  int32_t outStep = 1;        // floats from one output of a channel to the next: 1 for arrays
                              // of their own, the channel count for interleaved frames
  float* scratch = nullptr;   // for kernels that copy up to scratchSpan input samples of two
  int32_t scratchSpan = 0;    // channels at a time: sixteen areas of scratchStride floats, each
  int32_t scratchStride = 0;  // 32-byte aligned, scratchStride >= scratchSpan; null: the
                              // kernels read the histories in place
  int32_t cacheBytes = 0;     // the processor's first-level data cache; 0: not known
};

// The scratch stride the resampler gives: with it fixed, one register addresses a window of
// both channels of a pair (kernel_avx_plan.h).
constexpr int32_t kConvResampleScratchStride = 8192;

// Up-sampling at phase 0 interpolates exactly on an input sample: the kernels copy it instead of
// filtering (the row is a unit impulse up to rounding).
void ConvResampleKernel_x87(const ConvResampleJob* job);
void ConvResampleKernel_sse(const ConvResampleJob* job);
void ConvResampleKernel_avx(const ConvResampleJob* job);  // only where the CPU and OS save YMM
void ConvResampleKernel_avx512(const ConvResampleJob* job);  // only where they save ZMM too

using ConvResampleKernel = void (*)(const ConvResampleJob* job);

// Stereo input split into the two channel histories (the AVX form of the resampler's own).
using ConvSplitStereo = void (*)(const float* in, uint32_t frames, float* left, float* right);
void ConvSplitStereo_avx(const float* in, uint32_t frames, float* left, float* right);
