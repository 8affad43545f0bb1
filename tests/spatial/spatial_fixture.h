// Virtual-surround handles for the tests: float stereo output at the input's rate, so that the
// stage runs at that rate and its state can be read from the handle.
#pragma once

#include <cstdint>

#include "engine/conv.h"
#include "engine/conv_state.h"
#include "tests/support/conversion.h"

inline ConvFormat SurroundInput(uint16_t channels, uint32_t mask, uint32_t rate) {
  return ConvFormat{kConvTagFloat, channels, rate, 32, 0, mask};
}

inline ConvFormat StereoOutput(uint32_t rate) { return ConvFormat{kConvTagFloat, 2, rate, 32, 0, 0x3}; }

// Bits set among the nine speaker positions of a mask.
inline uint16_t PositionCount(uint32_t mask) {
  uint16_t n = 0;
  for (uint32_t bit : {0x1u, 0x2u, 0x4u, 0x8u, 0x10u, 0x20u, 0x100u, 0x200u, 0x400u}) n += (mask & bit) ? 1 : 0;
  return n;
}

struct SurroundHandle : Conversion {
  SurroundHandle(uint32_t mode, uint32_t mask, uint32_t rate, uint16_t channels = 0)
      : Conversion(SurroundInput(channels ? channels : PositionCount(mask), mask, rate), StereoOutput(rate),
                   ConvOptions{mode, 0, 0}) {}
  const ConvSpatialState& sp() const { return handle()->spatial; }
};
