// Built with -mavx512f: the limit's loops at 16 lanes (see machine_limit_avx.cpp).
#include <immintrin.h>

#include "bench/machine_limit_spin.h"

namespace {

struct Reg16 {
  using V = __m512;
  static constexpr int kLanes = 16;
  static V Set(float x) { return _mm512_set1_ps(x); }
  // The address must be 64-byte aligned or the load faults; steps of 16 floats, 64 bytes, from an
  // aligned array keep it so.
  static V Load(const float* p) { return _mm512_load_ps(p); }
  static V Mul(V a, V b) { return _mm512_mul_ps(a, b); }
  static V Add(V a, V b) { return _mm512_add_ps(a, b); }
  static float First(V v) { return _mm512_cvtss_f32(v); }
  // Volatile keeps this load although nothing reads the register it fills.
  static void Touch(const float* p) { __asm__ volatile("vmovaps %0, %%zmm31" : : "m"(*reinterpret_cast<const __m512*>(p)) : "xmm31"); }
};

}  // namespace

float MachineSpinAvx512(int kind, long rounds) { return SpinKind<Reg16>(kind, rounds); }
// Kind 2 gives 12 although 24 instructions run, since multiplies and adds are counted separately.
int MachineSpinAvx512PerRound(int kind) { return PerRound<Reg16>(kind); }
