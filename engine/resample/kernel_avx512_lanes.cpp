// The avx512 kernel: the AVX kernel's passes (kernel_avx.cpp) with lane runs of sixteen lanes. A
// register holds eight outputs of each of two channels side by side, or sixteen outputs of one
// channel, every lane with exactly the sse kernel's sums (kernel.h), so the same bits; a channel
// left over beside pairs goes eight lanes at a time, with the same blocks as the pairs. A run's
// rows of windows are laid out in halves of eight lanes: half u holds the windows of eight
// outputs a block apart of one channel, from slot Slot(u) of the run on (see LaneRows). Runs of
// fewer blocks follow the longest ones over what they leave. 64-bit code: it needs the 32 vector
// registers (the 32-bit build runs the AVX kernel). Built with -mavx512f.
//
// How a run's passes go:
//   taps whose rows fit the first-level   one pass at a time, in order, all taps at once
//   cache, L > 1 (normal quality, but
//   down-sampling by a whole factor)
//   taps that do not fit (quality 1)      in chunks of taps that fit, with room for two passes'
//                                         rows; every pass takes a chunk before any takes the
//                                         next, keeping its lane sums beside the rows between;
//                                         passes two at a time (below)
//   L = 1 (one table row for all passes)  two at a time, all taps at once
// Two at a time: a pass waits for the next one whose windows begin a multiple of 8 rows after its
// own (at most kTwoPassReach), and the two go over the rows they share together, so that every
// row loaded feeds two multiplies; their lane sums stay apart. Measured on a processor with
// AVX-512 at full width: quality 1's lane runs 5-13 % faster and stereo 96 to 48 kHz at normal
// quality about 5 %; with L > 1 at normal quality 6-10 % slower (the finishing of the extra chains
// and the sums kept in memory between sweeps outweigh the loads saved on short rows).
#include <immintrin.h>

#include <algorithm>
#include <cstdint>

#include "engine/resample/kernel.h"
#include "engine/resample/kernel_avx_ops.h"
#include "engine/resample/kernel_avx512_sweeps.h"
#include "engine/resample/kernel_avx_plan.h"
#include "engine/resample/kernel_lane_shape.h"
#include "engine/resample/kernel_loop.h"

