// Slow reference for the resampler: the direct form over the whole stream, with none of the
// engine's histories, block handling or vector sums.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/resample/design.h"

// Resamples the whole interleaved stream `in` (channels per frame) with the table `coefs`: output
// frame i lies i*M/L input frames after input frame 0, input before frame 0 counts as silence, and
// each sample is the long double running sum over the 2K taps in order, rounded to float once (the
// x87 kernel's arithmetic), or the input sample itself at phase 0 when up-sampling.
// Without endOfInput only the frames whose whole window lies inside the input are produced; with
// it the input is followed by silence and every frame up to the end of the input is produced.
std::vector<float> OracleResample(const ConvResampleShape& shape, const float* coefs,
                                  const std::vector<float>& in, int channels, bool endOfInput);

// Sum over the taps of |coefficient * input| for output frame i, channel c: the scale of the
// rounding error that a float sum of the same terms can have.
long double OracleAbsSum(const ConvResampleShape& shape, const float* coefs,
                         const std::vector<float>& in, int channels, int64_t i, int c);

// The coefficient table from the same formula, in long double with the platform's sin and
// without rounding the taps to float: [L][2K].
std::vector<long double> OracleTable(const ConvResampleShape& shape);
