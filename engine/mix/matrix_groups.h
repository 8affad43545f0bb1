// The mixer's group loops of its AVX forms, written once for every register width: each lane does
// what the pair loop (matrix.cpp) does for its frame, so the bits are the same. `Ops` gives the
// width, the register types and the steps that have no operator in GCC's vector types (loading
// and widening the inputs, the midpoint and zero tests, the conversions, loads and stores). Internal to
// each file that includes it (each is built with its own instruction-set flags, so no copy may
// stand in for another's).
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "engine/mix/matrix_terms.h"

namespace {

// The outputs of four frames, output j's four in column[j], interleaved into the frames at `out`:
// four outputs at a time transposed into four frames' runs, then a pair, then a single.
__attribute__((always_inline)) inline void ConvMixStoreQuad(const __m128* column, float* out, uint32_t outputs) {
  uint32_t j = 0;
  for (; j + 4 <= outputs; j += 4) {
    __m128 a = column[j], b = column[j + 1], c = column[j + 2], d = column[j + 3];
    _MM_TRANSPOSE4_PS(a, b, c, d);
    _mm_storeu_ps(out + j, a);
    _mm_storeu_ps(out + outputs + j, b);
    _mm_storeu_ps(out + 2 * outputs + j, c);
    _mm_storeu_ps(out + 3 * outputs + j, d);
  }
  for (; j + 2 <= outputs; j += 2) {
    const __m128 low = _mm_unpacklo_ps(column[j], column[j + 1]), high = _mm_unpackhi_ps(column[j], column[j + 1]);
    _mm_storel_pi(reinterpret_cast<__m64*>(out + j), low);
    _mm_storeh_pi(reinterpret_cast<__m64*>(out + outputs + j), low);
    _mm_storel_pi(reinterpret_cast<__m64*>(out + 2 * outputs + j), high);
    _mm_storeh_pi(reinterpret_cast<__m64*>(out + 3 * outputs + j), high);
  }
  for (; j < outputs; ++j) {
    float result[4];
    _mm_storeu_ps(result, column[j]);
    for (uint32_t k = 0; k < 4; ++k) out[k * outputs + j] = result[k];
  }
}

template <class Ops>
struct MixGroups {
  using Sums = typename Ops::Sums;      // kFrames doubles
  using Column = typename Ops::Column;  // kFrames floats
  static constexpr uint32_t kFrames = Ops::kFrames;

  // One term for kFrames frames: the next running sums as doubles whose float is the sum's (the
  // double sums, and the definition's float where a lane needs it), left unrounded so that the last
  // term's sums are rounded only once. The error of the double sum only matters on a midpoint, so
  // it is formed only where a lane lies on one.
  __attribute__((always_inline)) static Sums Term(const ConvMixPlan& plan, uint32_t j, uint32_t t, const Sums* x,
                                                  const float* in, Sums sum) {
    const Sums b = Ops::Splat(plan.weight[j][t]) * x[plan.input[j][t]];
    Sums d = sum + b;
    const int onMidpoint = Ops::OnMidpoint(d);
    if (onMidpoint) {
      const Sums bPart = d - sum;
      const Sums error = (sum - (d - bPart)) + (b - bPart);
      // Not equal to 0, a NaN error included, as the pair loop's test takes it.
      const int unusual = Ops::NonZero(error) & onMidpoint;
      if (unusual) {
        double lanes[kFrames], sums[kFrames];
        Ops::StoreLanes(lanes, d);
        Ops::StoreLanes(sums, sum);
        ConvMixRedoLanes(plan, j, t, in + plan.input[j][t], plan.inputs, sums, lanes, unusual,
                         static_cast<int>(kFrames));
        d = Ops::LoadLanes(lanes);
      }
    }
    return d;
  }

  // A running sum rounded to float, as the next term takes it.
  __attribute__((always_inline)) static Sums Rounded(Sums sum) { return Ops::Widened(Ops::Narrowed(sum)); }

  // The first term is its product, exact in double, left unrounded as Term leaves its sums; 0 + the
  // product makes a zero product +0, as the sum from +0 does.
  __attribute__((always_inline)) static Sums FirstTerm(const ConvMixPlan& plan, uint32_t j, const Sums* x) {
    const Sums zero = Ops::Splat(0.0);
    if (plan.terms[j] == 0) return zero;
    return zero + Ops::Splat(plan.weight[j][0]) * x[plan.input[j][0]];
  }

  // Two groups at a time where they are there, independent of each other, so that the rounding of
  // one group's terms overlaps with the other's; then one. Returns the frames mixed.
  static uint32_t Run(const ConvMixPlan& plan, const float* src, float* dst, uint32_t frames) {
    const uint32_t inputs = plan.inputs, outputs = plan.outputs;
    Sums x[kConvMixPlanned], x2[kConvMixPlanned];
    Column column[kConvMixPlanned], column2[kConvMixPlanned];
    uint32_t f = 0;
    for (; f + 2 * kFrames <= frames; f += 2 * kFrames) {
      const float* in = src + static_cast<size_t>(f) * inputs;
      const float* in2 = in + kFrames * static_cast<size_t>(inputs);
      float* out = dst + static_cast<size_t>(f) * outputs;
      Ops::Widen(in, inputs, x);
      Ops::Widen(in2, inputs, x2);
      for (uint32_t j = 0; j < outputs; ++j) {
        Sums sum = FirstTerm(plan, j, x), sum2 = FirstTerm(plan, j, x2);
        for (uint32_t t = 1; t < plan.terms[j]; ++t) {
          sum = Term(plan, j, t, x, in, Rounded(sum));
          sum2 = Term(plan, j, t, x2, in2, Rounded(sum2));
        }
        column[j] = Ops::Narrowed(sum);
        column2[j] = Ops::Narrowed(sum2);
      }
      Ops::Store(column, out, outputs);
      Ops::Store(column2, out + kFrames * static_cast<size_t>(outputs), outputs);
    }
    for (; f + kFrames <= frames; f += kFrames) {
      const float* in = src + static_cast<size_t>(f) * inputs;
      Ops::Widen(in, inputs, x);
      for (uint32_t j = 0; j < outputs; ++j) {
        Sums sum = FirstTerm(plan, j, x);
        for (uint32_t t = 1; t < plan.terms[j]; ++t) sum = Term(plan, j, t, x, in, Rounded(sum));
        column[j] = Ops::Narrowed(sum);
      }
      Ops::Store(column, dst + static_cast<size_t>(f) * outputs, outputs);
    }
    _mm256_zeroupper();
    return f;
  }
};

}  // namespace
