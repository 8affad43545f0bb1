// The AVX kernel's lane passes (64-bit code): eight outputs of one channel in the eight lanes of
// a register, so that a dot product needs no lane sums across a register. Outputs a block of B
// apart, B a multiple of L, share their row, and their windows start B M / L apart; lane k of a
// group holds output at + k B, and the eight windows are read side by side from rows made for
// them (LaneRows). Each lane does exactly the sse kernel's steps: lane sums m and m + 4 over the
// blocks of 8 taps as two sums of their own, a_m = low + high, (a0 + a2) + (a1 + a3), then the
// last taps one at a time. Where the registers leave room (a lone channel, and pairs of long
// filters one group a channel), passes go two at a time, each row of samples loaded feeding both.
// Built with -mavx.
#include <immintrin.h>

#include <algorithm>
#include <cstdint>

#include "engine/resample/kernel.h"
#include "engine/resample/kernel_avx_ops.h"
#include "engine/resample/kernel_avx_plan.h"
#include "engine/resample/kernel_lane_shape.h"
#include "engine/resample/kernel_loop.h"

namespace {

// A lane run is 8 * kBlocks blocks of B outputs (LaneShape) of kChannels channels from c on: in
// group g = ch * kBlocks + q, lane k is output q * 8B + k * B + j of the run in pass j, channel
// c + ch. A pass keeps kSums lane sums of every group as chains: twelve, for two channels of three
// groups (two sums each) and for one channel of three (four sums each); eight for two channels of
// one group.
template <int kChannelsOfRun, int kBlocksOfRun = kAvxLaneGroups>
struct Lanes {
  static constexpr int kChannels = kChannelsOfRun;
  static constexpr int kBlocks = kBlocksOfRun;
  static constexpr int64_t kSpan = 8 * kBlocks;  // blocks of outputs per channel in a run
  static constexpr int kGroups = kChannels * kBlocks;
  static constexpr int kSums = kGroups >= 4 ? 2 : 4;  // lane sums m, m + 4 (and m + 1, m + 5)
  // Passes two at a time (LanePassPair), kPairSums lane sums a sweep: where the sums leave room
  // for it (a lone channel's three groups, a one-group pair's two). Six groups would take one sum
  // a sweep, and the sweeps' edges and the sums kept between them then cost what the shared loads
  // save (measured: no faster).
  static constexpr bool kPairPasses = kGroups < 4;
  static constexpr int kPairSums = 2;
  static constexpr int64_t kRow = 8 * kGroups;         // floats per row
};
using PairLanes = Lanes<2>;
using SingleLanes = Lanes<1>;  // for a channel without a pair
// Pairs whose rows of three groups a channel would not stay in the cache (long filters): one group
// a channel, eight blocks a run.
using NarrowPairLanes = Lanes<2, 1>;

// The rows of a lane run of blocks of `block` outputs whose first window starts at `pos`: row t,
// lane 8g + k, holds sample pos + t + (8q + k) D of channel c + ch (g = ch * kBlocks + q), for
// t < rows, D = block * M / L being how far the windows of outputs a block apart lie.
template <class Kind>
void LaneRows(const ConvResampleJob* job, int32_t c, int64_t pos, int64_t block, int64_t rows, float* z) {
  const int64_t D = block / job->L * job->M;
  const float* h[Kind::kGroups];
  for (int g = 0; g < Kind::kGroups; ++g) {
    h[g] = job->hist[c + g / Kind::kBlocks] + pos + 8 * (g % Kind::kBlocks) * D;
  }
  int64_t t = 0;
  for (; t + 8 <= rows; t += 8) {  // eight whole rows at a time, while they stay in the cache
    for (int g = 0; g < Kind::kGroups; ++g) {
      __m256 v[8];
#pragma GCC unroll 8
      for (int k = 0; k < 8; ++k) v[k] = _mm256_loadu_ps(h[g] + t + k * D);
      Transpose8x8(v);
#pragma GCC unroll 8
      for (int l = 0; l < 8; ++l) _mm256_store_ps(z + (t + l) * Kind::kRow + 8 * g, v[l]);
    }
  }
  for (; t < rows; ++t) {
    for (int g = 0; g < Kind::kGroups; ++g) {
      for (int k = 0; k < 8; ++k) z[t * Kind::kRow + 8 * g + k] = h[g][t + k * D];
    }
  }
}

// The sums of every group of the pass on row r whose windows begin at row z: for m in turn, lane
// sums m and m + 4 (with kSums = 4 also m + 1 and m + 5) of every group, then as the sse kernel
// finishes.
template <class Kind>
[[gnu::always_inline]] inline void LanePass(const float* r, const float* z, int32_t taps,
                                            __m256 sums[Kind::kGroups]) {
  constexpr int kGroups = Kind::kGroups, kLow = Kind::kSums / 2;  // low sums a sweep: m .. m + kLow - 1
  constexpr int64_t kRow = Kind::kRow;
  const int32_t whole = taps & ~7;
  __m256 a[4][kGroups];
#pragma GCC unroll 4
  for (int m = 0; m < 4; m += kLow) {
    __m256 lo[kLow][kGroups], hi[kLow][kGroups];
#pragma GCC unroll 2
    for (int i = 0; i < kLow; ++i) {
#pragma GCC unroll 8
      for (int g = 0; g < kGroups; ++g) lo[i][g] = hi[i][g] = _mm256_setzero_ps();
    }
    const float* x = z + m * kRow;
    for (int32_t j = 0; j < whole; j += 8, x += 8 * kRow) {
#pragma GCC unroll 2
      for (int i = 0; i < kLow; ++i) {
        const __m256 k0 = _mm256_broadcast_ss(r + j + m + i), k1 = _mm256_broadcast_ss(r + j + m + i + 4);
#pragma GCC unroll 8
        for (int g = 0; g < kGroups; ++g) {
          lo[i][g] = _mm256_add_ps(lo[i][g], _mm256_mul_ps(k0, _mm256_load_ps(x + i * kRow + 8 * g)));
          hi[i][g] = _mm256_add_ps(hi[i][g], _mm256_mul_ps(k1, _mm256_load_ps(x + (i + 4) * kRow + 8 * g)));
        }
      }
    }
#pragma GCC unroll 2
    for (int i = 0; i < kLow; ++i) {
#pragma GCC unroll 8
      for (int g = 0; g < kGroups; ++g) a[m + i][g] = _mm256_add_ps(lo[i][g], hi[i][g]);
    }
  }
#pragma GCC unroll 8
  for (int g = 0; g < kGroups; ++g) {
    sums[g] = _mm256_add_ps(_mm256_add_ps(a[0][g], a[2][g]), _mm256_add_ps(a[1][g], a[3][g]));
  }
  for (int32_t j = whole; j < taps; ++j) {
    const __m256 k = _mm256_broadcast_ss(r + j);
#pragma GCC unroll 8
    for (int g = 0; g < kGroups; ++g) {
      sums[g] = _mm256_add_ps(sums[g], _mm256_mul_ps(k, _mm256_load_ps(z + j * kRow + 8 * g)));
    }
  }
}

// A register of samples in a register of its own: it feeds two multiplies, and left to itself the
// compiler folds the load into each of them, loading it twice.
inline __m256 Samples(const float* p) {
  __m256 v = _mm256_load_ps(p);
  __asm__("" : "+x"(v));
  return v;
}

// Two passes at once, A on row rA with windows from row z and B on row rB with windows d rows
// further (0 <= d <= 8): every row of samples loaded feeds both, so a load serves two products.
// Lane sum m of A (taps 8b + m) reads rows z + m + 8b; B's products on the same rows are those of
// its taps 8b + m - d, the lane sum (m - d) mod 8, each in order of its blocks: the rows of b = 0
// are A's alone where m < d, and the rows after A's last block are B's alone. kSums lane sums of
// each pass a sweep; the sums are then finished as the sse kernel does, each pass on its own.
template <class Kind, int kSums>
[[gnu::always_inline]] inline void LanePassPair(const float* rA, const float* rB, const float* z, int32_t d,
                                                int32_t taps, __m256 sumsA[Kind::kGroups],
                                                __m256 sumsB[Kind::kGroups]) {
  constexpr int kGroups = Kind::kGroups;
  constexpr int64_t kRow = Kind::kRow;
  const int32_t whole = taps & ~7;
  const float* const cB = rB - d;  // B's coefficient against A's tap
  __m256 sA[8][kGroups], sB[8][kGroups];
#pragma GCC unroll 8
  for (int m = 0; m < 8; m += kSums) {
    __m256 a[kSums][kGroups], b[kSums][kGroups];
#pragma GCC unroll 4
    for (int i = 0; i < kSums; ++i) {
#pragma GCC unroll 8
      for (int g = 0; g < kGroups; ++g) a[i][g] = b[i][g] = _mm256_setzero_ps();
    }
    const float* x = z + m * kRow;
    int32_t j = 0;
    if (m < d) {  // block 0: A's, and B's where its tap m + i - d is one
#pragma GCC unroll 4
      for (int i = 0; i < kSums; ++i) {
        const __m256 kA = _mm256_broadcast_ss(rA + m + i);
#pragma GCC unroll 8
        for (int g = 0; g < kGroups; ++g) a[i][g] = _mm256_add_ps(a[i][g], _mm256_mul_ps(kA, _mm256_load_ps(x + i * kRow + 8 * g)));
        if (m + i >= d) {
          const __m256 kB = _mm256_broadcast_ss(cB + m + i);
#pragma GCC unroll 8
          for (int g = 0; g < kGroups; ++g) b[i][g] = _mm256_add_ps(b[i][g], _mm256_mul_ps(kB, _mm256_load_ps(x + i * kRow + 8 * g)));
        }
      }
      j = 8;
      x += 8 * kRow;
    }
    for (; j < whole; j += 8, x += 8 * kRow) {
#pragma GCC unroll 4
      for (int i = 0; i < kSums; ++i) {
        const __m256 kA = _mm256_broadcast_ss(rA + j + m + i), kB = _mm256_broadcast_ss(cB + j + m + i);
#pragma GCC unroll 8
        for (int g = 0; g < kGroups; ++g) {
          const __m256 v = Samples(x + i * kRow + 8 * g);
          a[i][g] = _mm256_add_ps(a[i][g], _mm256_mul_ps(kA, v));
          b[i][g] = _mm256_add_ps(b[i][g], _mm256_mul_ps(kB, v));
        }
      }
    }
#pragma GCC unroll 4
    for (int i = 0; i < kSums; ++i) {  // after A's last block: B's last where m + i < d
      if (m + i < d) {
        const __m256 kB = _mm256_broadcast_ss(cB + whole + m + i);
#pragma GCC unroll 8
        for (int g = 0; g < kGroups; ++g) b[i][g] = _mm256_add_ps(b[i][g], _mm256_mul_ps(kB, _mm256_load_ps(x + i * kRow + 8 * g)));
      }
#pragma GCC unroll 8
      for (int g = 0; g < kGroups; ++g) {
        sA[m + i][g] = a[i][g];
        sB[(m + i - d) & 7][g] = b[i][g];
      }
    }
  }
#pragma GCC unroll 8
  for (int g = 0; g < kGroups; ++g) {
    sumsA[g] = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(sA[0][g], sA[4][g]), _mm256_add_ps(sA[2][g], sA[6][g])),
                             _mm256_add_ps(_mm256_add_ps(sA[1][g], sA[5][g]), _mm256_add_ps(sA[3][g], sA[7][g])));
    sumsB[g] = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(sB[0][g], sB[4][g]), _mm256_add_ps(sB[2][g], sB[6][g])),
                             _mm256_add_ps(_mm256_add_ps(sB[1][g], sB[5][g]), _mm256_add_ps(sB[3][g], sB[7][g])));
  }
  for (int32_t j = whole; j < taps; ++j) {
    const __m256 kA = _mm256_broadcast_ss(rA + j), kB = _mm256_broadcast_ss(rB + j);
#pragma GCC unroll 8
    for (int g = 0; g < kGroups; ++g) {
      sumsA[g] = _mm256_add_ps(sumsA[g], _mm256_mul_ps(kA, _mm256_load_ps(z + j * kRow + 8 * g)));
      sumsB[g] = _mm256_add_ps(sumsB[g], _mm256_mul_ps(kB, _mm256_load_ps(z + (j + d) * kRow + 8 * g)));
    }
  }
}

