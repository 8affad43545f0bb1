// The sums of the avx512 kernel's lane passes (kernel_avx512_lanes.cpp), for any lane kind
// (Kind::R its register, kGroups registers a row of windows, kRow floats a row): the sweeps over
// the blocks of 8 taps that make the sse kernel's lane sums, for one pass and for two passes over
// shared rows, and the sse finishing. Included only there (built with -mavx512f); internal
// linkage (see kernel_loop.h).
#pragma once

#include <algorithm>
#include <cstdint>

namespace {

// The lane sums of a pass in a sweep over the blocks of 8 taps: for lane sums m .. m + kLow - 1,
// lo[i] takes tap m + i of every block and hi[i] tap m + i + 4, each of kGroups registers.
template <class Kind, int kLow>
struct Sweep {
  typename Kind::R::V lo[kLow][Kind::kGroups], hi[kLow][Kind::kGroups];
};

// Where lane sum n's halves lie among the sums a pass keeps between chunks (8 registers a group).
template <class Kind>
constexpr int KeptAt(int n, int g) {
  return 2 * n * Kind::kGroups + g;
}

// A sweep's sums from zero, or (kFrom) from the kept ones.
template <class Kind, int kLow, bool kFrom>
[[gnu::always_inline]] inline void StartSweep(Sweep<Kind, kLow>& s, int m, const typename Kind::R::V* from) {
#pragma GCC unroll 4
  for (int i = 0; i < kLow; ++i) {
#pragma GCC unroll 8
    for (int g = 0; g < Kind::kGroups; ++g) {
      s.lo[i][g] = kFrom ? from[KeptAt<Kind>(m + i, g)] : Kind::R::Zero();
      s.hi[i][g] = kFrom ? from[KeptAt<Kind>(m + i, g) + Kind::kGroups] : Kind::R::Zero();
    }
  }
}

// A sweep's sums kept (kKeep) or added to a_m: a[m + i] = lo[i] + hi[i].
template <class Kind, int kLow, bool kKeep>
[[gnu::always_inline]] inline void EndSweep(const Sweep<Kind, kLow>& s, int m, typename Kind::R::V* keep,
                                            typename Kind::R::V a[4][Kind::kGroups]) {
#pragma GCC unroll 4
  for (int i = 0; i < kLow; ++i) {
#pragma GCC unroll 8
    for (int g = 0; g < Kind::kGroups; ++g) {
      if (kKeep) {
        keep[KeptAt<Kind>(m + i, g)] = s.lo[i][g];
        keep[KeptAt<Kind>(m + i, g) + Kind::kGroups] = s.hi[i][g];
      } else {
        a[m + i][g] = Kind::R::Add(s.lo[i][g], s.hi[i][g]);
      }
    }
  }
}

// One tap of a sweep's block: tap j + m + i (and + 4) of row r against the windows' rows x.
template <class Kind, int kLow>
[[gnu::always_inline]] inline void SweepBlock(Sweep<Kind, kLow>& s, const float* r, int32_t j, int m,
                                              const float* x) {
  using R = typename Kind::R;
  constexpr int kWidth = static_cast<int>(Kind::kRow / Kind::kGroups);
#pragma GCC unroll 4
  for (int i = 0; i < kLow; ++i) {
    const typename R::V k0 = R::Broadcast(r + j + m + i), k1 = R::Broadcast(r + j + m + i + 4);
#pragma GCC unroll 8
    for (int g = 0; g < Kind::kGroups; ++g) {
      s.lo[i][g] = R::Add(s.lo[i][g], R::Mul(k0, R::Load(x + (m + i) * Kind::kRow + kWidth * g)));
      s.hi[i][g] = R::Add(s.hi[i][g], R::Mul(k1, R::Load(x + (m + i + 4) * Kind::kRow + kWidth * g)));
    }
  }
}

// The blocks of taps j0 .. j1 (multiples of 8) of a pass on row r whose windows begin at row z.
template <class Kind, int kLow>
[[gnu::always_inline]] inline void SweepTaps(Sweep<Kind, kLow>& s, const float* r, const float* z, int32_t j0,
                                             int32_t j1, int m) {
  const float* x = z + int64_t{j0} * Kind::kRow;
  for (int32_t j = j0; j < j1; j += 8, x += 8 * Kind::kRow) SweepBlock<Kind, kLow>(s, r, j, m, x);
}

// Two passes over the same rows: pass A's taps j0 .. j1 on row ra with windows from row z, and
// pass B's taps j0 - d .. j1 - d on row rb, whose windows begin d rows later (d a multiple of 8,
// so tap t of A and tap t - d of B fall in the same lane sum): each row loaded serves both.
template <class Kind, int kLow>
[[gnu::always_inline]] inline void SweepTapsTwice(Sweep<Kind, kLow>& sa, Sweep<Kind, kLow>& sb, const float* ra,
                                                  const float* rb, const float* z, int32_t d, int32_t j0,
                                                  int32_t j1, int m) {
  using R = typename Kind::R;
  constexpr int kWidth = static_cast<int>(Kind::kRow / Kind::kGroups);
  const float* x = z + int64_t{j0} * Kind::kRow;
  for (int32_t j = j0; j < j1; j += 8, x += 8 * Kind::kRow) {
#pragma GCC unroll 4
    for (int i = 0; i < kLow; ++i) {
      const typename R::V a0 = R::Broadcast(ra + j + m + i), a1 = R::Broadcast(ra + j + m + i + 4);
      const typename R::V b0 = R::Broadcast(rb + (j - d) + m + i), b1 = R::Broadcast(rb + (j - d) + m + i + 4);
#pragma GCC unroll 8
      for (int g = 0; g < Kind::kGroups; ++g) {
        typename R::V lo = R::Load(x + (m + i) * Kind::kRow + kWidth * g);
        typename R::V hi = R::Load(x + (m + i + 4) * Kind::kRow + kWidth * g);
        // Loaded once into a register: the compiler would otherwise fold the load into both
        // multiplies, loading the row twice.
        asm("" : "+v"(lo), "+v"(hi));
        sa.lo[i][g] = R::Add(sa.lo[i][g], R::Mul(a0, lo));
        sb.lo[i][g] = R::Add(sb.lo[i][g], R::Mul(b0, lo));
        sa.hi[i][g] = R::Add(sa.hi[i][g], R::Mul(a1, hi));
        sb.hi[i][g] = R::Add(sb.hi[i][g], R::Mul(b1, hi));
      }
    }
  }
}

// A pass finished as the sse kernel finishes: (a0 + a2) + (a1 + a3), then the taps after the last
// whole block one at a time, from row r and the windows' rows z.
template <class Kind>
[[gnu::always_inline]] inline void FinishPass(const float* r, const float* z, int32_t taps,
                                              typename Kind::R::V a[4][Kind::kGroups],
                                              typename Kind::R::V sums[Kind::kGroups]) {
  using R = typename Kind::R;
  constexpr int kWidth = static_cast<int>(Kind::kRow / Kind::kGroups);
#pragma GCC unroll 8
  for (int g = 0; g < Kind::kGroups; ++g) sums[g] = R::Add(R::Add(a[0][g], a[2][g]), R::Add(a[1][g], a[3][g]));
  for (int32_t j = taps & ~7; j < taps; ++j) {
    const typename R::V k = R::Broadcast(r + j);
#pragma GCC unroll 8
    for (int g = 0; g < Kind::kGroups; ++g) {
      sums[g] = R::Add(sums[g], R::Mul(k, R::Load(z + j * Kind::kRow + kWidth * g)));
    }
  }
}

// The sums of every register of the pass on row r whose windows begin at row z over the blocks
// of 8 taps from j0 to j1, lane sums m, m + 1, m + 4 and m + 5 for m = 0 and 2, then as the sse
// kernel finishes. In pieces (chunked passes): kFrom starts the lane sums from `from` instead of
// zero, kKeep leaves them in `keep` unfinished.
template <class Kind, bool kFrom = false, bool kKeep = false>
[[gnu::always_inline]] inline void LaneBlocks(const float* r, const float* z, int32_t j0, int32_t j1, int32_t taps,
                                              const typename Kind::R::V* from, typename Kind::R::V* keep,
                                              typename Kind::R::V sums[Kind::kGroups]) {
  constexpr int kLow = Kind::kSums / 2;
  typename Kind::R::V a[4][Kind::kGroups];
#pragma GCC unroll 4
  for (int m = 0; m < 4; m += kLow) {
    Sweep<Kind, kLow> s;
    StartSweep<Kind, kLow, kFrom>(s, m, from);
    SweepTaps<Kind, kLow>(s, r, z, j0, j1, m);
    EndSweep<Kind, kLow, kKeep>(s, m, keep, a);
  }
  if (!kKeep) FinishPass<Kind>(r, z, taps, a, sums);
}

// Two passes at once (SweepTapsTwice), kSums lane sums of each a sweep: A's taps j0 .. j1 and B's
// j0 - d .. j1 - d, except that B's first chunk starts at its tap 0 and its last one ends at
// `whole` (the first has d more taps of A alone, the last d more of B alone). Both are finished
// unless kKeep.
template <class Kind, int kSums, bool kFrom, bool kKeep>
[[gnu::always_inline]] inline void TwoLaneBlocks(const float* ra, const float* rb, const float* z, int32_t d,
                                                 int32_t j0, int32_t j1, int32_t taps,
                                                 const typename Kind::R::V* fromA, const typename Kind::R::V* fromB,
                                                 typename Kind::R::V* keepA, typename Kind::R::V* keepB,
                                                 typename Kind::R::V sa[Kind::kGroups],
                                                 typename Kind::R::V sb[Kind::kGroups]) {
  constexpr int kLow = kSums / 2;
  const int32_t whole = taps & ~7;
  const int32_t b0 = kFrom ? j0 - d : 0, b1 = kKeep ? j1 - d : whole;  // B's taps
  const int32_t lo = std::max(j0, b0 + d), hi = std::min(j1, b1 + d);  // both, in A's taps
  const float* const zb = z + int64_t{d} * Kind::kRow;
  // a_m of both passes wait in memory: the chains of the next sweep take every register.
  alignas(64) typename Kind::R::V a[4][Kind::kGroups], b[4][Kind::kGroups];
#pragma GCC unroll 4
  for (int m = 0; m < 4; m += kLow) {
    asm volatile("" : : "r"(&a[0][0]), "r"(&b[0][0]) : "memory");
    Sweep<Kind, kLow> s, t;
    StartSweep<Kind, kLow, kFrom>(s, m, fromA);
    StartSweep<Kind, kLow, kFrom>(t, m, fromB);
    SweepTaps<Kind, kLow>(s, ra, z, j0, lo, m);
    SweepTaps<Kind, kLow>(t, rb, zb, b0, lo - d, m);
    SweepTapsTwice<Kind, kLow>(s, t, ra, rb, z, d, lo, hi, m);
    SweepTaps<Kind, kLow>(s, ra, z, hi, j1, m);
    SweepTaps<Kind, kLow>(t, rb, zb, hi - d, b1, m);
    EndSweep<Kind, kLow, kKeep>(s, m, keepA, a);
    EndSweep<Kind, kLow, kKeep>(t, m, keepB, b);
  }
  if (kKeep) return;
  FinishPass<Kind>(ra, z, taps, a, sa);
  FinishPass<Kind>(rb, zb, taps, b, sb);
}

}  // namespace
