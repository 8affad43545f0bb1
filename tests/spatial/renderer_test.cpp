// The renderers work on the stage's record and a rate alone: designed on a record of their own,
// they give the paths of a handle's stage, and the largest of the measures they return is the
// design peak that the stage divides its gains by.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/spatial/binaural.h"
#include "engine/spatial/crosstalk.h"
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
      for (uint32_t p = 0; p < 2 * stage.channels; ++p) {
        if (mode == 10) {
          EXPECT_EQ(std::memcmp(&own.sparse[p].taps, &stage.sparse[p].taps, sizeof(ConvSparseTaps)), 0) << p;
          EXPECT_EQ(own.sparse[p].span, stage.sparse[p].span) << p;
          ConvFree(own.sparse[p].ring);
        } else {
          EXPECT_EQ(own.earDelay[p], stage.earDelay[p]) << p;
          EXPECT_EQ(std::memcmp(&own.shelf[p], &stage.shelf[p], sizeof(ConvShelfFilter)), 0) << p;
        }
      }
    }
  }
}