// Lanes 0, 1 of v to o[0], o[1]; lanes 2, 3 to o[step], o[step + 1].
inline void StorePairs(float* o, int64_t step, __m128 v) {
  _mm_storel_pi(reinterpret_cast<__m64*>(o), v);
  _mm_storeh_pi(reinterpret_cast<__m64*>(o + step), v);
}

// Lane k of s to output at + k * block of channel c.
inline void StoreLanes(const ConvResampleJob* job, int32_t c, int64_t at, int64_t block, __m256 s) {
  float* o = &Out(job, c, at);
  const int64_t step = block * job->outStep;
  alignas(32) float v[8];
  _mm256_store_ps(v, s);
  for (int k = 0; k < 8; ++k) o[k * step] = v[k];
}

// Lane k of s0 and s1 to output at + k * block of channels c and c+1.
inline void StoreLanes(const ConvResampleJob* job, int32_t c, int64_t at, int64_t block, __m256 s0, __m256 s1) {
  float* o0 = &Out(job, c, at);
  if (&Out(job, c + 1, at) != o0 + 1) {
    StoreLanes(job, c, at, block, s0);
    StoreLanes(job, c + 1, at, block, s1);
    return;
  }
  const int64_t step = block * job->outStep;  // interleaved: one 2-float store per output
  const __m256 lo = _mm256_unpacklo_ps(s0, s1), hi = _mm256_unpackhi_ps(s0, s1);
  StorePairs(o0, step, _mm256_castps256_ps128(lo));
  StorePairs(o0 + 2 * step, step, _mm256_castps256_ps128(hi));
  StorePairs(o0 + 4 * step, step, _mm256_extractf128_ps(lo, 1));
  StorePairs(o0 + 6 * step, step, _mm256_extractf128_ps(hi, 1));
}

