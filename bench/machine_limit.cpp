#include "bench/machine_limit.h"

#include <algorithm>
#include <chrono>

// machine_limit_avx.cpp and machine_limit_avx512.cpp: the loops and their instructions a round.
float MachineSpinAvx(int kind, long rounds);
int MachineSpinAvxPerRound(int kind);
float MachineSpinAvx512(int kind, long rounds);
int MachineSpinAvx512PerRound(int kind);

struct Spin {
  float (*run)(int kind, long rounds);
  int (*perRound)(int kind);
};

namespace {

// Instructions per second of spin(kind) (of one kind, for kind 2), best of three runs of about
// half a second.
double Rate(Spin spin, int kind) {
  constexpr long kRounds = 40000000;
  double best = 0;
  for (int trial = 0; trial < 3; ++trial) {
    const auto t0 = std::chrono::steady_clock::now();
    volatile float keep = spin.run(kind, kRounds);
    (void)keep;
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    best = std::max(best, kRounds * static_cast<double>(spin.perRound(kind)) / s);
  }
  return best;
}

// Cycles per second: a chain of dependent integer adds, one per cycle on every x86 core of the
// last decade (the empty asm keeps the compiler from folding the chain), best of three runs.
double ClockHz() {
  constexpr long kRounds = 50000000;
  double best = 0;
  for (int trial = 0; trial < 3; ++trial) {
    long x = trial;
    const auto t0 = std::chrono::steady_clock::now();
    for (long r = 0; r < kRounds; ++r) {
#pragma GCC unroll 8
      for (int k = 0; k < 8; ++k) {
        x += r;
        asm volatile("" : "+r"(x));
      }
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    volatile long keep = x;
    (void)keep;
    best = std::max(best, kRounds * 8.0 / s);
  }
  return best;
}

LaneLimit Lanes(Spin spin) {
  LaneLimit l = {};
  l.measured = true;
  l.mulPerSec = Rate(spin, 0);
  l.addPerSec = Rate(spin, 1);
  l.bothPerSec = Rate(spin, 2);
  l.pairPerSec = Rate(spin, 3);
  l.loadPerSec = Rate(spin, 4);
  return l;
}

}  // namespace

MachineLimit MeasureMachineLimit() {
  MachineLimit l = {};
  if (!__builtin_cpu_supports("avx")) return l;
  l.measured = true;
  l.lanes8 = Lanes({MachineSpinAvx, MachineSpinAvxPerRound});
  if (__builtin_cpu_supports("avx512f")) l.lanes16 = Lanes({MachineSpinAvx512, MachineSpinAvx512PerRound});
  l.clockHz = ClockHz();
  return l;
}
