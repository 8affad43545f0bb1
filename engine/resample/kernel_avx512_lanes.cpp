// The avx512 kernel: the AVX kernel's passes (kernel_avx.cpp) with lane runs of sixteen lanes. A
// register holds eight outputs of each of two channels side by side, or sixteen outputs of one
// channel, every lane with exactly the sse kernel's sums (kernel.h), so the same bits; a channel
// left over beside pairs goes eight lanes at a time, with the same blocks as the pairs. A run's
// rows of windows are laid out in halves of eight lanes: half u holds the windows of eight
// outputs a block apart of one channel, from slot Slot(u) of the run on (see LaneRows). Runs of
// fewer blocks follow the longest ones over what they leave. 64-bit code: it needs the 32 vector
// registers (the 32-bit build runs the AVX kernel). Built with -mavx512f.
#include <immintrin.h>

#include <algorithm>
#include <cstdint>

#include "engine/resample/kernel.h"
#include "engine/resample/kernel_avx_ops.h"
#include "engine/resample/kernel_avx_plan.h"
#include "engine/resample/kernel_lane_shape.h"
#include "engine/resample/kernel_loop.h"

namespace {

// The register of a lane kind, by its width in floats.
template <int kWidth>
struct Reg;

template <>
struct Reg<8> {
  using V = __m256;
  static V Zero() { return _mm256_setzero_ps(); }
  static V Broadcast(const float* p) { return _mm256_broadcast_ss(p); }
  static V Load(const float* p) { return _mm256_load_ps(p); }
  static void Store(float* p, V v) { _mm256_store_ps(p, v); }
  static V Add(V a, V b) { return _mm256_add_ps(a, b); }
  static V Mul(V a, V b) { return _mm256_mul_ps(a, b); }
};

template <>
struct Reg<16> {
  using V = __m512;
  static V Zero() { return _mm512_setzero_ps(); }
  static V Broadcast(const float* p) { return _mm512_set1_ps(*p); }
  static V Load(const float* p) { return _mm512_load_ps(p); }
  static void Store(float* p, V v) { _mm512_store_ps(p, v); }
  static V Add(V a, V b) { return _mm512_add_ps(a, b); }
  static V Mul(V a, V b) { return _mm512_mul_ps(a, b); }
};

// A lane run of kChannels channels (side by side in each register) in registers of kWidth floats,
// kGroups registers a row of windows, kSums lane sums of each kept as chains in a pass. Half u of
// a row belongs to channel u % kChannels and holds slots Slot(u) .. Slot(u) + 7: the windows of
// outputs (Slot(u) + k) B + j of the run in pass j.
template <int kWidth, int kChannelsOfRun, int kGroupsOfRow>
struct Lanes {
  using R = Reg<kWidth>;
  static constexpr int kChannels = kChannelsOfRun;
  static constexpr int kGroups = kGroupsOfRow;
  static constexpr int kSums = 4;  // lane sums m, m + 4, m + 1 and m + 5 in a sweep
  static constexpr int64_t kRow = int64_t{kWidth} * kGroups;
  static constexpr int kHalves = static_cast<int>(kRow / 8);
  static constexpr int64_t kSpan = kRow / kChannels;  // blocks of outputs per channel in a run
  static constexpr int Channel(int u) { return u % kChannels; }
  static constexpr int64_t Slot(int u) { return 8 * (u / kChannels); }
  static_assert(kGroups * kSums <= 16, "the chains, coefficients and finished sums fit the registers");
};

template <int kGroups>
using PairLanes = Lanes<16, 2, kGroups>;  // eight outputs of each channel of a pair a register
template <int kGroups>
using OddLanes = Lanes<8, 1, kGroups>;  // the channel beside pairs: the pairs' blocks
template <int kGroups>
using SingleLanes = Lanes<16, 1, kGroups>;  // a lone channel
static_assert(PairLanes<3>::kSpan == OddLanes<3>::kSpan, "a channel beside pairs runs their blocks");

// The rows of a lane run of blocks of `block` outputs whose first window starts at `pos`: row t,
// half u, lane k holds sample pos + t + (Slot(u) + k) D of channel c + Channel(u), for t < rows,
// D = block * M / L being how far the windows of outputs a block apart lie; 0 for the slots from
// `slots` on, whose windows may lie past the input (a run of fewer slots than the kind has).
template <class Kind>
void LaneRows(const ConvResampleJob* job, int32_t c, int64_t pos, int64_t block, int64_t rows, int64_t slots,
              float* z) {
  const int64_t D = block / job->L * job->M;
  const float* h[Kind::kHalves];
  for (int u = 0; u < Kind::kHalves; ++u) h[u] = job->hist[c + Kind::Channel(u)] + pos + Kind::Slot(u) * D;
  int64_t t = 0;
  for (; t + 8 <= rows; t += 8) {  // eight whole rows at a time, while they stay in the cache
    for (int u = 0; u < Kind::kHalves; ++u) {
      __m256 v[8];
      if (Kind::Slot(u) + 8 <= slots) {
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) v[k] = _mm256_loadu_ps(h[u] + t + k * D);
      } else {
        for (int k = 0; k < 8; ++k) v[k] = Kind::Slot(u) + k < slots ? _mm256_loadu_ps(h[u] + t + k * D) : _mm256_setzero_ps();
      }
      Transpose8x8(v);
#pragma GCC unroll 8
      for (int l = 0; l < 8; ++l) _mm256_store_ps(z + (t + l) * Kind::kRow + 8 * u, v[l]);
    }
  }
  for (; t < rows; ++t) {
    for (int u = 0; u < Kind::kHalves; ++u) {
      for (int k = 0; k < 8; ++k) z[t * Kind::kRow + 8 * u + k] = Kind::Slot(u) + k < slots ? h[u][t + k * D] : 0.0f;
    }
  }
}

