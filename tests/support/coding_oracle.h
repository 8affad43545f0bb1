// Slow reference for sample coding: each sample written out from the formulas in long double, one
// at a time, with none of the engine's row loops, grids or vector code.
#pragma once

#include <cstdint>
#include <vector>

namespace oracle {

// Working value of one little-endian PCM sample (`bits` wide, at `sample`) times `gain`, added to
// `previous`, rounded to float once.
float DecodePcm(uint32_t bits, const uint8_t* sample, long double gain = 1.0L, float previous = 0.0f);

// Per-channel state of the error feedback, as the engine keeps it.
struct Shaper {
  float error[8] = {};
  float c0 = 0, c1 = 0, c2 = 0, c3 = 0;  // the same set in every channel
  float y1[8] = {}, x1[8] = {}, x2[8] = {};
  explicit Shaper(int set = 0);  // 1 or 2: that coefficient set; 0: none
};

// Encodes interleaved `in` (channels per frame) as `bits`-wide integer PCM. `dither` takes three
// draws of the engine's generator per sample, in sample order from draw number `firstDraw` on;
// with a `shaper`, its state carries the error feedback. 24- and 32-bit output ignore both.
std::vector<uint8_t> EncodePcm(uint32_t bits, const std::vector<float>& in, int channels, bool dither,
                               uint64_t firstDraw, Shaper* shaper);

}  // namespace oracle
