// Speaker layouts: the position tables of known and unknown masks, default masks, bit counts and
// directions.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/conv.h"

#include "engine/mix/speakers.h"

namespace {

std::vector<int32_t> Table(uint32_t mask, int32_t fill = 0) {
  SpeakerTable t;
  for (int32_t& e : t) e = fill;
  ConvSpeakerTable(mask, t);
  return std::vector<int32_t>(t, t + kSpeakerPositions);
}

TEST(Speakers, TablesOfKnownAndUnknownMasks) {
  //                                    FL  FR  FC LFE  BL  BR  BC  SL  SR
  EXPECT_EQ(Table(0x33), (std::vector<int32_t>{0, 1, -1, -1, 2, 3, -1, -1, -1}));
  EXPECT_EQ(Table(0x63F), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, -1, 6, 7}));
  EXPECT_EQ(Table(0x107), (std::vector<int32_t>{0, 1, 2, -1, -1, -1, 3, -1, -1}));
  EXPECT_EQ(Table(0x0), std::vector<int32_t>(9, -1));
  EXPECT_EQ(Table(0x1), std::vector<int32_t>(9, 0));      // not a known layout: untouched
  EXPECT_EQ(Table(0x3F | 0x40, 5), std::vector<int32_t>(9, 5));
}

TEST(Speakers, DefaultMasks) {
  const uint32_t without[] = {0, 0x4, 0x3, 0x7, 0x107, 0x37, 0x137, 0x637, 0, 0};
  const uint32_t with[] = {0, 0x4, 0x3, 0xB, 0xF, 0x10F, 0x3F, 0x13F, 0x63F, 0};
  for (uint16_t c = 0; c <= 9; ++c) {
    EXPECT_EQ(ConvDefaultMask(c, 0), without[c]) << c;
    EXPECT_EQ(ConvDefaultMask(c, 1), with[c]) << c;
    EXPECT_EQ(ConvDefaultMask(c, 2), without[c]) << c;  // only 1 means true
  }
}

TEST(Speakers, ChannelCountCountsEveryBit) {
  EXPECT_EQ(ConvChannelCount(0), 0);
  EXPECT_EQ(ConvChannelCount(0x63F), 8);
  EXPECT_EQ(ConvChannelCount(0xC0), 2);
  EXPECT_EQ(ConvChannelCount(0xFFFFFFFFu), 32);
}

TEST(Speakers, Directions) {
  SpeakerCoord c[9];
  ConvSpeakerCoords(0x637, c);  // FL FR FC BL BR SL SR
  EXPECT_EQ(c[3].x, -0.642789f);
  EXPECT_EQ(c[3].y, -0.766043f);
  EXPECT_EQ(c[4].x, 0.642789f);
  EXPECT_EQ(c[5].x, -1.0f);
  ConvSpeakerCoords(0x37, c);  // FL FR FC BL BR
  EXPECT_EQ(c[3].x, -0.93969f);
  EXPECT_EQ(c[3].y, -0.34201f);
  EXPECT_EQ(c[4].x, 0.93969f);
  for (SpeakerCoord& p : c) p = SpeakerCoord{9.0f, 9.0f};
  ConvSpeakerCoords(0xC | 0x40, c);  // FC LFE and a bit without a position: two pairs
  EXPECT_EQ(c[0].x, 0.0f);
  EXPECT_EQ(c[0].y, 1.0f);
  EXPECT_EQ(c[1].x, 0.0f);
  EXPECT_EQ(c[1].y, 1.0f);
  EXPECT_EQ(c[2].x, 9.0f);
  ConvSpeakerCoords(0x3, c);
  EXPECT_EQ(c[0].x, -0.5f);
  EXPECT_EQ(c[1].y, 0.866025f);
}

// The public names: every listed layout is one the engine knows, with as many channels as bits;
// names do not repeat; the default layouts are those an open puts in place of a zero mask.
TEST(Speakers, NamedLayoutsAndSpeakers) {
  std::set<std::string> names;
  uint32_t mask;
  const char *name, *alias;
  uint32_t k = 0;
  for (; ConvLayout(k, &mask, &name, &alias) == kConvOk; ++k) {
    EXPECT_NE(Table(mask, 99)[0], 99) << name;  // known: the table was written
    EXPECT_TRUE(names.insert(name).second) << name;
    if (alias) {
      EXPECT_TRUE(names.insert(alias).second) << alias;
    }
  }
  EXPECT_EQ(k, 14u);
  EXPECT_EQ(ConvLayout(0, nullptr, &name, &alias), kConvBadArgument);
  const char* speaker = nullptr;
  ASSERT_EQ(ConvSpeakerName(3, &speaker), kConvOk);
  EXPECT_STREQ(speaker, "LFE");
  ASSERT_EQ(ConvSpeakerName(17, &speaker), kConvOk);
  EXPECT_STREQ(speaker, "TBR");
  EXPECT_EQ(ConvSpeakerName(18, &speaker), kConvRefused);
  EXPECT_EQ(ConvSpeakerName(0, nullptr), kConvBadArgument);
  const uint32_t defaults[] = {0x4, 0x3, 0x7, 0x107, 0x37, 0x3F, 0x637, 0x63F};
  for (uint16_t channels = 1; channels <= 8; ++channels) {
    ASSERT_EQ(ConvDefaultLayout(channels, &mask), kConvOk);
    EXPECT_EQ(mask, defaults[channels - 1]) << channels;
  }
  EXPECT_EQ(ConvDefaultLayout(0, &mask), kConvRefused);
  EXPECT_EQ(ConvDefaultLayout(9, &mask), kConvRefused);
  EXPECT_EQ(ConvDefaultLayout(2, nullptr), kConvBadArgument);
}

}  // namespace
