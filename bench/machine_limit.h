// The arithmetic ceiling of one core for the resampler's inner loop: 8-lane single-precision
// multiplies and adds, issued as separate instructions, as the vector kernel issues them.
#pragma once

struct MachineLimit {
  bool measured;       // false when the processor has no 8-lane (AVX) unit
  double mulPerSec;    // 8-lane multiplies per second, many independent chains
  double addPerSec;    // 8-lane adds per second
  double pairPerSec;   // multiply-add pairs per second in the kernel's shape: loaded samples
                       // times a coefficient, added into twelve sums
  double clockHz;      // core cycles per second, from a chain of dependent one-cycle adds
};

MachineLimit MeasureMachineLimit();

// Output frames per second at the ceiling: each frame needs channels * taps / 8 pairs.
inline double LimitFramesPerSec(const MachineLimit& m, int channels, int taps) {
  return m.pairPerSec / (channels * taps / 8.0);
}
