// The AVX kernel's lane passes (64-bit code): eight outputs of one channel in the eight lanes of
// a register, so that a dot product needs no lane sums across a register. Outputs L apart share
// their row and their windows start M apart; lane k of a group holds output at + k * L, and the
// eight windows are read side by side from rows made for them (LaneRows). Each lane does exactly
// the sse kernel's steps: lane sums m and m + 4 over the blocks of 8 taps as two sums of their
// own, a_m = low + high, (a0 + a2) + (a1 + a3), then the last taps one at a time. Included only
// by kernel_avx_wide.cpp, built with -mavx (see kernel_loop.h).
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "engine/resample/kernel.h"
#include "engine/resample/kernel_avx_ops.h"
#include "engine/resample/kernel_loop.h"

namespace {

// A lane run is 8 * kLaneBlocks blocks of L outputs, channels c and c+1: in group g = ch *
// kLaneBlocks + q, lane k is output q * 8L + k * L + j of the run in pass j, channel c + ch.
constexpr int kLaneBlocks = 3;
constexpr int kLaneGroups = 2 * kLaneBlocks;  // twelve chains: two lane sums per group
constexpr int64_t kLaneRow = 8 * kLaneGroups;  // floats per row

// v[k] element t becomes v[t] element k.
inline void Transpose8x8(__m256 v[8]) {
  __m256 t[8], u[8];
#pragma GCC unroll 4
  for (int k = 0; k < 8; k += 2) {
    t[k] = _mm256_unpacklo_ps(v[k], v[k + 1]);
    t[k + 1] = _mm256_unpackhi_ps(v[k], v[k + 1]);
  }
#pragma GCC unroll 2
  for (int k = 0; k < 8; k += 4) {
    u[k] = _mm256_shuffle_ps(t[k], t[k + 2], 0x44);
    u[k + 1] = _mm256_shuffle_ps(t[k], t[k + 2], 0xEE);
    u[k + 2] = _mm256_shuffle_ps(t[k + 1], t[k + 3], 0x44);
    u[k + 3] = _mm256_shuffle_ps(t[k + 1], t[k + 3], 0xEE);
  }
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    v[k] = _mm256_permute2f128_ps(u[k], u[k + 4], 0x20);
    v[k + 4] = _mm256_permute2f128_ps(u[k], u[k + 4], 0x31);
  }
}

// The rows of a lane run whose first window starts at `pos`: row t, lane 8g + k, holds sample
// pos + t + (8q + k) M of channel c + ch (g = ch * kLaneBlocks + q), for t < rows.
void LaneRows(const ConvResampleJob* job, int32_t c, int64_t pos, int64_t rows, float* z) {
  const int64_t M = job->M;
  const float* h[kLaneGroups];
  for (int g = 0; g < kLaneGroups; ++g) {
    h[g] = job->hist[c + g / kLaneBlocks] + pos + 8 * (g % kLaneBlocks) * M;
  }
  int64_t t = 0;
  for (; t + 8 <= rows; t += 8) {  // eight whole rows at a time, while they stay in the cache
    for (int g = 0; g < kLaneGroups; ++g) {
      __m256 v[8];
#pragma GCC unroll 8
      for (int k = 0; k < 8; ++k) v[k] = _mm256_loadu_ps(h[g] + t + k * M);
      Transpose8x8(v);
#pragma GCC unroll 8
      for (int l = 0; l < 8; ++l) _mm256_store_ps(z + (t + l) * kLaneRow + 8 * g, v[l]);
    }
  }
  for (; t < rows; ++t) {
    for (int g = 0; g < kLaneGroups; ++g) {
      for (int k = 0; k < 8; ++k) z[t * kLaneRow + 8 * g + k] = h[g][t + k * M];
    }
  }
}

