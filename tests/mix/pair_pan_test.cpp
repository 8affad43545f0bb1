// Panning between the two nearest speakers, and the folded angle difference it is built on.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/mix/pair_pan.h"
#include "engine/mix/speakers.h"
#include "engine/numeric/numeric.h"

namespace {

constexpr double kPi = 3.1415927f;  // the single-precision half turn, as the panner holds it

TEST(PairPan, AngleDifferenceFoldsIntoOneTurn) {
  const struct {
    double from, to, want;
  } cases[] = {
      {0.0, 1.0, 1.0},
      {1.0, 0.0, -1.0},
      {-3.0, 3.0, 6.0 - static_cast<double>(6.2831855f)},  // shorter the other way round
      {3.0, -3.0, static_cast<float>(-6.0 + static_cast<double>(6.2831855f))},  // rounded to float
      {0.0, kPi, -kPi},    // exactly half a turn: -pi going up...
      {kPi, 0.0, kPi},     // ... +pi coming down
      {-kPi / 2, kPi / 2, -kPi},
      {kPi / 2, -kPi / 2, kPi},
      {0.25, 0.25, 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConvAngleDiff(c.from, c.to), c.want) << c.from << " -> " << c.to;
  }
}

std::vector<double> Azimuths(uint32_t mask) {
  SpeakerCoord coords[kSpeakerPositions];
  ConvSpeakerCoords(mask, coords);
  std::vector<double> azimuths(ConvChannelCount(mask));
  for (size_t i = 0; i < azimuths.size(); ++i) azimuths[i] = ConvAtan2(coords[i].x, coords[i].y);
  return azimuths;
}

std::vector<float> Pan(float direction, const std::vector<double>& azimuths) {
  std::vector<float> gains(azimuths.size(), 0.0f);
  ConvPairPan(direction, gains.data(), azimuths.data(), static_cast<uint32_t>(azimuths.size()));
  return gains;
}

TEST(PairPan, SharesBetweenTheTwoNearestWithUnitPower) {
  const std::vector<double> surround = Azimuths(0x3F);  // FL FR FC LFE BL BR
  const struct {
    float direction;
    int first, second;  // the speakers that share; -1: the first takes it all
  } cases[] = {
      {-0.25f, 0, 2},         // between FL and FC
      {0.4f, 2, 1},           // between FC and FR
      {1.2f, 1, 5},           // between FR and BR (110 degrees)
      {-2.5f, 4, 5},          // behind, between BL and BR
      {3.1415927f, 4, 5},
      {0.0f, 2, -1},          // on FC: FC before LFE, which shares its direction (no 0 / 0)
      {static_cast<float>(surround[0]), 0, -1},  // on FL
  };
  for (const auto& c : cases) {
    const std::vector<float> gains = Pan(c.direction, surround);
    double power = 0.0;
    for (size_t j = 0; j < gains.size(); ++j) {
      power += static_cast<double>(gains[j]) * gains[j];
      // A direction on one speaker may leave a rounding's worth of gain on its neighbour.
      const bool chosen = static_cast<int>(j) == c.first || static_cast<int>(j) == c.second ||
                          (c.second < 0 && gains[j] < 1e-6f);
      if (!chosen) {
        EXPECT_EQ(gains[j], 0.0f) << "direction " << c.direction << ", speaker " << j;
      } else if (c.second < 0 && static_cast<int>(j) != c.first) {
        EXPECT_LT(gains[j], 1e-6f) << "direction " << c.direction << ", speaker " << j;
      }
    }
    EXPECT_NEAR(power, 1.0, 1e-6) << "direction " << c.direction;
    EXPECT_GT(gains[c.first], 0.0f) << "direction " << c.direction;
    if (c.second < 0) {
      EXPECT_NEAR(gains[c.first], 1.0f, 1e-6f) << "direction " << c.direction;
    }
  }
  // Between FL (-30 degrees) and FC, the nearer speaker gets more, and the middle is even.
  const std::vector<float> nearFl = Pan(-0.4f, surround), middle = Pan(static_cast<float>(surround[0] / 2), surround);
  EXPECT_GT(nearFl[0], nearFl[2]);
  EXPECT_NEAR(middle[0], middle[2], 1e-6f);
}

TEST(PairPan, NearerSpeakerAloneWhereThePairSpansMoreThanHalfATurn) {
  // Stereo from behind: FR is the nearest counter-clockwise and FL clockwise, 300 degrees apart.
  const std::vector<double> stereo = Azimuths(0x3);
  EXPECT_EQ(Pan(2.8f, stereo), (std::vector<float>{0.0f, 1.0f}));
  EXPECT_EQ(Pan(-2.8f, stereo), (std::vector<float>{1.0f, 0.0f}));
  // Straight behind both are as near: the clockwise one, FL, takes it.
  EXPECT_EQ(Pan(3.1415927f, stereo), (std::vector<float>{1.0f, 0.0f}));
  // A single speaker takes every direction, also the one straight opposite.
  const std::vector<double> mono = Azimuths(0x4);
  for (float direction : {0.0f, 1.0f, -2.0f, 3.1415927f}) EXPECT_EQ(Pan(direction, mono), std::vector<float>{1.0f});
}

}  // namespace
