// The AVX kernel's row runs for 64-bit code (the plan is in kernel_avx.cpp): outputs L apart share
// a table row, so runs of whole blocks of L outputs go as L passes of three to six outputs times two
// channels, one coefficient load per 8 taps for all twelve chains (kernel_avx_chains.h). Their
// history loads bind the loop, so with scratch every one of them is aligned: each stretch of input
// is first copied, once per window start modulo 8. What the runs leave goes four consecutive
// outputs at a time; a channel without a pair goes as outputs beside partners that share their
// rows (kernel_avx_one.cpp). Built with -mavx.
#include <immintrin.h>

#include <algorithm>
#include <cstdint>

#include "engine/resample/kernel_avx_chains.h"
#include "engine/resample/kernel_avx_ops.h"
#include "engine/resample/kernel_avx_plan.h"
#include "engine/resample/kernel_loop.h"

namespace {

// Windows: where the passes read.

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

// Copies s in `residues` (bit s) of history[c + ch][base + s .. base + span) for both channels;
// copy s of channel ch in area 8 * ch + s of job->scratchStride floats.
Windows Copies(const ConvResampleJob* job, int32_t c, int64_t base, int64_t span, uint32_t residues) {
  const int64_t area = job->scratchStride;
  for (int ch = 0; ch < 2; ++ch) {
    for (int r = 0; r < 8; ++r) {
      if (residues >> r & 1) CopyStretch(job->hist[c + ch] + base + r, job->scratch + (8 * ch + r) * area, span - r);
    }
  }
  return {{job->scratch, job->scratch + 8 * area}, base, area, false};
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

// Passes and runs.

// Lanes 2k and 2k+1 of `sums` (output k of both channels), k < 4, to output at + k * spacing
// of channels c and c+1.
inline void StoreOct(const ConvResampleJob* job, int32_t c, int64_t at, int64_t spacing, __m256 sums) {
  StoreOutputs<4>(&Out(job, c, at), &Out(job, c + 1, at), spacing * job->outStep, sums);
}

// Up-sampling at phase 0 interpolates on an input sample: output `at` of channels c and c+1 is
// the sample itself.
inline void CopyInput(const ConvResampleJob* job, int32_t c, int64_t at, int64_t pos) {
  Out(job, c, at) = PhaseZeroSample(job, job->hist[c] + pos);
  Out(job, c + 1, at) = PhaseZeroSample(job, job->hist[c + 1] + pos);
}

// The same for the `count` outputs at, at + L, .. of a pass whose first window starts at `pos`.
inline void CopyInputs(const ConvResampleJob* job, int32_t c, int64_t at, int64_t pos, int count) {
  for (int k = 0; k < count; ++k) CopyInput(job, c, at + k * int64_t{job->L}, pos + k * int64_t{job->M});
}

// The pass over outputs at, at + L, at + 2L, at + 3L from cursor a (their common row, window
// starts M apart), channels c and c+1.
inline void FourOutputPass(const ConvResampleJob* job, const Windows& w, int32_t c,
                           const KernelCursor& a, int64_t at) {
  const float* row = Row(job, a);
  OctJob o;
  o.r = &row;
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    o.x[2 * k] = SpacedWindow(w, a.pos, k);
    o.x[2 * k + 1] = w.a[1] + (o.x[2 * k] - w.a[0]);
  }
  StoreOct(job, c, at, job->L, Oct<true>(o, job->taps));
  if (CopiesPhaseZero(job) && a.phase == 0) CopyInputs(job, c, at, a.pos, 4);
}

// kOut (3 to 6) outputs at, at + L, .. from cursor a, channels c and c+1, read from the copies
// (RowOutputs).
template <int kOut>
[[gnu::always_inline]] inline void RowPass(const ConvResampleJob* job, const Windows& w, int32_t c,
                                           const KernelCursor& a, int64_t at) {
  RowJob o;
  o.r = Row(job, a);
#pragma GCC unroll 6  // a loop here costs a few per cent: these run once per pass
  for (int k = 0; k < 6; ++k) o.x[k] = SpacedWindow(w, a.pos, k < kOut ? k : 0);
  o.out[0] = &Out(job, c, at);
  o.out[1] = &Out(job, c + 1, at);
  o.step = int64_t{job->L} * job->outStep;
  RowOutputs<kOut>(o, job->taps);
  if (CopiesPhaseZero(job) && a.phase == 0) CopyInputs(job, c, at, a.pos, kOut);
}

inline void RowPass(const ConvResampleJob* job, const Windows& w, int32_t c, const KernelCursor& a,
                    int64_t at, int64_t outputs) {
  switch (outputs) {
    case 3: return RowPass<3>(job, w, c, a, at);
    case 4: return RowPass<4>(job, w, c, a, at);
    case 5: return RowPass<5>(job, w, c, a, at);
    default: return RowPass<6>(job, w, c, a, at);
  }
}

// Where L = 1 a run is a single pass, on row 0: `count` runs of six outputs from window start
// `pos` and output `at`, channels c and c+1, in one call with the chain loop inline (a fifth
// faster than a call per pass).
[[gnu::noinline]] void RowSequence(const ConvResampleJob* job, const Windows& w, int32_t c, int64_t pos,
                                   int64_t at, int64_t count) {
  static_assert(kAvxRunBlocks == 6, "six outputs per run: twelve chains");
  RowJob o;
  o.r = job->coefs;
  o.step = job->outStep;
  const int64_t advance = 6 * int64_t{job->M};
  for (int64_t n = 0; n < count; ++n, pos += advance, at += 6) {
#pragma GCC unroll 6
    for (int k = 0; k < 6; ++k) o.x[k] = SpacedWindow(w, pos, k);
    o.out[0] = &Out(job, c, at);
    o.out[1] = &Out(job, c + 1, at);
    RowBody<6>(o, job->taps);
  }
}

// The passes of a run in the order they go: j-th pass of the run, its phase and its window start
// from the run's first.
struct RunPass {
  int32_t j;
  uint32_t phase;
  int32_t offset;
};

// Runs of 8 to kAvxOrderedPassLimit passes go in eight rounds, by the copy that their first output
// reads: each round reads one copy per output, and those stay in the first-level cache. Longer
// runs, and runs without copies, go in their natural order.
// The pass order of every run (all runs have the same): by window start modulo 8 from the run's
// first, in the order of j within each round; round r is pass[round[r]] .. pass[round[r + 1] - 1].
struct Order {
  RunPass pass[kAvxOrderedPassLimit];
  int32_t round[9];
};

// The order of the runs from cursor a; null when they go in natural order.
const Order* OrderRuns(const ConvResampleJob* job, KernelCursor a, Order* order) {
  const int64_t L = job->L;
  if (L < 8 || L > kAvxOrderedPassLimit || !job->scratch) return nullptr;
  int32_t* start = order->round;  // a counting sort by residue
  std::fill(start, start + 9, 0);
  const int64_t first = a.pos;
  KernelCursor b = a;
  for (int64_t j = 0; j < L; ++j, b.Advance()) ++start[((b.pos - first) & 7) + 1];
  for (int r = 1; r < 9; ++r) start[r] += start[r - 1];
  int32_t next[8];
  std::copy(start, start + 8, next);
  b = a;
  for (int64_t j = 0; j < L; ++j, b.Advance()) {
    const int32_t offset = static_cast<int32_t>(b.pos - first);
    order->pass[next[offset & 7]++] = {static_cast<int32_t>(j), b.phase, offset};
  }
  return order;
}

// How outputs split into runs of whole L-blocks (a run's passes each cover one row): `runs`
// runs, the first `longer` of them of `big` blocks and the others of `blocks`; the last run has
// `extra` (< L) outputs more, one more in each of its first `extra` passes. Every run starts at
// the phase of the first. Passes of `rows` runs go from the copies, three to six outputs each
// (RowPass); the others have four outputs (FourOutputPass).
struct Runs {
  bool rows;
  int64_t runs, longer, big, blocks, extra;
  int64_t Blocks(int64_t k) const { return k < longer ? big : blocks; }
  int64_t Extra(int64_t k) const { return k + 1 == runs ? extra : 0; }
  int64_t Start(int64_t k, int64_t L) const {
    return (std::min(k, longer) * big + std::max<int64_t>(k - longer, 0) * blocks) * L;
  }
};

// Which passes of a run go: with an order, its passes n0 .. n1 - 1; without, all in turn.
struct Passes {
  const RunPass* order;
  int32_t n0, n1;
};

// Calls pass(cursor, output, j) for `passes` of the run from cursor a and output i (pass j
// starts at output i + j).
template <class Pass>
[[gnu::always_inline]] inline void EachPass(const ConvResampleJob* job, KernelCursor a, int64_t i,
                                            const Passes& passes, Pass pass) {
  const RunPass* order = passes.order;
  if (!order) {
    for (int64_t j = 0; j < job->L; ++j, a.Advance()) pass(a, i + j, j);
    return;
  }
  KernelCursor b = a;
  for (int32_t n = passes.n0; n < passes.n1; ++n) {
    b.phase = order[n].phase;
    b.pos = a.pos + order[n].offset;
    pass(b, i + order[n].j, order[n].j);
  }
}

// Runs k0 .. k1 - 1 of `plan` from cursor a (run k0's first output) and output i, channels c and
// c+1: of each, `passes` over the outputs L apart on one row.
void RunPasses(const ConvResampleJob* job, const Windows& w, int32_t c, KernelCursor a, int64_t i,
               const Runs& plan, int64_t k0, int64_t k1, Passes passes) {
  const int64_t L = job->L, M = job->M;
  if (w.inPlace) passes.order = nullptr;
  if (L == 1 && M > 1 && plan.rows) {  // down-sampling by a whole factor: no phases, no order
    int64_t n = 0;
    while (k0 + n < k1 && plan.Blocks(k0 + n) == kAvxRunBlocks && plan.Extra(k0 + n) == 0) ++n;
    RowSequence(job, w, c, a.pos, i, n);
    k0 += n;
    a.pos += kAvxRunBlocks * M * n;
    i += kAvxRunBlocks * n;
  }
  for (int64_t k = k0; k < k1; ++k) {
    const int64_t blocks = plan.Blocks(k), extra = plan.Extra(k);
    if (!plan.rows) {
      EachPass(job, a, i, passes, [&](const KernelCursor& b, int64_t at, int64_t) {
        FourOutputPass(job, w, c, b, at);
      });
    } else {
      EachPass(job, a, i, passes, [&](const KernelCursor& b, int64_t at, int64_t j) {
        RowPass(job, w, c, b, at, blocks + (j < extra));
      });
    }
    a.pos += blocks * M;  // a run ends at its phase
    i += blocks * L;
  }
}

// `passes` passes over four consecutive outputs from cursor a and output i, channels c and c+1,
// read in place.
void ConsecutivePasses(const ConvResampleJob* job, int32_t c, KernelCursor a, int64_t i, int64_t passes) {
  const bool upsampling = CopiesPhaseZero(job);
  const Windows w = InPlace(job, c);
  const float* rows[4];
  OctJob o;
  o.r = rows;
  for (int64_t n = 0; n < passes; ++n, i += 4) {
    int64_t pos[4];
    uint32_t phases = 0;  // bit k: output k is at phase 0
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k, a.Advance()) {
      rows[k] = Row(job, a);
      pos[k] = a.pos;
      phases |= static_cast<uint32_t>(a.phase == 0) << k;
      SetWindows(&o, w, k, a.pos);
    }
    StoreOct(job, c, i, 1, Oct<false>(o, job->taps));
    if (!upsampling || phases == 0) continue;
    for (int k = 0; k < 4; ++k) {
      if (phases >> k & 1) CopyInput(job, c, i + k, pos[k]);
    }
  }
}

