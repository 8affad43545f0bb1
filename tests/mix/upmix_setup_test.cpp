// What the up-mix builds at open: timing, passive matrix, direct flags, surround taps, panning
// table.
#include <gtest/gtest.h>

#include <vector>

#include "engine/conv_state.h"
#include "engine/mix/upmix.h"
#include "tests/support/conversion.h"

namespace {

ConvFormat Layout(uint16_t channels, uint32_t mask, uint32_t rate = 44100) {
  return ConvFormat{kConvTagFloat, channels, rate, 32, 0, mask};
}

const ConvFormat kStereo = Layout(2, 0x3);

// The weight of input i in output j of the passive matrix.
float Weight(const Conversion& c, uint32_t i, uint32_t j) {
  const ConvState* s = c.handle();
  return s->upmix.staticMatrix[i * s->outFormat.channels + j];
}

TEST(UpmixSetup, TimingFollowsTheRate) {
  const struct {
    uint32_t rate;
    int32_t blockLength, preroll, delayLength;
    int32_t back[2], backCentre[2], side[2];  // delay0 / delay1 of derived BL, BC and SL
    float attack, release;
  } cases[] = {
      {44100, 92, 1224, 975, {339, 824}, {401, 974}, {255, 651}, 0.0753308f, 0.0023705f},
      {48000, 100, 1444, 1061, {369, 896}, {436, 1060}, {278, 709}, 0.069428f, 0.0021781f},
      {8000, 20, 60, 177, {61, 148}, {72, 176}, {46, 117}, 0.3506184f, 0.0129977f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    // 7.1 has derived BL and SL; 6.1 (FL FR FC LFE BL BR BC) a derived BC, its last channel.
    Conversion eight(Layout(2, 0x3, c.rate), Layout(8, 0x63F, c.rate));
    Conversion seven(Layout(2, 0x3, c.rate), Layout(7, 0x13F, c.rate));
    ASSERT_EQ(eight.opened(), kConvOk);
    ASSERT_EQ(seven.opened(), kConvOk);
    const ConvUpmixState& up = eight.handle()->upmix;
    EXPECT_EQ(up.blockLength, c.blockLength);
    EXPECT_EQ(up.preroll, c.preroll);
    EXPECT_EQ(up.delayLength, c.delayLength);
    EXPECT_NEAR(up.attack, c.attack, 5e-8f);  // the figures carry seven decimals
    EXPECT_NEAR(up.release, c.release, 5e-8f);
    ASSERT_EQ(up.surroundCount, 4u);  // BL BR SL SR
    EXPECT_EQ(up.surroundTaps[0].delay0, c.back[0]);
    EXPECT_EQ(up.surroundTaps[0].delay1, c.back[1]);
    EXPECT_EQ(up.surroundTaps[2].delay0, c.side[0]);
    EXPECT_EQ(up.surroundTaps[2].delay1, c.side[1]);
    const ConvUpmixState& six = seven.handle()->upmix;
    ASSERT_EQ(six.surroundCount, 3u);  // BL BR BC
    EXPECT_EQ(six.surroundTaps[2].delay0, c.backCentre[0]);
    EXPECT_EQ(six.surroundTaps[2].delay1, c.backCentre[1]);
    EXPECT_LE(six.surroundTaps[2].delay1, six.delayLength - 1);
  }
}

// Beside the resampler the up-mix runs at the rate of its side: 44.1 to 48 kHz resamples first,
// so blocks of 100 frames; 8 to 96 kHz mixes first, at 8 kHz, so blocks of 20.
TEST(UpmixSetup, RunsAtTheRateOfItsSideOfTheResampler) {
  Conversion first(kStereo, Layout(6, 0x3F, 48000));
  Conversion after(Layout(2, 0x3, 8000), Layout(6, 0x3F, 96000));
  ASSERT_EQ(first.opened(), kConvOk);
  ASSERT_EQ(after.opened(), kConvOk);
  EXPECT_EQ(first.handle()->upmix.blockLength, 100);
  EXPECT_EQ(after.handle()->upmix.blockLength, 20);
}

TEST(UpmixSetup, PassiveMatrixCopiesCarriedPositionsAndDerivesTheRest) {
  struct Entry {
    uint32_t input, output;
    float weight;
  };
  const struct {
    const char* what;
    ConvFormat in, out;
    uint32_t mode;
    std::vector<Entry> weights;  // every other weight is 0
    std::vector<float> direct;
  } cases[] = {
      {"stereo to 3.0, mode 2", kStereo, Layout(3, 0x7), 2, {{0, 0, 1}, {1, 1, 1}, {0, 2, 0.6f}, {1, 2, 0.6f}}, {1, 1, 0}},
      {"stereo to 3.0, mode 3", kStereo, Layout(3, 0x7), 3,
       {{0, 0, 1}, {1, 1, 1}, {0, 2, 0.84852f}, {1, 2, 0.84852f}}, {1, 1, 0}},
      {"quad to 5.1", Layout(4, 0x33), Layout(6, 0x3F), 2,
       {{0, 0, 1}, {1, 1, 1}, {0, 2, 0.3f}, {1, 2, 0.3f}, {0, 3, 0.25f}, {1, 3, 0.25f}, {2, 3, 0.25f},
        {3, 3, 0.25f}, {2, 4, 1}, {3, 5, 1}},
       {1, 1, 0, 0, 1, 1}},
      {"5.1 to 7.1", Layout(6, 0x3F), Layout(8, 0x63F), 2,
       {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {4, 4, 1}, {5, 5, 1}, {0, 6, 0.707f}, {1, 6, -0.33229f},
        {0, 7, -0.33229f}, {1, 7, 0.707f}},
       {1, 1, 1, 1, 1, 1, 0, 0}},
      {"stereo to 7.1", kStereo, Layout(8, 0x63F), 2,
       {{0, 0, 1}, {1, 1, 1}, {0, 2, 0.6f}, {1, 2, 0.6f}, {0, 3, 0.5f}, {1, 3, 0.5f}, {0, 4, 0.5f},
        {1, 4, -0.4f}, {0, 5, -0.4f}, {1, 5, 0.5f}, {0, 6, 0.707f}, {1, 6, -0.33229f}, {0, 7, -0.33229f},
        {1, 7, 0.707f}},
       {1, 1, 0, 0, 0, 0, 0, 0}},
      {"quad to 7.0: sides from fronts and backs", Layout(4, 0x33), Layout(7, 0x637), 2,
       {{0, 0, 1}, {1, 1, 1}, {0, 2, 0.3f}, {1, 2, 0.3f}, {2, 3, 1}, {3, 4, 1},
        {0, 5, 0.49984902f}, {2, 5, 0.612262f}, {1, 5, -0.49984902f}, {3, 5, -0.612262f},
        {1, 6, 0.49984902f}, {3, 6, 0.612262f}, {0, 6, -0.49984902f}, {2, 6, -0.612262f}},
       {1, 1, 0, 1, 1, 0, 0}},
      {"4.0 with back centre to 5.0: backs from BC", Layout(4, 0x107), Layout(5, 0x37), 2,
       {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}, {3, 3, 0.5f}, {3, 4, -0.5f}}, {1, 1, 1, 0, 0}},
      {"mono to 5.1", Layout(1, 0x4), Layout(6, 0x3F), 2,
       {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}, {0, 5, 1}}, {0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Conversion conv(c.in, c.out, ConvOptions{c.mode, 0, 0});
    ASSERT_EQ(conv.opened(), kConvOk);
    std::vector<float> want(size_t{c.in.channels} * c.out.channels, 0.0f);
    for (const Entry& e : c.weights) want[e.input * c.out.channels + e.output] = e.weight;
    for (uint32_t i = 0; i < c.in.channels; ++i) {
      for (uint32_t j = 0; j < c.out.channels; ++j) EXPECT_EQ(Weight(conv, i, j), want[i * c.out.channels + j]) << i << " -> " << j;
    }
    const ConvUpmixState& up = conv.handle()->upmix;
    EXPECT_EQ(std::vector<float>(up.direct, up.direct + c.out.channels), c.direct);
  }
}

TEST(UpmixSetup, SurroundTapsDelayWhatTheyDerive) {
  const struct {
    const char* what;
    ConvFormat in, out;
    std::vector<ConvSurroundTap> taps;  // at 44.1 kHz: delayLength 975
  } cases[] = {
      // Derived sides next to carried backs: one tap, no negative back copy.
      {"5.1 to 7.1", Layout(6, 0x3F), Layout(8, 0x63F),
       {{1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 255, 651}, {1, 0, 255, 651}}},
      // Carried sides wait as long as the line allows; carried backs pass.
      {"7.0 to 7.1", Layout(7, 0x637), Layout(8, 0x63F), {{1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 974, 0}, {1, 0, 974, 0}}},
      {"stereo to 7.1", kStereo, Layout(8, 0x63F),
       {{1, 1, 339, 824}, {1, 1, 339, 824}, {1, -1, 255, 651}, {1, -1, 255, 651}}},
      {"stereo to 6.0 with back centre", kStereo, Layout(6, 0x137),
       {{1, 1, 339, 824}, {1, 1, 339, 824}, {1, 1, 401, 974}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Conversion conv(c.in, c.out);
    ASSERT_EQ(conv.opened(), kConvOk);
    const ConvUpmixState& up = conv.handle()->upmix;
    ASSERT_EQ(up.surroundCount, c.taps.size());
    for (size_t s = 0; s < c.taps.size(); ++s) {
      EXPECT_EQ(up.surroundTaps[s].gain0, c.taps[s].gain0) << s;
      EXPECT_EQ(up.surroundTaps[s].gain1, c.taps[s].gain1) << s;
      EXPECT_EQ(up.surroundTaps[s].delay0, c.taps[s].delay0) << s;
      EXPECT_EQ(up.surroundTaps[s].delay1, c.taps[s].delay1) << s;
    }
  }
}

TEST(UpmixSetup, PanningTableOfFiveOne) {
  Conversion conv(kStereo, Layout(6, 0x3F));
  ASSERT_EQ(conv.opened(), kConvOk);
  const ConvUpmixState& up = conv.handle()->upmix;
  const auto at = [&](uint32_t k, uint32_t j) { return up.panTable[k * 6 + j]; };
  for (uint32_t k = 0; k < kUpmixDirections; ++k) {
    // The LFE takes 1/64 of every direction, and its column sums to 1 as it is.
    EXPECT_EQ(at(k, 3), 0.015625f) << k;
    float sum = 0.0f;
    for (uint32_t j = 0; j < 6; ++j) {
      EXPECT_GE(at(k, j), 0.0f);
      sum += at(k, j);
    }
    EXPECT_NEAR(up.rowSum[k], sum, 1e-6f) << k;
  }
  for (uint32_t j = 0; j < 6; ++j) {
    double column = 0.0;
    for (uint32_t k = 0; k < kUpmixDirections; ++k) column += at(k, j);
    EXPECT_NEAR(column, 1.0, 1e-6) << j;
  }
  // Straight behind feeds only the backs and the LFE.
  for (uint32_t k : {0u, 63u}) {
    for (uint32_t j : {0u, 1u, 2u}) EXPECT_EQ(at(k, j), 0.0f) << k << ", " << j;
    EXPECT_GT(at(k, 4) + at(k, 5), 0.0f) << k;
  }
  // In front, FC has the largest share: about three quarters of the row.
  for (uint32_t j : {0u, 1u, 3u, 4u, 5u}) EXPECT_GT(at(32, 2), at(32, j)) << j;
  EXPECT_NEAR(at(32, 2) / up.rowSum[32], 0.75f, 0.05f);
}

}  // namespace
