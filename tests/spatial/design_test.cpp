// The designs at the values a listener's setup pins down: where each channel stands, the room's
// delays, the headphone paths' delays and shelves, the loudspeaker paths' filters, and the gains.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/spatial/room.h"
#include "engine/spatial/spatial.h"
#include "tests/spatial/spatial_fixture.h"

namespace {

constexpr double kDegree = 3.14159265358979323846 / 180;

double Degrees(const ConvSpatialState& sp, uint32_t c) {
  return static_cast<double>(ConvSpatialAngle(sp.preset->direction[sp.position[c]])) / kDegree;
}

std::vector<int32_t> Six(const int32_t* d) { return std::vector<int32_t>(d, d + kConvSparseTaps); }

}  // namespace

// Channels take the positions of their mask bits in order; bits without a position are skipped
// and channels left over stand at FL.
TEST(SpatialDesign, ChannelsStandAtTheirSpeakerDirections) {
  const struct {
    uint32_t mode, mask;
    uint16_t channels;
    std::vector<double> degrees;
  } kCases[] = {
      {8, 0x3F, 6, {-45, 45, 0, 0, -135, 135}},
      {10, 0x3F, 6, {-35, 35, 0, 0, -110, 110}},
      {8, 0x63F, 8, {-45, 45, 0, 0, -135, 135, -140, 140}},
      {11, 0x63F, 8, {-35, 35, 0, 0, -110, 110, -75, 75}},
      {9, 0x107, 4, {-45, 45, 0, 180}},
      // 0x40 and 0x80 have no position: FC and BL follow them, and the fourth channel stands at FL.
      {8, 0xD4, 4, {0, -135, -45, -45}},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(::testing::Message() << "mode " << k.mode << " mask 0x" << std::hex << k.mask);
    SurroundHandle h(k.mode, k.mask, 44100, k.channels);
    ASSERT_EQ(h.opened(), kConvOk);
    ASSERT_EQ(h.sp().channels, k.degrees.size());
    for (uint32_t c = 0; c < k.degrees.size(); ++c) EXPECT_NEAR(Degrees(h.sp(), c), k.degrees[c], 0.01) << c;
  }
  EXPECT_EQ(ConvSpatialAngle({-0.5f, 0.0f}), -kSpatialPi / 2);
  EXPECT_EQ(ConvSpatialAngle({0.0f, 0.0f}), kSpatialPi / 2);
}

// The room at 44.1 kHz: comb delays, ring length, the first send delay; an impulse on the bus
// comes back first after the shortest comb delay, and only then.
TEST(SpatialDesign, RoomDelaysAndFirstEcho) {
  SurroundHandle h(8, 0x3, 44100);
  ASSERT_EQ(h.opened(), kConvOk);
  const ConvSpatialState& sp = h.sp();
  // d2 as the setup gives it; d1 = trunc(0.43579 d2), worked out by hand.
  const int32_t kD2[] = {933, 993, 1068, 1134, 1189, 1247, 1302, 1353};
  const int32_t kD1[] = {406, 432, 465, 494, 518, 543, 567, 589};
  for (uint32_t k = 0; k < kConvRoomCombs; ++k) {
    const ConvRoomComb expected{{1, kD1[k], kD1[k] + 1, kD2[k], kD1[k] + kD2[k]}};
    for (int j = 0; j < 5; ++j) EXPECT_EQ(sp.combs[k].delay[j], expected.delay[j]) << k << " " << j;
  }
  EXPECT_EQ(sp.combLength, 1353u + 589u);
  EXPECT_EQ(sp.sendDelay[0], 368);

  uint64_t frames = 0;
  const uint32_t n = 2000;
  ASSERT_EQ(ConvSpatialFrames(h.handle(), n, 0, &frames), kConvOk);
  std::vector<float> bus(n, 0.0f);
  bus[0] = 1.0f;
  ConvRoomRun(&h.handle()->spatial, 0, bus.data(), n);
  uint32_t first = 0;
  while (first < n && bus[first] == 0.0f) ++first;
  EXPECT_EQ(first, 933u);
}

uint32_t Bits(float x) {
  uint32_t b;
  std::memcpy(&b, &x, 4);
  return b;
}

// The room's coefficients take the float nearest to 0.001 as the base of their decays, as every
// constant does: g2 = 0.001f^(0.43579 / 2.5) for every comb, and the send coefficients
// 0.001f^((S t) / (0.25 T)) with S = sqrt(0.7), T = 0.03. The expected floats come from a
// 60-digit evaluation of those powers (the double 0.001 as the base gives 0xBE999354, 0x35499953
// and 0x37AD2372).
TEST(SpatialDesign, RoomCoefficientsDecayFromTheFloatBase) {
  SurroundHandle h(8, 0x63F, 48000);
  ASSERT_EQ(h.opened(), kConvOk);
  const ConvSpatialState& sp = h.sp();
  for (uint32_t k = 0; k < kConvRoomCombs; ++k) EXPECT_EQ(Bits(sp.combFeedback[k][1]), 0xBE999355u) << k;
  EXPECT_EQ(Bits(sp.sendCoef[0]), 0x39EC027Cu);   // channel 0, left: t = 0.01
  EXPECT_EQ(Bits(sp.sendCoef[4]), 0x35499955u);   // channel 2, left: t = 0.0183
  EXPECT_EQ(Bits(sp.sendCoef[11]), 0x37AD2373u);  // channel 5, right: t = 0.014
}

