// The count of clipped samples: every integer width and every encoding path counts the samples
// that saturation changed and nothing else; float output counts none; a reset starts again.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/support/conversion.h"

namespace {

// Ten samples, five of them beyond what any output can hold whatever the dither or shaping adds,
// and the rest (-128/127 included, the 8-bit output's lowest value) within it.
std::vector<float> Pattern() {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  return {0.0f, 0.5f, -0.9f, 0.9f, 1.5f, -1.5f, 2.0f, nan, inf, -inf};
}

uint64_t Clipped(const ConvFormat& out, uint32_t flags, uint32_t repeats, uint32_t preset = 1) {
  std::vector<float> in;
  for (uint32_t r = 0; r < repeats; ++r) for (float x : Pattern()) in.push_back(x);
  Conversion c(FloatFormatOf(1), out, ConvOptions{0, 0, flags}, preset);
  EXPECT_EQ(c.opened(), kConvOk);
  c.Run(FloatBytes(in), {7, 100});
  uint64_t n = ~0ull;
  EXPECT_EQ(ConvClippedSamples(c.handle(), &n), kConvOk);
  return n;
}

TEST(ClipCount, EveryWidthAndPathCountsWhatSaturationChanged) {
  struct Case {
    uint16_t bits;
    uint32_t flags;
  };
  const uint32_t triangular = kConvFlagDitherTriangular;
  for (const Case& c : {Case{8, 0}, Case{16, 0}, Case{20, 0}, Case{24, 0}, Case{32, 0},
                        Case{8, kConvFlagDither}, Case{16, kConvFlagShape1}, Case{20, kConvFlagDither | kConvFlagShape2},
                        Case{8, triangular}, Case{16, triangular}, Case{20, triangular},
                        Case{16, triangular | kConvFlagShape1}, Case{8, triangular | kConvFlagShape2}}) {
    EXPECT_EQ(Clipped(PcmFormatOf(1, c.bits), c.flags, 41), 5u * 41) << c.bits << " bits, flags " << c.flags;
  }
  EXPECT_EQ(Clipped(FloatFormatOf(1), 0, 41), 0u);
}

// Rounding up to full scale is no clip; one step past it is.
TEST(ClipCount, TheEdgesOfFullScale) {
  struct Case {
    uint16_t bits;
    float x;
    uint64_t clipped;
  };
  for (const Case& c : {Case{16, 1.0f, 0}, Case{16, -1.0f, 0}, Case{16, 32768.5f / 32767, 1},
                        Case{16, -32768.5f / 32767, 1}, Case{8, -128.0f / 127, 0}, Case{8, 1.0f, 0},
                        Case{8, 128.0f / 127, 1}, Case{24, 1.0f, 0}, Case{24, 8388608.5f / 8388607, 1},
                        Case{32, 1.0f, 0}, Case{32, 1.0001f, 1}, Case{32, -1.0001f, 1}}) {
    Conversion conv(FloatFormatOf(1), PcmFormatOf(1, c.bits));
    // Eleven frames: the four-at-a-time screen and the samples past it both see the value.
    std::vector<float> in(11, c.x);
    conv.Run(FloatBytes(in), {11});
    uint64_t n = 0;
    ASSERT_EQ(ConvClippedSamples(conv.handle(), &n), kConvOk);
    EXPECT_EQ(n, c.clipped * 11) << c.bits << " bits, " << c.x;
  }
}

TEST(ClipCount, ResetStartsAgainAndNullsAreRefused) {
  Conversion c(FloatFormatOf(1), PcmFormatOf(1, 16));
  c.Run(FloatBytes(std::vector<float>(9, 3.0f)), {9});
  uint64_t n = 0;
  ASSERT_EQ(ConvClippedSamples(c.handle(), &n), kConvOk);
  EXPECT_EQ(n, 9u);
  ASSERT_EQ(ConvReset(c.handle()), kConvOk);
  ASSERT_EQ(ConvClippedSamples(c.handle(), &n), kConvOk);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(ConvClippedSamples(nullptr, &n), kConvBadArgument);
  EXPECT_EQ(ConvClippedSamples(c.handle(), nullptr), kConvBadArgument);
}

// Virtual surround of loud 5.1 at unit level clips; a lower level preset brings in the limiter,
// and then nothing does.
TEST(ClipCount, TheLimiterOfALowerLevelLeavesNothingToClip) {
  std::vector<float> loud(6 * 9600);
  for (size_t i = 0; i < loud.size(); ++i) loud[i] = (i / 6 / 40) % 2 ? 0.95f : -0.95f;
  for (uint32_t preset : {1u, 2u}) {
    Conversion c(FloatFormatOf(6), PcmFormatOf(2, 16), ConvOptions{kConvModeSurroundFirst, 0, 0}, preset);
    ASSERT_EQ(c.opened(), kConvOk);
    c.Run(FloatBytes(loud), {4800});
    uint64_t n = 0;
    ASSERT_EQ(ConvClippedSamples(c.handle(), &n), kConvOk);
    if (preset == 1) {
      EXPECT_GT(n, 1000u);
    } else {
      EXPECT_EQ(n, 0u);
    }
  }
}

}  // namespace
