// The shape of a lane run (kernel_avx_lanes.cpp, kernel_avx512_lanes.cpp): how long its blocks
// are and how many rows of windows it reads, and whether its passes' rows stay in the cache. A
// lane kind names kRow (floats per row of windows) and kSpan (blocks of outputs per channel in a
// run). Integer code only; internal linkage (see kernel_loop.h).
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/resample/kernel_avx_plan.h"
#include "engine/resample/kernel_loop.h"

namespace {

// The block length of the lane runs from cursor a over `frames` outputs, and the rows of one:
// outputs a block apart share their row, so it is a multiple of L; as long as whole runs fit the
// outputs and their rows the scratch (fewer rows per output). No block where there is none, or
// where the rows would cost too much against the passes (more than taps / kAvxLaneRowCost row
// samples an output).
// `perOutput` floats of the scratch go to each output of a block beside the rows (the sums that
// chunked passes keep, kernel_avx512_lanes.cpp); `chunk` is theirs to fill.
struct LaneShape {
  int64_t block, rows;
  int32_t chunk = 0;  // taps a pass takes at once, a multiple of 8; 0: all of them
};

template <class Kind>
LaneShape ShapeLanes(const ConvResampleJob* job, const KernelCursor& a, int64_t frames, int64_t perOutput = 0) {
  const int64_t L = job->L, M = job->M, taps = job->taps;
  const int64_t room = 16 * int64_t{job->scratchStride}, roomRows = room / Kind::kRow;
  if (!job->scratch || roomRows <= taps + 1) return {0, 0};
  // Rows of a block of B outputs: at most (B - 1) M / L + 1 + taps; with perOutput, B of those too.
  const int64_t byRoom = perOutput == 0 ? (roomRows - taps - 1) * L / M + 1
                                        : (room - (taps + 1) * Kind::kRow) * L / (M * Kind::kRow + perOutput * L);
  const int64_t fits = std::min<int64_t>(frames / Kind::kSpan, byRoom);
  const int64_t block = fits / L * L;
  if (block == 0) return {0, 0};
  const int64_t rows = a.PosAfter(block - 1) - a.pos + taps;
  return kAvxLaneRowCost * rows <= block * taps ? LaneShape{block, rows} : LaneShape{0, 0};
}

// A pass reads `taps` rows, and the next pass nearly the same: they are to stay in the first-level
// data cache, with room left for the coefficients and the outputs.
template <class Kind>
bool PassFitsCache(const ConvResampleJob* job) {
  const int64_t cache = job->cacheBytes > 0 ? job->cacheBytes : kAvxAssumedL1Bytes;
  return job->taps * Kind::kRow * int64_t{sizeof(float)} <= cache - kAvxL1Reserve;
}

}  // namespace