// Outputs i .. i + count - 1 of channel c alone from cursor a (kernel_avx_one.cpp).
inline void OneChannel(const ConvResampleJob* job, int32_t c, const KernelCursor& a, int64_t i, int64_t count) {
  ConvAvxOneChannel(job, c, a.pos, a.phase, i, count);
}

// Runs k0 .. k1 - 1 of `plan` from cursor a and output i, channel pair by channel pair, from
// copies of their input where the scratch holds it. When M is a multiple of 8 every output of a
// pass reads the copy its first reads, and runs start 0 modulo 8 apart: each round then reads
// one copy, made just before it, and the copies stay in the first-level cache. An odd channel
// goes two outputs at a time.
void RunChunk(const ConvResampleJob* job, const KernelCursor& a, int64_t i, const Runs& plan,
              int64_t k0, int64_t k1, const Order* order) {
  const int64_t L = job->L;
  const int64_t outputs = plan.Start(k1, L) - plan.Start(k0, L) + plan.Extra(k1 - 1);
  const int64_t span = a.PosAfter(outputs - 1) - a.pos + job->taps;
  const bool copies = job->scratch && span <= job->scratchSpan;
  const bool rounds = copies && order && job->M % 8 == 0;
  const uint32_t residues = copies && !rounds ? Residues(job, a, outputs) : 0;
  int32_t c = 0;
  Spacing spacing;
  int64_t spacingStride = 0;  // the stride `spacing` is for: the same for every round and pair
  const auto run = [&](Windows w, const Passes& passes) {
    if (w.stride != spacingStride) SetSpacing(&spacing, w.stride, job->M);
    spacingStride = w.stride;
    w.spacing = &spacing;
    RunPasses(job, w, c, a, i, plan, k0, k1, passes);
  };
  for (; c + 2 <= job->channels; c += 2) {
    if (!rounds) {
      run(copies ? Copies(job, c, a.pos, span, residues) : InPlace(job, c),
          {order ? order->pass : nullptr, 0, static_cast<int32_t>(L)});
      continue;
    }
    for (int r = 0; r < 8; ++r) {
      if (order->round[r] < order->round[r + 1]) {
        run(OneCopy(job, c, a.pos, span, r), {order->pass, order->round[r], order->round[r + 1]});
      }
    }
  }
  for (; c < job->channels; ++c) OneChannel(job, c, a, i, outputs);
}

