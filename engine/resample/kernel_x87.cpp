#include "engine/resample/kernel_loop.h"

void ConvResampleKernel_x87(const ConvResampleJob* job) {
  RunOutputs(job, [](const float* row, const float* x, int32_t taps) {
    // A product of two floats has at most 48 significant bits, so it is exact in long double
    // (64 bits); only the running sum rounds, and it is rounded to float once at the end. This
    // needs the x87 precision control at 64 bits, which the engine's entry points set.
    long double sum = 0.0L;
    for (int32_t j = 0; j < taps; ++j) sum += static_cast<long double>(row[j]) * x[j];
    return static_cast<float>(sum);
  });
}
