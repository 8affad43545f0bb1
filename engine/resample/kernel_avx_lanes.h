// The AVX kernel's lane passes (64-bit code): eight outputs of one channel in the eight lanes of
// a register, so that a dot product needs no lane sums across a register. Outputs a block of B
// apart, B a multiple of L, share their row, and their windows start B M / L apart; lane k of a
// group holds output at + k B, and the eight windows are read side by side from rows made for
// them (LaneRows). Each lane does exactly the sse kernel's steps: lane sums m and m + 4 over the
// blocks of 8 taps as two sums of their own, a_m = low + high, (a0 + a2) + (a1 + a3), then the
// last taps one at a time. Included only by kernel_avx_wide.cpp, built with -mavx (see
// kernel_loop.h).
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <cstdint>

#include "engine/resample/kernel.h"
#include "engine/resample/kernel_avx_ops.h"
#include "engine/resample/kernel_loop.h"

namespace {

// A lane run is 8 * kLaneBlocks blocks of B outputs (LaneShape), channels c and c+1: in group
// g = ch * kLaneBlocks + q, lane k is output q * 8B + k * B + j of the run in pass j, channel
// c + ch.
template <int kLaneBlocks>
struct Lanes {
  static constexpr int kGroups = 2 * kLaneBlocks;  // two lane sums per group: 12 or 8 chains
  static constexpr int64_t kRow = 8 * kGroups;     // floats per row
};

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

// The rows of a lane run of blocks of `block` outputs whose first window starts at `pos`: row t,
// lane 8g + k, holds sample pos + t + (8q + k) D of channel c + ch (g = ch * kLaneBlocks + q),
// for t < rows, D = block * M / L being how far the windows of outputs a block apart lie.
template <int kLaneBlocks>
void LaneRows(const ConvResampleJob* job, int32_t c, int64_t pos, int64_t block, int64_t rows, float* z) {
  const int64_t D = block / job->L * job->M;
  constexpr int kLaneGroups = Lanes<kLaneBlocks>::kGroups;
  constexpr int64_t kLaneRow = Lanes<kLaneBlocks>::kRow;
  const float* h[kLaneGroups];
  for (int g = 0; g < kLaneGroups; ++g) {
    h[g] = job->hist[c + g / kLaneBlocks] + pos + 8 * (g % kLaneBlocks) * D;
  }
  int64_t t = 0;
  for (; t + 8 <= rows; t += 8) {  // eight whole rows at a time, while they stay in the cache
    for (int g = 0; g < kLaneGroups; ++g) {
      __m256 v[8];
#pragma GCC unroll 8
      for (int k = 0; k < 8; ++k) v[k] = _mm256_loadu_ps(h[g] + t + k * D);
      Transpose8x8(v);
#pragma GCC unroll 8
      for (int l = 0; l < 8; ++l) _mm256_store_ps(z + (t + l) * kLaneRow + 8 * g, v[l]);
    }
  }
  for (; t < rows; ++t) {
    for (int g = 0; g < kLaneGroups; ++g) {
      for (int k = 0; k < 8; ++k) z[t * kLaneRow + 8 * g + k] = h[g][t + k * D];
    }
  }
}

// The sums of every group of the pass on row r whose windows begin at row z: lane sums m and
// m + 4 of every group for each m in turn (two chains a group), then as the sse kernel finishes.
template <int kLaneBlocks>
[[gnu::always_inline]] inline void LanePass(const float* r, const float* z, int32_t taps,
                                            __m256 sums[2 * kLaneBlocks]) {
  constexpr int kLaneGroups = Lanes<kLaneBlocks>::kGroups;
  constexpr int64_t kLaneRow = Lanes<kLaneBlocks>::kRow;
  const int32_t whole = taps & ~7;
  __m256 a[4][kLaneGroups];
#pragma GCC unroll 4
  for (int m = 0; m < 4; ++m) {
    __m256 lo[kLaneGroups], hi[kLaneGroups];
#pragma GCC unroll 8
    for (int g = 0; g < kLaneGroups; ++g) lo[g] = hi[g] = _mm256_setzero_ps();
    const float* x = z + m * kLaneRow;
    for (int32_t j = 0; j < whole; j += 8, x += 8 * kLaneRow) {
      const __m256 k0 = _mm256_broadcast_ss(r + j + m), k1 = _mm256_broadcast_ss(r + j + m + 4);
#pragma GCC unroll 8
      for (int g = 0; g < kLaneGroups; ++g) {
        lo[g] = _mm256_add_ps(lo[g], _mm256_mul_ps(k0, _mm256_load_ps(x + 8 * g)));
        hi[g] = _mm256_add_ps(hi[g], _mm256_mul_ps(k1, _mm256_load_ps(x + 4 * kLaneRow + 8 * g)));
      }
    }
#pragma GCC unroll 8
    for (int g = 0; g < kLaneGroups; ++g) a[m][g] = _mm256_add_ps(lo[g], hi[g]);
  }
#pragma GCC unroll 8
  for (int g = 0; g < kLaneGroups; ++g) {
    sums[g] = _mm256_add_ps(_mm256_add_ps(a[0][g], a[2][g]), _mm256_add_ps(a[1][g], a[3][g]));
  }
  for (int32_t j = whole; j < taps; ++j) {
    const __m256 k = _mm256_broadcast_ss(r + j);
#pragma GCC unroll 8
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

// Lane k of s0 and s1 to output at + k * block of channels c and c+1.
inline void StoreLanes(const ConvResampleJob* job, int32_t c, int64_t at, int64_t block, __m256 s0, __m256 s1) {
  float* o0 = &Out(job, c, at);
  float* o1 = &Out(job, c + 1, at);
  const int64_t step = block * job->outStep;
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

// The block length of the lane runs from cursor a, and the rows of one: outputs a block apart
// share their row, so it is a multiple of L; as long as whole runs fit the call and their rows the
// scratch (fewer rows per output). No block where there is none, or where the rows would cost too
// much against the passes (more than taps / 16 row samples an output). Channels go in pairs: an
// odd count has none.
struct LaneShape {
  int64_t block, rows;
};

template <int kLaneBlocks>
LaneShape ShapeLanes(const ConvResampleJob* job, const KernelCursor& a) {
  constexpr int64_t kLaneRow = Lanes<kLaneBlocks>::kRow;
  const int64_t L = job->L, M = job->M, taps = job->taps;
  const int64_t roomRows = 16 * int64_t{job->scratchStride} / kLaneRow;
  if (!job->scratch || job->channels % 2 != 0 || roomRows <= taps + 1) return {0, 0};
  // Rows of a block of B outputs: at most (B - 1) M / L + 1 + taps.
  const int64_t fits = std::min<int64_t>(job->frames / (8 * kLaneBlocks), (roomRows - taps - 1) * L / M + 1);
  const int64_t block = fits / L * L;
  if (block == 0) return {0, 0};
  const int64_t rows = a.PosAfter(block - 1) - a.pos + taps;
  return 16 * rows <= block * taps ? LaneShape{block, rows} : LaneShape{0, 0};
}

// Lane runs from cursor a and output 0 while whole ones are left, channel pair by channel pair;
// returns the outputs written and moves a past them.
template <int kLaneBlocks>
[[gnu::noinline]] int64_t LaneRuns(const ConvResampleJob* job, KernelCursor* a) {
  constexpr int kLaneGroups = Lanes<kLaneBlocks>::kGroups;
  constexpr int64_t kLaneRow = Lanes<kLaneBlocks>::kRow;
  const LaneShape shape = ShapeLanes<kLaneBlocks>(job, *a);
  const int64_t block = shape.block, rows = shape.rows, perRun = 8 * kLaneBlocks * block;
  if (block == 0) return 0;
  const bool upsampling = job->M <= job->L;
  float* const z = job->scratch;
  int64_t i = 0;
  for (; i + perRun <= job->frames; i += perRun) {
    for (int32_t c = 0; c < job->channels; c += 2) {
      LaneRows<kLaneBlocks>(job, c, a->pos, block, rows, z);
      KernelCursor b = *a;
      for (int64_t j = 0; j < block; ++j, b.Advance()) {
        const float* x = z + (b.pos - a->pos) * kLaneRow;
        __m256 s[kLaneGroups];
        LanePass<kLaneBlocks>(Row(job, b), x, job->taps, s);
        if (upsampling && b.phase == 0) {  // the input sample itself
#pragma GCC unroll 8
          for (int g = 0; g < kLaneGroups; ++g) s[g] = _mm256_load_ps(x + (job->K - 1) * kLaneRow + 8 * g);
        }
#pragma GCC unroll 3
        for (int q = 0; q < kLaneBlocks; ++q) {
          StoreLanes(job, c, i + j + q * 8 * block, block, s[q], s[kLaneBlocks + q]);
        }
      }
    }
    a->Skip(perRun);  // whole blocks on: the phase is back
  }
  return i;
}

// A pass reads `taps` rows, and the next pass nearly the same: they are to stay in the first-level
// cache (32 KB, with room for the coefficients and the outputs).
template <int kLaneBlocks>
bool PassFitsCache(int32_t taps) {
  constexpr int64_t kRoom = 29 * 1024;
  return taps * Lanes<kLaneBlocks>::kRow * int64_t{sizeof(float)} <= kRoom;
}

// Lane runs of three groups of eight lanes per channel where a pass's rows fit the cache, else of
// two; none where not even those do.
int64_t LaneRuns(const ConvResampleJob* job, KernelCursor* a) {
  if (PassFitsCache<3>(job->taps)) return LaneRuns<3>(job, a);
  if (PassFitsCache<2>(job->taps)) return LaneRuns<2>(job, a);
  return 0;
}

}  // namespace
