// The steered up-mix's vector analysis, written once for every register width: each lane takes the
// same single-precision steps, so every width gives the same bins and magnitudes. Included by one
// file per width, each built with its instruction set's flags, through the operators of GCC's
// vector types; `Ops` gives the width, the float and integer register types, the steps that have
// no operator (square root, truncation) and what the form does before the SSE code after it. Internal to each including file, so that no copy
// built with one set of flags stands in for another's.
#pragma once

#include <cstring>
#include <initializer_list>

#include "engine/mix/upmix_steer.h"

namespace {

template <class Ops>
struct SteerLanes {
  using F = typename Ops::F;
  using I = typename Ops::I;
  static constexpr uint32_t kWidth = Ops::kWidth;

  static F Splat(float c) {
    F v;
    for (uint32_t k = 0; k < kWidth; ++k) v[k] = c;
    return v;
  }

  static F Abs(F v) { return reinterpret_cast<F>(reinterpret_cast<I>(v) & 0x7FFFFFFF); }

  // kWidth frames from `at`; lanes past `count` are zero.
  static F Load(const float* samples, uint32_t at, uint32_t count) {
    F v;
    if (count >= kWidth) {
      std::memcpy(&v, samples + at, sizeof v);
      return v;
    }
    float lanes[kWidth] = {};
    for (uint32_t k = 0; k < count; ++k) lanes[k] = samples[at + k];
    std::memcpy(&v, lanes, sizeof v);
    return v;
  }

  // atan2: atan |r| = p + pi/4 with p the arctangent of t = (|r| - 1) / (|r| + 1) from the six-term
  // series (|t| <= 1), then the quadrant from the signs of y and x.
  static F Atan2(F y, F x) {
    const F tiny = Splat(1e-12f), one = Splat(1.0f);
    const F r = Abs((y + tiny) / (x + tiny));
    const F t = (r - one) / (r + one);
    const F t2 = t * t;
    F p = Splat(0.07528964f) - Splat(0.042909615f) * t2;
    for (float c : {0.10656264f, 0.142089f, 0.19993551f, 0.33333147f, 1.0f}) p = Splat(c) - t2 * p;
    p = t * p;
    // The sign bits as +-1 (a float comparison would take -0 for 0).
    const I signBit = reinterpret_cast<I>(Splat(-0.0f)), oneBits = reinterpret_cast<I>(one);
    const F ySign = reinterpret_cast<F>((reinterpret_cast<I>(y) & signBit) | oneBits);
    const F xSign = reinterpret_cast<F>((reinterpret_cast<I>(x) & signBit) | oneBits);
    const I yNegative = ySign < Splat(0.0f);
    const I sameSign = ySign == xSign;
    const F quarter = Splat(0.7853982f);
    const F same = p + quarter;
    const F opposite = (Splat(1.5707964f) - p) + quarter;
    const F angle =
        reinterpret_cast<F>((sameSign & reinterpret_cast<I>(same)) | (~sameSign & reinterpret_cast<I>(opposite)));
    return angle - reinterpret_cast<F>(yNegative & reinterpret_cast<I>(Splat(3.1415927f)));
  }

  // ConvSteerBin in every lane: below 0 to 0, above 63 to 63.
  static I ClampToBins(I bin) {
    bin = ~(bin < 0) & bin;
    const I above = bin > 63;
    return (~above & bin) | (above & 63);
  }

  static void Analyse(ConvUpmixState* up, const float* left, const float* right, uint32_t from, uint32_t to,
                      ConvFrontFilter* filter) {
    const F tiny = Splat(1e-12f);
    ConvHighPassPair fronts(filter->filters);
    const uint32_t filterFrom = filter->next;
    uint32_t next = filterFrom;
    const float* samples = filter->samples;
    const size_t channels = filter->channels;
    for (uint32_t f = from; f < to; f += kWidth) {
      // As many frames of the next segment's high-pass as this group analyses: their recursions
      // wait on every step, and this group's independent work fills the waits.
      const uint32_t stop = filter->end - next < kWidth ? filter->end : next + kWidth;
      for (; next < stop; ++next) fronts.Step(samples + next * channels, filter->left + next, filter->right + next);
      // A group never reaches past the block: lanes beyond `to` are computed but add nothing.
      const uint32_t lanes = to - f < kWidth ? to - f : kWidth;
      const F l = Load(left, f, lanes), r = Load(right, f, lanes);
      const F m = Ops::Sqrt(l * l + r * r) + tiny;
      const F y = (Abs(r) - Abs(l)) / m;
      const F x = ((Abs(l + r) + tiny) - Abs(l - r)) / (Splat(1.4142135f) * m);
      const F a = Atan2(y, x);
      // The shifted value is truncated: a negative a lands one bin lower than in the scalar form
      // unless its product is whole. Truncated as the instruction does: a value out of range gives
      // INT32_MIN, clamped to bin 0.
      const I bins = ClampToBins(Ops::Truncate(Splat(10.185925f) * a + Splat(32.0f)));
      for (uint32_t k = 0; k < lanes; ++k) up->histogram[bins[k]] += m[k];
    }
    fronts.Store(filter->filters, next - filterFrom);
    filter->next = next;
    Ops::Leave();
  }
};

}  // namespace
