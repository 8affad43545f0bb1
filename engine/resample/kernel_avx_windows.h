// Where the AVX kernel's 64-bit passes read their windows: the aligned copies of the input in the
// scratch, or the histories in place. Included only by kernel_avx_wide.cpp, built with -mavx (see
// kernel_loop.h).
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <cstdint>

#include "engine/resample/kernel_avx_chains.h"
#include "engine/resample/kernel_loop.h"

namespace {

// Where the windows of channels c and c+1 are read. A vector load costs about twice as much when
// it does not start on a 32-byte boundary, so with scratch each stretch of input is first copied
// eight times, copy s from the s-th sample on at a boundary, and a window starting d samples into
// the stretch is read from copy d mod 8. Window start `pos` of channel ch is at
// a[ch] + (d & 7) * (stride - 1) + d with d = pos - base, copies `stride` floats apart; where
// only one copy is made, and in place (the histories), stride 1.
struct Spacing;
struct Windows {
  const float* a[2];
  int64_t base;
  int64_t stride;
  bool inPlace;
  const Spacing* spacing = nullptr;  // for passes over outputs M apart
};

// Where the windows of outputs k = 0 .. 5 of a pass, their starts M apart, lie from the copies'
// block the first starts in, by where in the block it starts: a[0] + (d & ~7) + at[d & 7][k].
struct Spacing {
  int64_t at[8][6];
};

// The table for copies `stride` floats apart.
void SetSpacing(Spacing* s, int64_t stride, int64_t M) {
  for (int64_t r = 0; r < 8; ++r) {
    for (int64_t k = 0; k < 6; ++k) s->at[r][k] = r + k * M + ((r + k * M) & 7) * (stride - 1);
  }
}

// The window of channel c at window start `pos` + k * M.
inline const float* SpacedWindow(const Windows& w, int64_t pos, int k) {
  const int64_t d = pos - w.base;
  return w.a[0] + (d & ~int64_t{7}) + w.spacing->at[d & 7][k];
}

// The window of channel c at window start `pos`.
inline const float* WindowAt(const Windows& w, int64_t pos) {
  const int64_t d = pos - w.base;
  return w.a[0] + (d & 7) * (w.stride - 1) + d;
}

// The windows of output k (chains 2k and 2k+1) at window start `pos`.
inline void SetWindows(OctJob* o, const Windows& w, int k, int64_t pos) {
  o->x[2 * k] = WindowAt(w, pos);
  o->x[2 * k + 1] = w.a[1] + (o->x[2 * k] - w.a[0]);
}

Windows InPlace(const ConvResampleJob* job, int32_t c) {
  return {{job->hist[c], job->hist[c + 1]}, 0, 1, true};
}

// n floats from `from` to `to`, 32-byte aligned.
void CopyStretch(const float* from, float* to, int64_t n) {
  int64_t q = 0;
  for (; q + 8 <= n; q += 8) _mm256_store_ps(to + q, _mm256_loadu_ps(from + q));
  for (; q < n; ++q) to[q] = from[q];
}

// Copies s in `residues` (bit s) of history[c + ch][base + s .. base + span) for both channels.
// Copy s of channel ch starts in area 8 * ch + s of job->scratchStride floats, s cache lines
// in where the area has room: windows of one pass that start at the same place in different
// copies would otherwise all fall in the same first-level cache sets.
Windows Copies(const ConvResampleJob* job, int32_t c, int64_t base, int64_t span, uint32_t residues) {
  constexpr int64_t kLine = 16;  // floats
  const int64_t area = job->scratchStride;
  const int64_t step = area + (job->scratchSpan + 7 * kLine <= area ? kLine : 0);
  for (int ch = 0; ch < 2; ++ch) {
    for (int r = 0; r < 8; ++r) {
      if (residues >> r & 1) CopyStretch(job->hist[c + ch] + base + r, job->scratch + 8 * ch * area + r * step, span - r);
    }
  }
  return {{job->scratch, job->scratch + 8 * area}, base, step, false};
}

// Copy r alone, at the start of areas 0 and 8: the windows whose start is r modulo 8 from base.
Windows OneCopy(const ConvResampleJob* job, int32_t c, int64_t base, int64_t span, int r) {
  const int64_t area = job->scratchStride;
  for (int ch = 0; ch < 2; ++ch) CopyStretch(job->hist[c + ch] + base + r, job->scratch + 8 * ch * area, span - r);
  return {{job->scratch - r, job->scratch + 8 * area - r}, base, 1, false};
}

// The window starts modulo 8, from a, of the next `outputs` outputs, as bits. After 8L outputs the
// window start has moved on by 8M and the phase is back: the residues repeat.
uint32_t Residues(const ConvResampleJob* job, KernelCursor a, int64_t outputs) {
  const int64_t base = a.pos, period = 8 * int64_t{job->L};
  uint32_t bits = 0;
  for (int64_t n = 0; n < std::min(outputs, period) && bits != 0xFF; ++n, a.Advance()) {
    bits |= 1u << ((a.pos - base) & 7);
  }
  return bits;
}

}  // namespace
