// Conversions that the fuzz targets leave to the tests because each run would take a large part
// of a second or more: filter tables that take long to design (every open designs its table;
// small ones, at ratios such as 2:1, 3:2 or 1:6, run the same code as 44.1 -> 48 kHz), limiters
// whose state is near the bound, and steep up-sampling, which multiplies every fed frame.
#pragma once

#include <cstdint>

#include "engine/coding/limiter.h"
#include "engine/resample/design.h"

namespace fuzz {

constexpr uint64_t kMaxTableBytes = 8u << 10;
constexpr uint64_t kMaxLimiterBytes = 4u << 20;
constexpr uint32_t kMaxUpsampling = 8;

inline bool Costly(uint32_t inRate, uint32_t outRate, uint32_t quality, uint32_t outChannels) {
  ConvResampleShape shape{};
  if (inRate != outRate && ConvResampleShapeFor(inRate, outRate, static_cast<int32_t>(quality), &shape) &&
      ConvTableFloats(shape) * sizeof(float) > kMaxTableBytes) {
    return true;
  }
  if (inRate != 0 && outRate / inRate >= kMaxUpsampling) return true;
  const uint64_t limiter = ConvLimiterStateBytes(outChannels, ConvLimiterWindow(outRate));
  return limiter > kMaxLimiterBytes && limiter <= kConvMaxStateBytes;
}

}  // namespace fuzz