// The sums of every register of the pass on row r whose windows begin at row z: for m = 0 and 2,
// lane sums m, m + 1, m + 4 and m + 5 of every register, then as the sse kernel finishes.
template <class Kind>
[[gnu::always_inline]] inline void LanePass(const float* r, const float* z, int32_t taps,
                                            typename Kind::R::V sums[Kind::kGroups]) {
  using R = typename Kind::R;
  using V = typename R::V;
  constexpr int kGroups = Kind::kGroups, kLow = Kind::kSums / 2, kWidth = static_cast<int>(Kind::kRow / kGroups);
  constexpr int64_t kRow = Kind::kRow;
  const int32_t whole = taps & ~7;
  V a[4][kGroups];
#pragma GCC unroll 4
  for (int m = 0; m < 4; m += kLow) {
    V lo[kLow][kGroups], hi[kLow][kGroups];
#pragma GCC unroll 2
    for (int i = 0; i < kLow; ++i) {
#pragma GCC unroll 8
      for (int g = 0; g < kGroups; ++g) lo[i][g] = hi[i][g] = R::Zero();
    }
    const float* x = z + m * kRow;
    for (int32_t j = 0; j < whole; j += 8, x += 8 * kRow) {
#pragma GCC unroll 2
      for (int i = 0; i < kLow; ++i) {
        const V k0 = R::Broadcast(r + j + m + i), k1 = R::Broadcast(r + j + m + i + 4);
#pragma GCC unroll 8
        for (int g = 0; g < kGroups; ++g) {
          lo[i][g] = R::Add(lo[i][g], R::Mul(k0, R::Load(x + i * kRow + kWidth * g)));
          hi[i][g] = R::Add(hi[i][g], R::Mul(k1, R::Load(x + (i + 4) * kRow + kWidth * g)));
        }
      }
    }
#pragma GCC unroll 2
    for (int i = 0; i < kLow; ++i) {
#pragma GCC unroll 8
      for (int g = 0; g < kGroups; ++g) a[m + i][g] = R::Add(lo[i][g], hi[i][g]);
    }
  }
#pragma GCC unroll 8
  for (int g = 0; g < kGroups; ++g) sums[g] = R::Add(R::Add(a[0][g], a[2][g]), R::Add(a[1][g], a[3][g]));
  for (int32_t j = whole; j < taps; ++j) {
    const V k = R::Broadcast(r + j);
#pragma GCC unroll 8
    for (int g = 0; g < kGroups; ++g) sums[g] = R::Add(sums[g], R::Mul(k, R::Load(z + j * kRow + kWidth * g)));
  }
}