namespace {

// Tuning (none of it changes a bit; it only chooses how the same sums are formed):
//   kChunkLeast: taps whose rows do not fit the first-level cache go in chunks that do (less
//     kTwoPassReach rows, for the second pass of two), every pass of a run taking a chunk before
//     any takes the next; not where a chunk would hold fewer than this many taps.
//   kTwoPassReach, kTwoPassSums: two passes whose windows begin a multiple of 8 rows apart, at
//     most this many, go over their shared rows at once, so that each row loaded feeds both
//     (one load a multiply-add pair less); kTwoPassSums lane sums of each pass a sweep.
constexpr int32_t kChunkLeast = 32;
constexpr int32_t kTwoPassReach = 16;
constexpr int kTwoPassSums = 4;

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

// The same for the first `slots` slots alone.
template <class Kind>
inline void StoreSlots(const ConvResampleJob* job, int32_t c, int64_t at, int64_t block, int64_t slots,
                       const float* v) {
  const int64_t step = block * job->outStep;
  if constexpr (Kind::kChannels == 1) {  // slot k in v[k]
    float* o = &Out(job, c, at);
    for (int64_t k = 0; k < slots; ++k) o[k * step] = v[k];
    return;
  }
  for (int u = 0; u < Kind::kHalves; ++u) {
    float* o = &Out(job, c + Kind::Channel(u), at + Kind::Slot(u) * block);
    for (int k = 0; k < 8 && Kind::Slot(u) + k < slots; ++k) o[k * step] = v[8 * u + k];
  }
}

// A pass's finished sums s (of the outputs j of the run at a, cursor b, windows from row x) to
// their outputs: the input sample itself at phase 0 when up-sampling.
template <class Kind>
inline void Emit(const ConvResampleJob* job, int32_t c, int64_t at, int64_t block, int64_t slots,
                 const KernelCursor& b, const float* x, typename Kind::R::V s[Kind::kGroups]) {
  using R = typename Kind::R;
  constexpr int kWidth = static_cast<int>(Kind::kRow / Kind::kGroups);
  if (CopiesPhaseZero(job) && b.phase == 0) {
#pragma GCC unroll 8
    for (int g = 0; g < Kind::kGroups; ++g) s[g] = R::Load(x + PhaseZeroTap(job) * Kind::kRow + kWidth * g);
  }
  alignas(64) float v[Kind::kRow];
#pragma GCC unroll 8
  for (int g = 0; g < Kind::kGroups; ++g) R::Store(v + kWidth * g, s[g]);
  if (slots < Kind::kSpan) {
    StoreSlots<Kind>(job, c, at, block, slots, v);
  } else {
    StoreRow<Kind>(job, c, at, block, v);
  }
}

// The passes of one run whose rows are laid (from cursor a, output i) over the taps j0 .. j1 of a
// chunk (kFrom: not the first; kKeep: not the last, the lane sums kept beside the rows). Passes
// whose windows begin a multiple of 8 rows apart, at most `reach`, go two at a time over the
// rows they share: each pass waits for the next one of its window start modulo 8, in the order
// of their outputs, so the rows in use move on as in the order of the passes.
template <class Kind, bool kFrom, bool kKeep>
[[gnu::always_inline]] inline void ChunkOfPasses(const ConvResampleJob* job, int32_t c, const KernelCursor& a,
                                                 int64_t i, const LaneShape& shape, int64_t slots, int32_t j0,
                                                 int32_t j1, int32_t reach) {
  using V = typename Kind::R::V;
  constexpr int kKept = 8 * Kind::kGroups;  // registers a pass keeps
  // The sums kept between chunks, beside the rows (where the taps go in chunks: the shape then
  // has room for them).
  constexpr bool kChunked = kFrom || kKeep;
  V* const kept = reinterpret_cast<V*>(job->scratch + (shape.rows * Kind::kRow + 15) / 16 * 16);
  const auto keptOf = [&](int64_t j) { return kChunked ? kept + j * kKept : nullptr; };
  const auto rows = [&](const KernelCursor& b) { return job->scratch + (b.pos - a.pos) * Kind::kRow; };
  const auto one = [&](int64_t j, const KernelCursor& b) {
    V s[Kind::kGroups];
    V* const mine = keptOf(j);
    LaneBlocks<Kind, kFrom, kKeep>(Row(job, b), rows(b), j0, j1, job->taps, mine, mine, s);
    if (!kKeep) Emit<Kind>(job, c, i + j, shape.block, slots, b, rows(b), s);
  };
  int64_t waiting[8];
  KernelCursor at[8] = {a, a, a, a, a, a, a, a};
  std::fill(waiting, waiting + 8, int64_t{-1});
  KernelCursor b = a;
  for (int64_t j = 0; j < shape.block; ++j, b.Advance()) {
    const int64_t start = b.pos - a.pos;
    const int m = static_cast<int>(start & 7);
    if (waiting[m] >= 0) {
      const int64_t w = waiting[m], d = start - (at[m].pos - a.pos);
      if (d <= reach) {
        V sa[Kind::kGroups], sb[Kind::kGroups];
        V* const ka = keptOf(w);
        V* const kb = keptOf(j);
        TwoLaneBlocks<Kind, kTwoPassSums, kFrom, kKeep>(Row(job, at[m]), Row(job, b), rows(at[m]),
                                                        static_cast<int32_t>(d), j0, j1, job->taps, ka, kb, ka, kb,
                                                        sa, sb);
        if (!kKeep) {
          Emit<Kind>(job, c, i + w, shape.block, slots, at[m], rows(at[m]), sa);
          Emit<Kind>(job, c, i + j, shape.block, slots, b, rows(b), sb);
        }
        waiting[m] = -1;
        continue;
      }
      one(w, at[m]);
    }
    waiting[m] = j;
    at[m] = b;
  }
  for (int m = 0; m < 8; ++m) {
    if (waiting[m] >= 0) one(waiting[m], at[m]);
  }
}

// The passes of one run whose rows are laid (from cursor a, output i), two at a time where they
// can (ChunkOfPasses), with the taps in chunks of shape.chunk (all at once where that is 0):
// every pass takes a chunk before any takes the next, so that the chunk's rows stay in the
// first-level cache; each pass keeps its lane sums beside the rows in between.
template <class Kind>
[[gnu::noinline]] void PairedPasses(const ConvResampleJob* job, int32_t c, const KernelCursor& a, int64_t i,
                                    const LaneShape& shape, int64_t slots) {
  const int32_t whole = job->taps & ~7;
  const int32_t chunk = shape.chunk != 0 ? shape.chunk : whole;
  // Two passes lie at most half their whole blocks apart, and a chunk holds kChunkLeast taps or
  // all of them: a pass's first chunk then always reaches its partner's first window.
  static_assert(kChunkLeast >= kTwoPassReach, "a chunk reaches the second pass's rows");
  const int32_t reach = std::min(kTwoPassReach, whole / 2);
  for (int32_t j0 = 0; j0 < whole; j0 += chunk) {
    const int32_t j1 = std::min(j0 + chunk, whole);
    const bool first = j0 == 0, last = j1 == whole;
    if (first && last) {
      ChunkOfPasses<Kind, false, false>(job, c, a, i, shape, slots, j0, j1, reach);
    } else if (first) {
      ChunkOfPasses<Kind, false, true>(job, c, a, i, shape, slots, j0, j1, reach);
    } else if (last) {
      ChunkOfPasses<Kind, true, false>(job, c, a, i, shape, slots, j0, j1, reach);
    } else {
      ChunkOfPasses<Kind, true, true>(job, c, a, i, shape, slots, j0, j1, reach);
    }
  }
}

// The lane runs of channels c .. c + kChannels - 1 from cursor a and output i while whole ones
// are left before output `end`; returns the output after the last one written. With `slots`
// below the kind's span (one channel), one run of that many slots: its other lanes are computed
// from zeros and dropped.
template <class Kind>
[[gnu::noinline]] int64_t ChannelLaneRuns(const ConvResampleJob* job, int32_t c, KernelCursor a, int64_t i,
                                           int64_t end, const LaneShape& shape, int64_t slots = Kind::kSpan) {
  const int64_t block = shape.block, perRun = slots * block;
  float* const z = job->scratch;
  const bool pairs = shape.chunk != 0 || job->L == 1;  // where two passes at once pay (see the top)
  for (; i + perRun <= end; i += perRun, a.Skip(perRun)) {  // the phase comes back
    LaneRows<Kind>(job, c, a.pos, block, shape.rows, slots, z);
    if (pairs) {
      PairedPasses<Kind>(job, c, a, i, shape, slots);
    } else {
      KernelCursor b = a;
      for (int64_t j = 0; j < block; ++j, b.Advance()) {
        const float* x = z + (b.pos - a.pos) * Kind::kRow;
        typename Kind::R::V s[Kind::kGroups];
        LaneBlocks<Kind>(Row(job, b), x, 0, job->taps & ~7, job->taps, nullptr, nullptr, s);
        Emit<Kind>(job, c, i + j, block, slots, b, x, s);
      }
    }
    if (slots < Kind::kSpan) return i + perRun;
  }
  return i;
}

// How a pass of Kind takes the taps: all at once where their rows fit the first-level cache
// (PassFitsCache), else in chunks as long as fit it (0 where those would be shorter than
// kChunkLeast taps, or the kept sums would not fit the scratch).
template <class Kind>
bool ChunkFor(const ConvResampleJob* job, int32_t* chunk) {
  *chunk = 0;
  if (PassFitsCache<Kind>(job)) return true;
  const int64_t cache = job->cacheBytes > 0 ? job->cacheBytes : kAvxAssumedL1Bytes;
  const int64_t rows = (cache - kAvxL1Reserve) / (Kind::kRow * int64_t{sizeof(float)});
  const int64_t fit = (rows - kTwoPassReach) & ~int64_t{7};  // chunked passes go two at a time
  if (fit < kChunkLeast) return false;
  *chunk = static_cast<int32_t>(fit);
  return true;
}

// The shape of Kind's runs over `frames` outputs from cursor a, chunked where the taps need it.
template <class Kind>
LaneShape ShapeFor(const ConvResampleJob* job, const KernelCursor& a, int64_t frames) {
  int32_t chunk = 0;
  if (!ChunkFor<Kind>(job, &chunk)) return {0, 0};
  LaneShape shape = ShapeLanes<Kind>(job, a, frames, chunk == 0 ? 0 : 8 * Kind::kRow + 16);
  shape.chunk = chunk;
  return shape;
}

// Runs of Kind over every pair of channels from output i on, and of Odd (the same blocks) over
// an odd channel after them; returns the output after the last run (i where none fits).
template <class Kind, class Odd>
int64_t RunsOf(const ConvResampleJob* job, int64_t i) {
  static_assert(Kind::kSpan == Odd::kSpan, "the same blocks for every channel");
  static_assert(Kind::kRow >= Odd::kRow, "the odd channel's rows fit where the pairs' do");
  KernelCursor a(job);
  a.Skip(i);
  const LaneShape shape = ShapeFor<Kind>(job, a, job->frames - i);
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
  int32_t chunk = 0;
  if (4 * slots < 3 * Kind::kSpan || !ChunkFor<Kind>(job, &chunk)) return 0;
  const KernelCursor a(job);
  const int64_t L = job->L, taps = job->taps;
  const int64_t rows = a.PosAfter(L - 1) - a.pos + taps;
  const int64_t kept = chunk == 0 ? 0 : L * (8 * Kind::kRow + 16);
  if (!job->scratch || rows * Kind::kRow + kept > 16 * int64_t{job->scratchStride} ||
      kAvxLaneRowCost * rows > L * taps) {
    return 0;
  }
  LaneShape shape{L, rows};
  shape.chunk = chunk;
  return ChannelLaneRuns<Kind>(job, 0, a, 0, job->frames, shape, slots);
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
