// The AVX kernel's passes for one channel alone (64-bit code; the plan is in kernel_avx.cpp): the
// last of an odd channel count, and a lone channel, outside lane runs. Outputs a multiple of L
// apart share their row, so an output goes beside a partner that far on, four pairs a pass as
// the eight chains of two channels (Oct); what has no partner goes two outputs at a time. Built
// with -mavx.
#include <immintrin.h>

#include <algorithm>
#include <cstdint>

#include "engine/resample/kernel_avx_chains.h"
#include "engine/resample/kernel_avx_ops.h"
#include "engine/resample/kernel_avx_plan.h"
#include "engine/resample/kernel_loop.h"

namespace {

// Outputs i .. i + count - 1 of channel c alone, two at a time from the history.
void TwoAtATime(const ConvResampleJob* job, int32_t c, KernelCursor a, int64_t i, int64_t count) {
  const float* h = job->hist[c];
  const bool upsampling = CopiesPhaseZero(job);
  for (int64_t n = 0; n < count; n += 2, i += 2) {
    const KernelCursor first = a;
    a.Advance();
    if (n + 1 == count) {
      Out(job, c, i) = Single(Row(job, first), h + first.pos, job->taps);
    } else {
      Pair(Row(job, first), h + first.pos, Row(job, a), h + a.pos, job->taps, &Out(job, c, i),
           &Out(job, c, i + 1));
      if (upsampling && a.phase == 0) Out(job, c, i + 1) = PhaseZeroSample(job, h + a.pos);
    }
    if (upsampling && first.phase == 0) Out(job, c, i) = PhaseZeroSample(job, h + first.pos);
    a.Advance();
  }
}

// `passes` passes over outputs i + k and their partners i + k + apart (k < 4, four more a pass) of
// channel c alone from cursor a (output i), read in place. `apart` is a multiple of L: an output
// and its partner share their row, their windows `shift` samples apart, and the eight chains go
// as for two channels (Oct).
void PartnerPasses(const ConvResampleJob* job, int32_t c, KernelCursor a, int64_t i, int64_t passes,
                   int64_t apart, int64_t shift) {
  const float* h = job->hist[c];
  const bool upsampling = CopiesPhaseZero(job);
  const float* rows[4];
  OctJob o;
  o.r = rows;
  for (int64_t n = 0; n < passes; ++n, i += 4) {
    uint32_t phases = 0;  // bit k: output k and its partner are at phase 0
    int64_t pos[4];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k, a.Advance()) {
      rows[k] = Row(job, a);
      pos[k] = a.pos;
      phases |= static_cast<uint32_t>(a.phase == 0) << k;
      o.x[2 * k] = h + a.pos;
      o.x[2 * k + 1] = h + a.pos + shift;
    }
    StoreOutputs<4>(&Out(job, c, i), &Out(job, c, i + apart), job->outStep, Oct<false>(o, job->taps));
    if (!upsampling || phases == 0) continue;
    for (int k = 0; k < 4; ++k) {
      if (!(phases >> k & 1)) continue;
      Out(job, c, i + k) = PhaseZeroSample(job, h + pos[k]);
      Out(job, c, i + k + apart) = PhaseZeroSample(job, h + pos[k] + shift);
    }
  }
}

// Outputs i .. i + count - 1 of channel c alone. Outputs `apart` apart (the first multiple of L
// from 4 on) share their row, so each stretch of 2 apart outputs goes as its first half beside
// its second, eight chains a pass; what has no partner goes two at a time.
void OneChannel(const ConvResampleJob* job, int32_t c, KernelCursor a, int64_t i, int64_t count) {
  const int64_t L = job->L, apart = (4 + L - 1) / L * L, shift = apart / L * job->M;
  while (count >= apart + 4) {
    const int64_t second = std::min(apart, count - apart), paired = second & ~int64_t{3};
    PartnerPasses(job, c, a, i, paired / 4, apart, shift);
    KernelCursor b = a;
    b.Skip(paired);
    TwoAtATime(job, c, b, i + paired, apart - paired);
    b.Skip(apart);
    TwoAtATime(job, c, b, i + apart + paired, second - paired);
    a.Skip(apart + second);
    i += apart + second;
    count -= apart + second;
  }
  TwoAtATime(job, c, a, i, count);
}

}  // namespace

void ConvAvxOneChannel(const ConvResampleJob* job, int32_t c, int64_t pos, uint32_t phase, int64_t i, int64_t count) {
  KernelCursor a(job);
  a.pos = pos;
  a.phase = phase;
  OneChannel(job, c, a, i, count);
}