// The sums of a pass, row-laid (half u lane k at v[8u + k]), to outputs at + (Slot(u) + k) block
// of channel c + Channel(u); a pair whose outputs are interleaved gets one 2-float store an output.
template <class Kind>
inline void StoreRow(const ConvResampleJob* job, int32_t c, int64_t at, int64_t block, const float* v) {
  const int64_t step = block * job->outStep;
  if (Kind::kChannels == 2 && &Out(job, c + 1, at) == &Out(job, c, at) + 1) {
    for (int u = 0; u < Kind::kHalves; u += 2) {
      float* o = &Out(job, c, at + Kind::Slot(u) * block);
      const __m256 lo = _mm256_load_ps(v + 8 * u), hi = _mm256_load_ps(v + 8 * u + 8);
      const __m256 even = _mm256_unpacklo_ps(lo, hi), odd = _mm256_unpackhi_ps(lo, hi);
      const __m128 q[4] = {_mm256_castps256_ps128(even), _mm256_castps256_ps128(odd),
                           _mm256_extractf128_ps(even, 1), _mm256_extractf128_ps(odd, 1)};
#pragma GCC unroll 4
      for (int p = 0; p < 4; ++p) {
        _mm_storel_pi(reinterpret_cast<__m64*>(o + 2 * p * step), q[p]);
        _mm_storeh_pi(reinterpret_cast<__m64*>(o + (2 * p + 1) * step), q[p]);
      }
    }
    return;
  }
  for (int u = 0; u < Kind::kHalves; ++u) {
    float* o = &Out(job, c + Kind::Channel(u), at + Kind::Slot(u) * block);
    for (int k = 0; k < 8; ++k) o[k * step] = v[8 * u + k];
  }
}

// The same for the first `slots` slots alone (one channel).
template <class Kind>
inline void StoreSlots(const ConvResampleJob* job, int32_t c, int64_t at, int64_t block, int64_t slots,
                       const float* v) {
  static_assert(Kind::kChannels == 1, "one channel");
  float* o = &Out(job, c, at);
  const int64_t step = block * job->outStep;
  for (int64_t k = 0; k < slots; ++k) o[k * step] = v[k];
}

// The lane runs of channels c .. c + kChannels - 1 from cursor a and output i while whole ones
// are left before output `end`; returns the output after the last one written. With `slots`
// below the kind's span (one channel), one run of that many slots: its other lanes are computed
// from zeros and dropped.
template <class Kind>
[[gnu::noinline]] int64_t ChannelLaneRuns(const ConvResampleJob* job, int32_t c, KernelCursor a, int64_t i,
                                           int64_t end, const LaneShape& shape, int64_t slots = Kind::kSpan) {
  using R = typename Kind::R;
  constexpr int kWidth = static_cast<int>(Kind::kRow / Kind::kGroups);
  const bool partial = slots < Kind::kSpan;
  const int64_t block = shape.block, perRun = slots * block;
  const bool upsampling = CopiesPhaseZero(job);
  float* const z = job->scratch;
  alignas(64) float v[Kind::kRow];
  for (; i + perRun <= end; i += perRun, a.Skip(perRun)) {  // the phase comes back
    LaneRows<Kind>(job, c, a.pos, block, shape.rows, slots, z);
    KernelCursor b = a;
    for (int64_t j = 0; j < block; ++j, b.Advance()) {
      const float* x = z + (b.pos - a.pos) * Kind::kRow;
      typename R::V s[Kind::kGroups];
      LanePass<Kind>(Row(job, b), x, job->taps, s);
      if (upsampling && b.phase == 0) {  // the input sample itself
#pragma GCC unroll 8
        for (int g = 0; g < Kind::kGroups; ++g) s[g] = R::Load(x + PhaseZeroTap(job) * Kind::kRow + kWidth * g);
      }
#pragma GCC unroll 8
      for (int g = 0; g < Kind::kGroups; ++g) R::Store(v + kWidth * g, s[g]);
      if constexpr (Kind::kChannels == 1) {
        if (partial) {
          StoreSlots<Kind>(job, c, i + j, block, slots, v);
          continue;
        }
      }
      StoreRow<Kind>(job, c, i + j, block, v);
    }
    if (partial) return i + perRun;
  }
  return i;
}

