// The renderers work on the stage's record and a rate alone: designed on a record of their own,
// they give the paths of a handle's stage, and the largest of the measures they return is the
// design peak that the stage divides its gains by. The loudspeaker paths' vector form gives the
// bits of the recursion as written.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "engine/spatial/binaural.h"
#include "engine/spatial/crosstalk.h"
#include "engine/spatial/room.h"
#include "engine/spatial/spatial.h"
#include "tests/spatial/spatial_fixture.h"

TEST(SpatialRenderers, DesignFromTheirRecordAndRate) {
  for (const uint32_t mode : {8u, 10u}) {
    for (const uint32_t rate : {44100u, 96000u}) {
      SCOPED_TRACE(::testing::Message() << "mode " << mode << " at " << rate);
      SurroundHandle h(mode, 0x63F, rate);
      ASSERT_EQ(h.opened(), kConvOk);
      const ConvSpatialState& stage = h.sp();
      ConvSpatialState own{};
      own.channels = stage.channels;
      long double peak = 0.0L;
      for (uint32_t c = 0; c < stage.channels; ++c) {
        const long double theta = ConvSpatialAngle(stage.preset->direction[stage.position[c]]);
        long double measure = 0.0L;
        if (mode == 10) {
          ASSERT_EQ(ConvCrosstalkDesign(&own, c, theta, rate, &measure), kConvOk);
        } else {
          measure = ConvBinauralDesign(&own, c, theta, rate);
        }
        if (measure > peak) peak = measure;
      }
      EXPECT_EQ(static_cast<float>(peak), stage.designPeak);
      for (ConvSparseWindow& w : own.windows) ConvCrosstalkRelease(&w);
      for (uint32_t p = 0; p < 2 * stage.channels; ++p) {
        if (mode == 10) {
          EXPECT_EQ(std::memcmp(&own.sparse[p].taps, &stage.sparse[p].taps, sizeof(ConvSparseTaps)), 0) << p;
          EXPECT_EQ(own.sparse[p].span, stage.sparse[p].span) << p;
        } else {
          EXPECT_EQ(own.earDelay[p], stage.earDelay[p]) << p;
          EXPECT_EQ(std::memcmp(&own.shelf[p], &stage.shelf[p], sizeof(ConvShelfFilter)), 0) << p;
        }
      }
    }
  }
}

namespace {

// The recursion as written, one path at a time on a ring of its own: y stays a float after every
// step, each step adds an exact product of two floats in double precision.
struct DefinedPath {
  ConvSparseTaps t;
  uint32_t span;
  std::vector<float> in, out;
  uint64_t position = 0;

  explicit DefinedPath(const ConvSparseFilter& f) : t(f.taps), span(f.span), in(f.span), out(f.span) {}

  float Step(float x) {
    const uint32_t mask = span - 1;
    const uint32_t p = static_cast<uint32_t>(position++) & mask;
    in[p] = x;
    float y = static_cast<float>(in[(p - t.dn[0]) & mask] * static_cast<double>(t.num[0]));
    for (uint32_t j = 1; j < kConvSparseTaps; ++j) {
      y = static_cast<float>(y + in[(p - t.dn[j]) & mask] * static_cast<double>(t.num[j]));
      y = static_cast<float>(y - t.den[j] * static_cast<double>(out[(p - t.dd[j]) & mask]));
    }
    out[p] = y;
    return y;
  }
};

// The bits of a float, every NaN as one: which of two NaN operands a sum passes on is the
// compiler's choice of operand order, in the form as written too.
uint32_t Bits(float v) {
  if (v != v) return 0x7FC00000u;
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

}  // namespace

// The loudspeaker renderer runs a channel's two paths in the two lanes of a vector: every path
// gives the bits of the recursion as written, block after block, on samples that test the
// rounding (subnormals, signed zeros, values near the float limit, infinities, NaNs).
TEST(SpatialRenderers, LoudspeakerPathsGiveTheDefinedBits) {
  const float hard[] = {0.0f, -0.0f, 1e-45f, -1e-40f, 1.17549435e-38f, 3.4e38f, -3.4e38f, 1.0f + 0x1p-23f,
                        0.5f, -1.0f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
  for (const uint32_t rate : {8000u, 44100u, 48000u}) {
    for (const bool sameDelays : {true, false}) {
      SCOPED_TRACE(::testing::Message() << rate << (sameDelays ? "" : ", a pair with delays of its own"));
      ConvSpatialState sp{};
      sp.preset = &kConvSpeakerPreset;
      sp.channels = 4;
      // Panned (ahead), both sides, and behind.
      const long double thetas[] = {0.0L, -1.92L, 1.31L, 3.14159L};
      long double measure = 0.0L;
      for (uint32_t c = 0; c < sp.channels; ++c) {
        ASSERT_EQ(ConvCrosstalkDesign(&sp, c, thetas[c], rate, &measure), kConvOk);
        sp.directGain[c] = 0.75f;
      }
      ASSERT_EQ(ConvRoomDesign(&sp, rate), kConvOk);
      // The design gives both paths of a channel the same denominator delays; a pair whose delays
      // differ takes each lane's own.
      if (!sameDelays) sp.sparse[5].taps.dd[4] = sp.sparse[5].taps.dd[4] > 3 ? 3 : 7;
      std::vector<DefinedPath> defined;
      for (uint32_t p = 0; p < 2 * sp.channels; ++p) defined.emplace_back(sp.sparse[p]);

      uint32_t seed = 7;
      for (const uint32_t n : {1u, 7u, 300u, 4096u, 64u, 255u, 1u, 513u}) {
        std::vector<float> bus(n, 0.0f), planar(sp.channels * n), paths(2 * sp.channels * n), output(2 * n, 0.0f);
        sp.roomBus = bus.data();
        sp.planar = planar.data();
        sp.paths = paths.data();
        for (float& x : planar) {
          seed = seed * 1664525u + 1013904223u;
          const uint32_t pick = seed >> 24;
          if (pick < 20) {
            x = hard[pick % (sizeof hard / sizeof hard[0])];
          } else if (pick < 23) {
            const uint32_t nan = 0x7FC00000u | (seed & 0x3FFFFF) | (pick & 1 ? 0x80000000u : 0);
            std::memcpy(&x, &nan, sizeof x);
          } else {
            x = static_cast<float>(static_cast<int32_t>(seed) >> 8) * 0x1p-23f;
          }
        }
        const std::vector<float> source = planar;
        ConvCrosstalkRender(&sp, output.data(), n);
        for (uint32_t p = 0; p < 2 * sp.channels; ++p) {
          for (uint32_t i = 0; i < n; ++i) {
            const float x = source[(p / 2) * n + i] * 0.75f;
            ASSERT_EQ(Bits(paths[p * n + i]), Bits(defined[p].Step(x))) << "path " << p << " frame " << i;
          }
        }
        sp.renderPosition += n;
      }
      sp.roomBus = sp.planar = sp.paths = nullptr;
      for (ConvSparseWindow& w : sp.windows) ConvCrosstalkRelease(&w);
      for (float* block : {sp.sendLines, sp.combIn, sp.combOut}) ConvFree(block);
    }
  }
}
