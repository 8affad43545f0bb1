// The output loop shared by the one-output-at-a-time kernels. Included only by kernel_*.cpp.
// Everything here has internal linkage: each kernel file is compiled with its own instruction-set
// flags, and a shared inline definition could be merged across them by the linker.
#pragma once

#include <cstdint>

#include "engine/resample/coef_row.h"
#include "engine/resample/kernel.h"

namespace {

// Position of the output being computed: window start `pos` (input samples from history index 0)
// and `phase` (1/L input samples beyond it).
struct KernelCursor {
  uint32_t phase;
  int64_t pos = 0;
  uint32_t stepWhole, stepFrac, L;  // M = stepWhole * L + stepFrac

  explicit KernelCursor(const ConvResampleJob* job)
      : phase(job->phase), stepWhole(job->M / job->L), stepFrac(job->M % job->L), L(job->L) {}
  void Advance() {
    pos += stepWhole;
    phase += stepFrac;
    if (phase >= L) {
      phase -= L;
      pos += 1;
    }
  }
  // The window start n outputs on, and a move there (n < 2^31).
  int64_t PosAfter(int64_t n) const { return pos + n * stepWhole + (phase + n * stepFrac) / L; }
  void Skip(int64_t n) {
    const uint64_t frac = phase + static_cast<uint64_t>(n) * stepFrac;
    pos += n * stepWhole + static_cast<int64_t>(frac / L);
    phase = static_cast<uint32_t>(frac % L);
  }
};

// Up-sampling at phase 0 interpolates exactly on an input sample, which every kernel copies
// instead of filtering (the row is a unit impulse up to rounding): whether the job copies its
// phase-0 outputs, and the sample copied for a window that starts at `window` (row K - 1 of a
// lane run's rows of windows).
inline bool CopiesPhaseZero(const ConvResampleJob* job) { return job->M <= job->L; }
inline int32_t PhaseZeroTap(const ConvResampleJob* job) { return job->K - 1; }
inline float PhaseZeroSample(const ConvResampleJob* job, const float* window) { return window[PhaseZeroTap(job)]; }

// Output i of channel c.
inline float& Out(const ConvResampleJob* job, int32_t c, int64_t i) { return job->out[c][i * job->outStep]; }

// Calls dot(row, window) for every output and channel, stores what it returns, and copies
// instead at phase 0 when up-sampling.
template <class Dot>
void RunOutputs(const ConvResampleJob* job, Dot dot) {
  const bool copyPhase0 = CopiesPhaseZero(job);
  KernelCursor at(job);
  for (int32_t i = 0; i < job->frames; ++i, at.Advance()) {
    const float* row = ConvCoefRow(job->coefs, job->stride, at.phase);
    for (int32_t c = 0; c < job->channels; ++c) {
      const float* window = job->hist[c] + at.pos;
      Out(job, c, i) = copyPhase0 && at.phase == 0 ? PhaseZeroSample(job, window) : dot(row, window, job->taps);
    }
  }
}

}  // namespace