// How the outputs from the first on go. Where the copies hold runs of 6L outputs: as many runs
// of six blocks as there are, then what is left as one run if it has three blocks or more (a
// pass over fewer outputs costs more than consecutive ones); every chunk of these runs then has
// its copies (RunsPerChunk). Otherwise runs of four blocks, from copies where they fit. The
// outputs after the runs go four consecutive outputs at a time. Runs are for channel pairs: a
// single channel goes in one stretch (OneChannel), finding the most partners there.
Runs PlanRuns(const ConvResampleJob* job) {
  const int64_t L = job->L, M = job->M;
  constexpr int64_t kSix = kAvxRunBlocks, kFour = kAvxShortRunBlocks;
  if (job->channels < 2) return {false, 0, 0, kFour, kFour, 0};
  const bool rows = job->scratch && job->scratchStride == kConvResampleScratchStride &&
                    kSix * M + job->taps <= job->scratchSpan;
  if (!rows) return {false, job->frames / (kFour * L), 0, kFour, kFour, 0};
  const int64_t six = job->frames / (kSix * L), left = job->frames - six * kSix * L, blocks = left / L;
  if (blocks < kAvxFewestRunBlocks) return {true, six, six, kSix, kSix, 0};
  return {true, six + 1, six, kSix, blocks, left - blocks * L};
}

