// The loops that bench/machine_limit.cpp times, for one register width: included by
// machine_limit_avx.cpp (8 lanes, -mavx) and machine_limit_avx512.cpp (16 lanes, -mavx512f), each
// with its own Reg. Internal linkage only: a shared definition could be merged by the linker into
// code that runs without the wider unit.
#pragma once

namespace {

// Twelve independent chains per kind: more than latency times issue width on current cores, so
// throughput, not latency, is measured.
template <class Reg, int kMul, int kAdd>
float Spin(long rounds) {
  using V = typename Reg::V;
  V m[kMul > 0 ? kMul : 1], a[kAdd > 0 ? kAdd : 1];
  for (V& v : m) v = Reg::Set(1.0f);
  for (V& v : a) v = Reg::Set(0.0f);
  const V scale = Reg::Set(1.0000001f), step = Reg::Set(1e-7f);
  for (long r = 0; r < rounds; ++r) {
#pragma GCC unroll 12
    for (int i = 0; i < kMul; ++i) m[i] = Reg::Mul(m[i], scale);
#pragma GCC unroll 12
    for (int i = 0; i < kAdd; ++i) a[i] = Reg::Add(a[i], step);
  }
  float sink = 0;  // keeps the chains alive
  for (V& v : m) sink += Reg::First(v);
  for (V& v : a) sink += Reg::First(v);
  return sink;
}

// The kernel's own shape: twelve sums, each adding per round the product of a coefficient
// register and a register of samples loaded from the first-level cache. Twelve chains of
// three-cycle adds leave the units, not the latency, as the bound; a multiply feeding each add
// keeps the multiplies off the chains, as in the kernel.
template <class Reg>
float Products(long rounds) {
  using V = typename Reg::V;
  constexpr int kLanes = Reg::kLanes;
  alignas(64) static float samples[12 * kLanes];
  for (int i = 0; i < 12 * kLanes; ++i) samples[i] = 1e-3f * static_cast<float>(i);
  V s[12];
  for (V& v : s) v = Reg::Set(0.0f);
  const V k = Reg::Set(0.999f);
  const float* p = samples;
  for (long r = 0; r < rounds; ++r) {
    __asm__("" : "+r"(p));  // every round loads its samples again, as the kernel's loop does
#pragma GCC unroll 12
    for (int i = 0; i < 12; ++i) s[i] = Reg::Add(s[i], Reg::Mul(k, Reg::Load(p + kLanes * i)));
  }
  float sink = 0;
  for (V& v : s) sink += Reg::First(v);
  return sink;
}

// Twelve register loads a round from the first-level cache, each folded into an exclusive or of
// integer registers by the unit that checks a load (no arithmetic unit of the floats is used).
template <class Reg>
float Loads(long rounds) {
  constexpr int kLanes = Reg::kLanes;
  alignas(64) static float samples[12 * kLanes];
  for (int i = 0; i < 12 * kLanes; ++i) samples[i] = 1e-3f * static_cast<float>(i);
  const float* p = samples;
  for (long r = 0; r < rounds; ++r) {
    __asm__("" : "+r"(p));
#pragma GCC unroll 12
    for (int i = 0; i < 12; ++i) Reg::Touch(p + kLanes * i);
  }
  return samples[0];
}

// Chains of each kind in kind 2: twelve where the registers hold 24 chains (32 registers at 16
// lanes), seven with 16 registers (8 lanes: 14 chains and the two constants).
template <class Reg>
constexpr int BothChains() {
  return Reg::kLanes == 16 ? 12 : 7;
}

// kind 0: 12 multiply chains; 1: 12 add chains; 2: BothChains multiply and as many add chains
// together (both kinds of unit at once); 3: 12 sums of products (12 loads, multiplies and adds a
// round); 4: 12 loads a round. Returns a value to keep.
// Instructions of one kind per round of SpinKind(kind).
template <class Reg>
constexpr int PerRound(int kind) {
  return kind == 2 ? BothChains<Reg>() : 12;
}

template <class Reg>
float SpinKind(int kind, long rounds) {
  switch (kind) {
    case 0: return Spin<Reg, 12, 0>(rounds);
    case 1: return Spin<Reg, 0, 12>(rounds);
    case 2: return Spin<Reg, BothChains<Reg>(), BothChains<Reg>()>(rounds);
    case 3: return Products<Reg>(rounds);
    default: return Loads<Reg>(rounds);
  }
}

}  // namespace