// Runs of Kind over every pair of channels from output i on, and of Odd (the same blocks) over
// an odd channel after them; returns the output after the last run (i where none fits).
template <class Kind, class Odd>
int64_t RunsOf(const ConvResampleJob* job, int64_t i) {
  static_assert(Kind::kSpan == Odd::kSpan, "the same blocks for every channel");
  if (!PassFitsCache<Kind>(job)) return i;
  KernelCursor a(job);
  a.Skip(i);
  const LaneShape shape = ShapeLanes<Kind>(job, a, job->frames - i);
  if (shape.block == 0) return i;
  int64_t end = i;
  int32_t c = 0;
  for (; c + Kind::kChannels <= job->channels; c += Kind::kChannels) {
    end = ChannelLaneRuns<Kind>(job, c, a, i, job->frames, shape);
  }
  if (c < job->channels) end = ChannelLaneRuns<Odd>(job, c, a, i, job->frames, shape);
  return end;
}

// A lone channel whose call holds fewer blocks of L outputs than a run of three registers: one
// run of blocks of L, of as many slots as there are whole blocks, in the fewest registers of
// sixteen lanes that hold them where those lanes are three quarters used or more; returns the
// output after it (0 where there is none).
template <int kGroups>
int64_t PartialRun(const ConvResampleJob* job, int64_t slots) {
  using Kind = SingleLanes<kGroups>;
  if (!PassFitsCache<Kind>(job) || 4 * slots < 3 * Kind::kSpan) return 0;
  const KernelCursor a(job);
  const int64_t L = job->L, taps = job->taps;
  const int64_t rows = a.PosAfter(L - 1) - a.pos + taps;
  const int64_t roomRows = 16 * int64_t{job->scratchStride} / Kind::kRow;
  if (!job->scratch || rows >= roomRows || kAvxLaneRowCost * rows > L * taps) return 0;
  return ChannelLaneRuns<Kind>(job, 0, a, 0, job->frames, LaneShape{L, rows}, slots);
}

int64_t PartialRuns(const ConvResampleJob* job) {
  const int64_t slots = job->frames / job->L;
  if (slots <= 16) return PartialRun<1>(job, slots);
  if (slots <= 32) return PartialRun<2>(job, slots);
  return PartialRun<3>(job, slots);
}

// Channel pairs (with an odd channel beside them) in runs of three registers of blocks, then of
// two and one over what those leave; a lone channel in runs of sixteen lanes from three
// registers down, and of eight lanes where that takes more, or where the call holds less than a
// run of three registers, in one run of the slots that it holds. All or nothing per run length:
// every channel goes the same way.
int64_t LaneRuns16(const ConvResampleJob* job) {
  int64_t i = 0;
  if (job->channels >= 2) {
    if (!PassFitsCache<PairLanes<3>>(job)) return 0;  // as the AVX kernel decides
    i = RunsOf<PairLanes<3>, OddLanes<3>>(job, i);
    i = RunsOf<PairLanes<2>, OddLanes<2>>(job, i);
    return RunsOf<PairLanes<1>, OddLanes<1>>(job, i);
  }
  if (job->frames / job->L < SingleLanes<3>::kSpan) {
    if (const int64_t done = PartialRuns(job)) return done;
  }
  i = RunsOf<SingleLanes<3>, SingleLanes<3>>(job, i);
  i = RunsOf<SingleLanes<2>, SingleLanes<2>>(job, i);
  i = RunsOf<OddLanes<3>, OddLanes<3>>(job, i);
  return RunsOf<SingleLanes<1>, SingleLanes<1>>(job, i);
}

int64_t NoLaneRuns(const ConvResampleJob*) { return 0; }

}  // namespace

void ConvResampleKernel_avx512(const ConvResampleJob* job) {
  ConvResampleKernelWithLanes(job, sizeof(void*) == 8 ? LaneRuns16 : NoLaneRuns);
}