// Runs per chunk: as many as keep the chunk's input within the scratch span (at least 1); all
// of them without scratch.
int64_t RunsPerChunk(const ConvResampleJob* job, int64_t inputPerRun) {
  if (!job->scratch) return INT64_MAX;
  const int64_t room = int64_t{job->scratchSpan} - job->taps - 1;
  return room >= inputPerRun ? room / inputPerRun : 1;
}

}  // namespace

int32_t ConvAvxRowRuns(const ConvResampleJob* job) {
  KernelCursor a(job);
  const int64_t L = job->L, M = job->M;
  const Runs plan = PlanRuns(job);
  Order orderSpace;
  const Order* order = plan.runs > 0 ? OrderRuns(job, a, &orderSpace) : nullptr;
  const int64_t perChunk = RunsPerChunk(job, plan.big * M);  // the longest run's input
  for (int64_t k = 0; k < plan.runs;) {
    const int64_t k1 = std::min(plan.runs, k + perChunk);
    RunChunk(job, a, plan.Start(k, L), plan, k, k1, order);
    for (; k < k1; ++k) a.pos += plan.Blocks(k) * M;
  }
  const int64_t i = plan.runs > 0 ? plan.Start(plan.runs, L) + plan.extra : 0;
  const int64_t passes = (job->frames - i) / 4;
  for (int32_t c = 0; c + 2 <= job->channels; c += 2) ConsecutivePasses(job, c, a, i, passes);
  for (int32_t c = job->channels & ~1; c < job->channels; ++c) OneChannel(job, c, a, i, 4 * passes);
  return static_cast<int32_t>(i + 4 * passes);
}
