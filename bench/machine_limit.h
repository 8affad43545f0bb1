// The arithmetic ceiling of one core for the resampler's inner loop: single-precision multiplies
// and adds, issued as separate instructions, as the vector kernels issue them, at 8 lanes (AVX)
// and at 16 (AVX-512), and the rate of register loads from the first-level cache.
#pragma once

struct LaneLimit {
  bool measured;      // false when the processor has no unit of this width
  double mulPerSec;   // multiplies per second, many independent chains
  double addPerSec;   // adds per second
  double bothPerSec;  // multiplies and adds together, each: the multiply and the add units at once
  double pairPerSec;  // multiply-add pairs per second in the kernel's shape: loaded samples times
                      // a coefficient, added into twelve sums
  double loadPerSec;  // register loads per second
};

struct MachineLimit {
  bool measured;    // false when the processor has no 8-lane (AVX) unit
  LaneLimit lanes8, lanes16;
  double clockHz;   // core cycles per second, from a chain of dependent one-cycle adds
};

MachineLimit MeasureMachineLimit();

// The widest measured unit: 16 lanes where it was measured, else 8.
inline int WidestLanes(const MachineLimit& m) { return m.lanes16.measured ? 16 : 8; }

// Output frames per second at the ceiling of the `lanes`-wide unit: each frame needs
// channels * taps / lanes multiply-add pairs, at the greater of the kernel-shaped rate and the rate
// of the multiply and add units together (the true limit: every unit of both kinds busy).
inline double LimitFramesPerSec(const MachineLimit& m, int lanes, int channels, int taps) {
  const LaneLimit& l = lanes == 16 ? m.lanes16 : m.lanes8;
  const double pairs = l.pairPerSec > l.bothPerSec ? l.pairPerSec : l.bothPerSec;
  return pairs / (channels * taps / static_cast<double>(lanes));
}