// The sums of every group of the pass on row r whose windows begin at row z: lane sums m and
// m + 4 for each m in turn (twelve chains), then as the sse kernel finishes.
[[gnu::always_inline]] inline void LanePass(const float* r, const float* z, int32_t taps,
                                            __m256 sums[kLaneGroups]) {
  const int32_t whole = taps & ~7;
  __m256 a[4][kLaneGroups];
#pragma GCC unroll 4
  for (int m = 0; m < 4; ++m) {
    __m256 lo[kLaneGroups], hi[kLaneGroups];
#pragma GCC unroll 6
    for (int g = 0; g < kLaneGroups; ++g) lo[g] = hi[g] = _mm256_setzero_ps();
    const float* x = z + m * kLaneRow;
    for (int32_t j = 0; j < whole; j += 8, x += 8 * kLaneRow) {
      const __m256 k0 = _mm256_broadcast_ss(r + j + m), k1 = _mm256_broadcast_ss(r + j + m + 4);
#pragma GCC unroll 6
      for (int g = 0; g < kLaneGroups; ++g) {
        lo[g] = _mm256_add_ps(lo[g], _mm256_mul_ps(k0, _mm256_load_ps(x + 8 * g)));
        hi[g] = _mm256_add_ps(hi[g], _mm256_mul_ps(k1, _mm256_load_ps(x + 4 * kLaneRow + 8 * g)));
      }
    }
#pragma GCC unroll 6
    for (int g = 0; g < kLaneGroups; ++g) a[m][g] = _mm256_add_ps(lo[g], hi[g]);
  }
#pragma GCC unroll 6
  for (int g = 0; g < kLaneGroups; ++g) {
    sums[g] = _mm256_add_ps(_mm256_add_ps(a[0][g], a[2][g]), _mm256_add_ps(a[1][g], a[3][g]));
  }
  for (int32_t j = whole; j < taps; ++j) {
    const __m256 k = _mm256_broadcast_ss(r + j);
#pragma GCC unroll 6
    for (int g = 0; g < kLaneGroups; ++g) {
      sums[g] = _mm256_add_ps(sums[g], _mm256_mul_ps(k, _mm256_load_ps(z + j * kLaneRow + 8 * g)));
    }
  }
}

// Lanes 0, 1 of v to o[0], o[1]; lanes 2, 3 to o[step], o[step + 1].
inline void StorePairs(float* o, int64_t step, __m128 v) {
  _mm_storel_pi(reinterpret_cast<__m64*>(o), v);
  _mm_storeh_pi(reinterpret_cast<__m64*>(o + step), v);
}

// Lane k of s0 and s1 to output at + k * L of channels c and c+1.
inline void StoreLanes(const ConvResampleJob* job, int32_t c, int64_t at, __m256 s0, __m256 s1) {
  float* o0 = &Out(job, c, at);
  float* o1 = &Out(job, c + 1, at);
  const int64_t step = int64_t{job->L} * job->outStep;
  if (o1 == o0 + 1) {  // interleaved: one 2-float store per output
    const __m256 lo = _mm256_unpacklo_ps(s0, s1), hi = _mm256_unpackhi_ps(s0, s1);
    StorePairs(o0, step, _mm256_castps256_ps128(lo));
    StorePairs(o0 + 2 * step, step, _mm256_castps256_ps128(hi));
    StorePairs(o0 + 4 * step, step, _mm256_extractf128_ps(lo, 1));
    StorePairs(o0 + 6 * step, step, _mm256_extractf128_ps(hi, 1));
    return;
  }
  alignas(32) float v0[8], v1[8];
  _mm256_store_ps(v0, s0);
  _mm256_store_ps(v1, s1);
  for (int k = 0; k < 8; ++k) o0[k * step] = v0[k], o1[k * step] = v1[k];
}

// Lane runs from cursor a and output 0 while whole ones are left, channel pair by channel pair;
// returns the outputs written and moves a past them. None where the rows would not fit the
// scratch, or cost more to make than they save (few outputs per row: L small against M).
[[gnu::noinline]] int64_t LaneRuns(const ConvResampleJob* job, KernelCursor* a) {
  const int64_t L = job->L, M = job->M, taps = job->taps;
  if (!job->scratch || job->channels % 2 != 0) return 0;
  const int64_t perRun = 8 * kLaneBlocks * L;
  if (L < 8 || M + taps > 4 * L || job->frames < perRun) return 0;
  const int64_t rows = a->PosAfter(L - 1) - a->pos + taps;
  if (rows * kLaneRow > 16 * int64_t{job->scratchStride}) return 0;
  const bool upsampling = M <= L;
  float* const z = job->scratch;
  int64_t i = 0;
  for (; i + perRun <= job->frames; i += perRun) {
    for (int32_t c = 0; c < job->channels; c += 2) {
      LaneRows(job, c, a->pos, rows, z);
      KernelCursor b = *a;
      for (int64_t j = 0; j < L; ++j, b.Advance()) {
        const float* x = z + (b.pos - a->pos) * kLaneRow;
        __m256 s[kLaneGroups];
        LanePass(Row(job, b), x, job->taps, s);
        if (upsampling && b.phase == 0) {  // the input sample itself
#pragma GCC unroll 6
          for (int g = 0; g < kLaneGroups; ++g) s[g] = _mm256_load_ps(x + (job->K - 1) * kLaneRow + 8 * g);
        }
#pragma GCC unroll 3
        for (int q = 0; q < kLaneBlocks; ++q) StoreLanes(job, c, i + j + q * 8 * L, s[q], s[kLaneBlocks + q]);
      }
    }
    a->pos += 8 * kLaneBlocks * M;  // L outputs on, the phase is back
  }
  return i;
}

}  // namespace
