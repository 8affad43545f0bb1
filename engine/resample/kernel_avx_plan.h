// The AVX kernel's tuning, in one place, and the parts its 64-bit passes are made of. The plan
// (which path runs for which L, M, tap count and channel count) is at the top of kernel_avx.cpp.
// Every path gives the sse kernel's bits, so none of these numbers changes a result: they only
// choose between paths. Plain constants and declarations: the resampler includes this too.
#pragma once

#include <cstdint>

#include "engine/resample/kernel.h"

// Filters shorter than one block of 8 taps share nothing between chains: such jobs go in the
// pair passes alone.
constexpr int32_t kAvxWideMinTaps = 8;

// Lane runs (kernel_avx_lanes.cpp): eight outputs of one channel in the lanes of a register.
//   kAvxLaneGroups: groups of eight lanes per channel in a run, so a run is 8 x 3 blocks of B
//     outputs; with two channels that makes twelve chains, all sixteen registers less the row
//     and two spare.
//   kAvxLaneRowCost: a run first transposes its windows into rows; it runs only where those cost
//     at most taps / 16 samples an output (the pass then costs 16 times what its rows cost).
//   kAvxAssumedL1Bytes, kAvxL1Reserve: a pass reads taps rows of 8 x groups floats and the next
//     pass nearly the same ones, so they must stay in the first-level data cache. Its size comes
//     from the processor (platform::CpuL1DataBytes, asked once per open and carried in the job);
//     32 KiB where the processor does not say. 3 KiB of it stay for the coefficients and the
//     outputs. With 32 KiB: two channels run lanes up to 154 taps, one channel up to 309; longer
//     filters of an even channel count run pairs of one group a channel (8 blocks a run), up to
//     464 taps.
//   A lone channel's passes go two at a time, every row of samples loaded feeding both (their
//   windows at most 8 rows apart); so do the one-group pairs'. Three groups of a pair leave no
//   registers for it.
constexpr int kAvxLaneGroups = 3;
constexpr int64_t kAvxLaneRowCost = 16;
constexpr int32_t kAvxAssumedL1Bytes = 32 * 1024;
constexpr int32_t kAvxL1Reserve = 3 * 1024;
// The longest filters whose rows fit the assumed cache: rows of 8 x groups floats a channel.
constexpr int32_t kAvxLaneRowBytes = 8 * kAvxLaneGroups * int32_t{sizeof(float)};
static_assert((kAvxAssumedL1Bytes - kAvxL1Reserve) / (2 * kAvxLaneRowBytes) == 154, "pairs up to 154 taps");
static_assert((kAvxAssumedL1Bytes - kAvxL1Reserve) / kAvxLaneRowBytes == 309, "one channel up to 309 taps");
static_assert((kAvxAssumedL1Bytes - kAvxL1Reserve) / (2 * 8 * int32_t{sizeof(float)}) == 464, "one-group pairs up to 464 taps");

// Row runs (kernel_avx_rows.cpp): outputs L apart share a table row, so a run of whole blocks of
// L outputs goes as L passes, one per row, of one output per block times two channels.
//   kAvxRunBlocks: six blocks, twelve chains. The copies must hold a run's input, 6M + taps.
//   kAvxShortRunBlocks: where they cannot, runs of four blocks (eight chains).
//   kAvxFewestRunBlocks: what is left after the six-block runs goes as one more run when it has
//     three blocks or more; a pass over fewer outputs costs more than consecutive outputs.
//   kAvxOrderedPassLimit: runs of 8 to this many passes go in eight rounds by the copy that their
//     first output reads (the order table is this long); longer runs in their natural order.
constexpr int64_t kAvxRunBlocks = 6;
constexpr int64_t kAvxShortRunBlocks = 4;
constexpr int64_t kAvxFewestRunBlocks = 3;
constexpr int64_t kAvxOrderedPassLimit = 512;

// The scratch (resampler.cpp allocates it, 64-bit code only): sixteen areas of
// kConvResampleScratchStride floats, eight copies of a stretch of input per channel of a pair,
// one per window start modulo 8, so that every vector load of a window is aligned. A stretch is
// kAvxScratchChunk input samples beyond a window; filters longer than kAvxScratchTapsLimit get no
// scratch (they are bound by their arithmetic, and their copies would take megabytes). The stride
// is fixed, so that one register addresses a window of both channels of a pair.
constexpr int32_t kAvxScratchChunk = 1024;
constexpr int32_t kAvxScratchTapsLimit = 4096;
static_assert(kAvxScratchChunk + kAvxScratchTapsLimit <= kConvResampleScratchStride, "copies overlap");
// Six-block runs from the copies: 6M + taps within kAvxScratchChunk + taps, so M up to 170.
constexpr int64_t kAvxSixBlockMaxM = kAvxScratchChunk / kAvxRunBlocks;
static_assert(kAvxSixBlockMaxM == 170, "six-block runs up to M = 170");

// The parts of the 64-bit passes, each in a file of its own built with -mavx.
// Lane runs of every channel from output 0 while whole ones are left; returns the outputs written
// (0 where the job does not suit them).
int64_t ConvAvxLaneRuns(const ConvResampleJob* job);
// The AVX kernel with `lanes` for its lane runs (the avx512 kernel's sixteen-lane ones).
using ConvLaneRuns = int64_t (*)(const ConvResampleJob* job);
void ConvResampleKernelWithLanes(const ConvResampleJob* job, ConvLaneRuns lanes);
// Outputs i .. i + count - 1 of channel c alone, the first with window start `pos` at `phase`.
void ConvAvxOneChannel(const ConvResampleJob* job, int32_t c, int64_t pos, uint32_t phase, int64_t i, int64_t count);
// Row runs from output 0, then four consecutive outputs at a time; returns the outputs written, a
// multiple of 4.
int32_t ConvAvxRowRuns(const ConvResampleJob* job);