// The lane runs of channels c .. c + kChannels - 1 from cursor a and output 0 while whole ones
// are left; returns the outputs written.
template <class Kind>
[[gnu::noinline]] int64_t ChannelLaneRuns(const ConvResampleJob* job, int32_t c, KernelCursor a,
                                           const LaneShape& shape) {
  const int64_t block = shape.block, perRun = 8 * Kind::kBlocks * block;
  const bool upsampling = CopiesPhaseZero(job);
  float* const z = job->scratch;
  int64_t i = 0;
  for (; i + perRun <= job->frames; i += perRun, a.Skip(perRun)) {  // the phase comes back
    LaneRows<Kind>(job, c, a.pos, block, shape.rows, z);
    KernelCursor b = a;
    // Pass j's sums to its outputs; at phase 0 when up-sampling, the input sample itself.
    const auto emit = [&](int64_t j, const KernelCursor& at, const float* x, __m256 s[Kind::kGroups])
                          __attribute__((always_inline)) {
      if (upsampling && at.phase == 0) {
#pragma GCC unroll 8
        for (int g = 0; g < Kind::kGroups; ++g) s[g] = _mm256_load_ps(x + PhaseZeroTap(job) * Kind::kRow + 8 * g);
      }
#pragma GCC unroll 3
      for (int q = 0; q < Kind::kBlocks; ++q) {
        if (Kind::kChannels == 2) {
          StoreLanes(job, c, i + j + q * 8 * block, block, s[q], s[Kind::kBlocks + q]);
        } else {
          StoreLanes(job, c, i + j + q * 8 * block, block, s[q]);
        }
      }
    };
    int64_t j = 0;
    for (; Kind::kPairPasses && j + 2 <= block; j += 2) {  // two passes at once where their windows lie close
      const KernelCursor first = b;
      b.Advance();
      const float* x = z + (first.pos - a.pos) * Kind::kRow;
      const int64_t d = b.pos - first.pos;
      __m256 s[Kind::kGroups], t[Kind::kGroups];
      if (d > 8) {
        LanePass<Kind>(Row(job, first), x, job->taps, s);
        emit(j, first, x, s);
        LanePass<Kind>(Row(job, b), x + d * Kind::kRow, job->taps, t);
      } else {
        LanePassPair<Kind, Kind::kPairSums>(Row(job, first), Row(job, b), x, static_cast<int32_t>(d), job->taps, s, t);
        emit(j, first, x, s);
      }
      emit(j + 1, b, x + d * Kind::kRow, t);
      b.Advance();
    }
    for (; j < block; ++j, b.Advance()) {
      const float* x = z + (b.pos - a.pos) * Kind::kRow;
      __m256 s[Kind::kGroups];
      LanePass<Kind>(Row(job, b), x, job->taps, s);
      emit(j, b, x, s);
    }
  }
  return i;
}

}  // namespace

