// Built with -mavx: the limit's loops at 8 lanes. Nothing but the loops lives here: a library
// template instantiated in this file could be merged by the linker into code that runs without
// AVX.
#include <immintrin.h>

#include "bench/machine_limit_spin.h"

namespace {

struct Reg8 {
  using V = __m256;
  static constexpr int kLanes = 8;
  static V Set(float x) { return _mm256_set1_ps(x); }
  static V Load(const float* p) { return _mm256_load_ps(p); }
  static V Mul(V a, V b) { return _mm256_mul_ps(a, b); }
  static V Add(V a, V b) { return _mm256_add_ps(a, b); }
  static float First(V v) { return _mm256_cvtss_f32(v); }
  static void Touch(const float* p) { __asm__ volatile("vmovaps %0, %%ymm15" : : "m"(*reinterpret_cast<const __m256*>(p)) : "xmm15"); }
};

}  // namespace

float MachineSpinAvx(int kind, long rounds) { return SpinKind<Reg8>(kind, rounds); }
int MachineSpinAvxPerRound(int kind) { return PerRound<Reg8>(kind); }