// Headphone paths: ear lines of N + 1 samples, the near ear earlier than the far one, and the
// shelf of a source in front.
TEST(SpatialDesign, HeadphoneEarDelaysAndShelves) {
  const struct {
    uint32_t mask, rate, lineLength;
    int32_t left, right;  // ear delays of channel 0
  } kCases[] = {
      {0x4, 44100, 30, 14, 14},  // in front: both ears alike
      {0x3, 44100, 30, 4, 24},   // front left, -45 degrees: the left ear is near
      {0x3, 48000, 32, 4, 26},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(::testing::Message() << "mask " << k.mask << " at " << k.rate);
    SurroundHandle h(8, k.mask, k.rate);
    ASSERT_EQ(h.opened(), kConvOk);
    EXPECT_EQ(h.sp().earLineLength, k.lineLength);
    EXPECT_EQ(h.sp().earDelay[0], k.left);
    EXPECT_EQ(h.sp().earDelay[1], k.right);
  }
  SurroundHandle front(8, 0x4, 44100);
  for (const ConvShelfFilter& f : {front.sp().shelf[0], front.sp().shelf[1]}) {
    EXPECT_NEAR(f.b0, 0.56539f, 5e-6f);
    EXPECT_NEAR(f.b1, -0.38195f, 5e-6f);
    EXPECT_NEAR(f.a1, -0.81656f, 5e-6f);
  }
}

// Loudspeaker paths at 44.1 kHz: the centre is panned to plain gains; front left and side left
// are crosstalk-filtered with the delays their directions give.
TEST(SpatialDesign, LoudspeakerPathFilters) {
  SurroundHandle centre(10, 0x4, 44100);
  ASSERT_EQ(centre.opened(), kConvOk);
  for (const ConvSparseFilter& f : {centre.sp().sparse[0], centre.sp().sparse[1]}) {
    EXPECT_NEAR(f.taps.num[0], 0.7071f, 1e-4f);
    for (uint32_t j = 1; j < kConvSparseTaps; ++j) EXPECT_EQ(f.taps.num[j], 0.0f);
    for (uint32_t j = 1; j < kConvSparseTaps; ++j) EXPECT_EQ(f.taps.den[j], 0.0f);
  }

  SurroundHandle sides(10, 0x63F, 44100);
  ASSERT_EQ(sides.opened(), kConvOk);
  const ConvSpatialState& sp = sides.sp();
  const std::vector<int32_t> denominator = {0, 1, 2, 28, 29, 30};
  const struct {
    uint32_t path;
    std::vector<int32_t> numerator;
    uint32_t length;
  } kCases[] = {
      {0, {13, 14, 15, 43, 44, 45}, 46},   // FL, -35 degrees, near ear
      {1, {28, 29, 30, 28, 29, 30}, 31},   // FL, far ear
      {13, {34, 35, 36, 22, 23, 24}, 37},  // SL, -75 degrees, far ear
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.path);
    const ConvSparseFilter& f = sp.sparse[k.path];
    EXPECT_EQ(Six(f.taps.dn), k.numerator);
    EXPECT_EQ(Six(f.taps.dd), denominator);
    EXPECT_EQ(f.length, k.length);
    EXPECT_NEAR(f.taps.den[0], 1.0f, 1e-6f);
  }
}

// Gains: the down-mix's weight pair of each channel (its length for headphones, its larger weight
// for loudspeakers), 1 for a pair the down-mix lacks; the room send is roomLevel / 9 of it; both
// divided by the root of the largest response measure. The weights are worked out here from the
// down-mix table's rows for 5.1 and 7.1 to stereo: the centre's row times 1.4142, then the whole
// matrix divided by its largest column sum, or in modes 9 and 11 by its largest coefficient.
TEST(SpatialDesign, GainsFollowTheDownmix) {
  using Weights = std::vector<std::array<double, 2>>;  // per channel: left and right output
  const struct {
    uint32_t mask;
    Weights table;
  } kLayouts[] = {
      {0x3F, {{0.34314576, 0}, {0, 0.34314576}, {0.24264069, 0.24264069}, {0.17157288, 0.17157288},
              {0.24264069, 0}, {0, 0.24264069}}},
      {0x63F, {{0.29289323, 0}, {0, 0.29289323}, {0.20710678, 0.20710678}, {0.14644662, 0.14644662},
               {0.14644662, 0}, {0, 0.14644662}, {0.20710678, 0}, {0, 0.20710678}}},
      {0x1, {}},  // mono to stereo is not in the table
  };
  constexpr int kCentre = 2;
  for (uint32_t mode = 8; mode <= 11; ++mode) {
    for (const auto& layout : kLayouts) {
      SCOPED_TRACE(::testing::Message() << "mode " << mode << " mask " << layout.mask);
      const bool peak = mode == 9 || mode == 11;
      Weights m = layout.table;
      if (!m.empty()) for (double& w : m[kCentre]) w *= static_cast<double>(1.4142f);
      double norm = 0;
      for (int side = 0; side < 2; ++side) {
        double column = 0;
        for (const auto& w : m) column = peak ? std::fmax(column, w[side]) : column + w[side];
        norm = std::fmax(norm, column);
      }
      SurroundHandle h(mode, layout.mask, 48000);
      ASSERT_EQ(h.opened(), kConvOk);
      const ConvSpatialState& sp = h.sp();
      const double root = std::sqrt(static_cast<double>(sp.designPeak));
      for (uint32_t c = 0; c < sp.channels; ++c) {
        double expected = 1.0;
        if (!m.empty()) {
          const double left = m[c][0] / norm, right = m[c][1] / norm;
          expected = mode >= 10 ? std::fmax(left, right) : std::hypot(left, right);
        }
        EXPECT_NEAR(sp.directGain[c] * root, expected, 1e-6) << c;
        EXPECT_NEAR(sp.roomSend[c] * root, expected * 0.316227 / 9, 1e-6) << c;
      }
    }
  }
}
