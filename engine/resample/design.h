// Resampler filter design: the reduced ratio, the filter length and the coefficient table.
#pragma once

#include <cstdint>

#include "engine/conv.h"
#include "engine/resample/coef_row.h"

// The conversion Rin -> Rout as a polyphase filter. Output frame i lies i*M/L input samples after
// input frame 0; its phase (i*M mod L) picks the table row and the whole part the input window.
struct ConvResampleShape {
  uint32_t M;      // phase step per output sample, in 1/L input samples: Rin / gcd
  uint32_t L;      // number of phases (table rows): Rout / gcd
  double ratio;    // Rin / Rout
  int32_t K;       // half-length in input samples; each row has 2K taps
  int32_t taps;    // 2K
  int32_t stride;  // floats from one table row to the next: taps rounded up to a multiple of 8,
                   // so that rows of a 32-byte aligned table start on 32-byte boundaries
  double fc;       // cut-off as a fraction of the INPUT Nyquist: 1.0 up, Rout/Rin * 0.94 down;
                   // the 0.94 keeps most of the transition band below the output Nyquist
};

// Largest coefficient table the engine designs, in bytes (rows padded to their stride): the
// engine's bound on a stage's state. 64 MiB admits every pair at normal quality up to 44100 ->
// 44101 Hz (44101 rows of 150 taps, 26.8 MB) with room to spare; larger tables (quality 1 at such
// pairs: 106 MB) are refused at open instead of thrashing memory.
constexpr uint64_t kConvResampleTableLimit = kConvMaxStateBytes;

// Fills `shape` for the rates and the quality option (1 = long filters, anything else = normal).
// False when a rate is 0, the rates are equal, or the table would exceed kConvResampleTableLimit;
// `shape` is then unspecified.
bool ConvResampleShapeFor(uint32_t inRate, uint32_t outRate, int32_t quality,
                          ConvResampleShape* shape);

// Modified Bessel function of the first kind, order 0, by its power series: the terms
// ((x/2)^m / m!)^2 are added while (x/2)^m / m! exceeds 1e-10. Double precision; x >= 0.
double ConvBesselI0(double x);

// coefs: [L phases][stride], row p at coefs + p * stride; taps 0 .. 2K-1 of row p = the
// Kaiser-windowed sinc (beta 12) sampled at t = k - p/L for k = 1-K .. K, tap K-1+k, each row
// scaled to a gain of 1 at 0 Hz (up to float rounding); the padding after the taps is 0.
// `coefs` holds ConvTableFloats(shape) floats. Double arithmetic throughout.
void ConvDesignTable(const ConvResampleShape& shape, float* coefs);

inline uint64_t ConvTableFloats(const ConvResampleShape& shape) {
  return uint64_t{shape.L} * static_cast<uint32_t>(shape.stride);
}

inline const float* ConvCoefRow(const float* coefs, const ConvResampleShape& shape, uint32_t p) {
  return ConvCoefRow(coefs, shape.stride, p);
}
