// The mixer's fast paths: each output's terms gathered once per call, and the pair (SSE2), quad
// (AVX) and eight-frame (AVX-512) loops over them, which give the bits of the per-term definition
// in matrix.h. This header is included by files built with AVX flags: keep it free of inline
// functions.
#pragma once

#include <cstdint>

constexpr uint32_t kConvMixPlanned = 8;  // channel counts up to this go through a plan

// The terms of each output: weights as doubles and the inputs they take, in ascending order.
struct ConvMixPlan {
  double weight[kConvMixPlanned][kConvMixPlanned];
  uint32_t input[kConvMixPlanned][kConvMixPlanned];
  uint32_t terms[kConvMixPlanned];
  uint32_t inputs, outputs;  // channels of a source and a destination frame
  float smallestWeight;      // the smallest nonzero |weight| planned; infinity without one
};

// Term t of output j as defined, float(sum + w * x) with the sum in long double, where the loops
// below find that double arithmetic might round otherwise: for the lanes whose bits are set in
// `unusual` (lane k: frame k of those at x, `stride` floats apart), from the running sums `sums`
// into `lanes`.
void ConvMixRedoLanes(const ConvMixPlan& plan, uint32_t j, uint32_t t, const float* x, uint32_t stride,
                      const double* sums, double* lanes, int unusual, int count);

// Mix whole groups of frames (2, 4 or 8) whose sums stay normal (matrix.cpp tells); return the frames
// mixed, all but the last frames that do not fill a group.
uint32_t ConvMixPairs_sse2(const ConvMixPlan& plan, const float* src, float* dst, uint32_t frames);
uint32_t ConvMixQuads_avx(const ConvMixPlan& plan, const float* src, float* dst, uint32_t frames);
uint32_t ConvMixOcts_avx512(const ConvMixPlan& plan, const float* src, float* dst, uint32_t frames);