// Channel pairs first and an odd channel last, all in runs of the same blocks; the pairs' rows
// decide whether a job with pairs runs lanes at all. Where three groups' rows would leave the
// cache, an even channel count runs its pairs one group a channel instead.
int64_t ConvAvxLaneRuns(const ConvResampleJob* job) {
  const KernelCursor a(job);
  if (job->channels >= 2 && !PassFitsCache<PairLanes>(job)) {
    // Long filters: pairs of channels one group each, where every channel has a pair.
    if (job->channels % 2 != 0 || !PassFitsCache<NarrowPairLanes>(job)) return 0;
    const LaneShape shape = ShapeLanes<NarrowPairLanes>(job, a, job->frames);
    if (shape.block == 0) return 0;
    int64_t done = 0;
    for (int32_t c = 0; c < job->channels; c += 2) done = ChannelLaneRuns<NarrowPairLanes>(job, c, a, shape);
    return done;
  }
  if (job->channels < 2 && !PassFitsCache<SingleLanes>(job)) return 0;
  const LaneShape shape = job->channels >= 2 ? ShapeLanes<PairLanes>(job, a, job->frames) : ShapeLanes<SingleLanes>(job, a, job->frames);
  if (shape.block == 0) return 0;
  int64_t done = 0;
  int32_t c = 0;
  for (; c + 2 <= job->channels; c += 2) done = ChannelLaneRuns<PairLanes>(job, c, a, shape);
  if (c < job->channels) done = ChannelLaneRuns<SingleLanes>(job, c, a, shape);
  return done;
}
