// Noise shaping: error feedback through a short filter, so that the requantisation noise of 8-,
// 16- and 20-bit output moves towards high frequencies.
#pragma once

#include <cstdint>

constexpr int kShapeChannels = 8;  // state is kept for 8 channel slots whatever the channel count

// s = c0*e + c1*x1 + c2*x2 - c3*y1 for filter input e; then x2 = x1, x1 = e, y1 = s.
struct ConvShapeFilter {
  float c0, c1, c2, c3;
  float y1;      // previous output
  float x1, x2;  // previous two inputs
};

struct ConvNoiseShaper {
  float error[kShapeChannels];  // per channel: output minus wanted value of the previous sample,
                                // in output steps; 0 after a saturated sample
  ConvShapeFilter filter[kShapeChannels];
};

// Errors 0; every filter record cleared, coefficients included.
void ConvShaperClear(ConvNoiseShaper* shaper);
// Loads coefficient set 1 into every record when option flag bit 1 is set, else set 2 when bit 2
// is set; otherwise leaves the records alone.
void ConvShaperLoad(ConvNoiseShaper* shaper, uint32_t flags);
// One filter step on input e (extended precision); returns s unrounded, stores x1 and y1 as floats.
long double ConvShapeStep(ConvShapeFilter* filter, long double e);
