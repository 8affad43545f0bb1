// The loudspeaker paths' recursive filters stay stable and their level does not hang on rounding:
// every pole well inside the unit circle at every rate, the response measure the same whatever
// precision pi is taken in, and a long quiet stream with an offset keeps its level.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/spatial/crosstalk.h"
#include "engine/spatial/spatial.h"
#include "tests/spatial/spatial_fixture.h"

namespace {

constexpr uint32_t kRates[] = {8000, 32000, 44100, 48000, 96000, 192000};

// Every direction a loudspeaker layout can put a channel at.
std::vector<long double> Directions() {
  std::vector<long double> thetas;
  for (const ConvSpatialDirection& d : kConvSpeakerPreset.direction) thetas.push_back(ConvSpatialAngle(d));
  return thetas;
}

// Whether every root of 1 + sum_{j>=1} den[j] z^-dd[j] lies inside |z| < radius: the polynomial
// in z / radius stepped down (Schur-Cohn); every reflection coefficient inside (-1, 1) means every
// root inside the circle.
bool PolesInside(const ConvSparseTaps& t, long double radius) {
  int32_t order = 0;
  for (uint32_t j = 1; j < kConvSparseTaps; ++j) order = t.dd[j] > order ? t.dd[j] : order;
  std::vector<long double> a(order + 1, 0.0L);
  a[0] = 1.0L;
  for (uint32_t j = 1; j < kConvSparseTaps; ++j) a[t.dd[j]] += t.den[j];
  for (int32_t m = 1; m <= order; ++m) a[m] /= std::pow(radius, static_cast<long double>(m));
  for (int32_t m = order; m >= 1; --m) {
    const long double k = a[m];
    if (!(std::fabs(k) < 1.0L)) return false;
    std::vector<long double> lower(m);
    for (int32_t i = 0; i < m; ++i) lower[i] = (a[i] - k * a[m - i]) / (1 - k * k);
    a.assign(lower.begin(), lower.end());
  }
  return true;
}

long double PeakWithPi(uint32_t rate, long double theta, long double pi) {
  ConvSparseTaps taps[2];
  ConvCrosstalkPaths(rate, theta, pi, taps);
  return ConvCrosstalkMeasure(taps, pi);
}

}  // namespace

TEST(SpatialStability, CrosstalkPolesLieInsideTheUnitCircle) {
  for (uint32_t rate : kRates) {
    for (long double theta : Directions()) {
      ConvSparseTaps taps[2];
      ConvCrosstalkPaths(rate, theta, kSpatialPi, taps);
      for (const ConvSparseTaps& t : taps) {
        EXPECT_TRUE(PolesInside(t, 1.0L - 1e-6L)) << rate << " Hz, " << static_cast<double>(theta) << " rad";
      }
    }
  }
}

TEST(SpatialStability, ResponseMeasureDoesNotDependOnHowPiRounds) {
  constexpr long double kPiSingle = 3.14159274101257324219L;  // the float nearest pi
  constexpr long double kPiExtended = 3.14159265358979323846264338327950288L;
  for (uint32_t rate : kRates) {
    for (long double theta : Directions()) {
      const long double peak = PeakWithPi(rate, theta, kSpatialPi);
      EXPECT_GT(peak, 0.0L);
      EXPECT_LT(peak, 10.0L);
      for (long double pi : {kPiSingle, kPiExtended}) {
        EXPECT_NEAR(static_cast<double>(PeakWithPi(rate, theta, pi) / peak), 1.0, 1e-5)
            << rate << " Hz, " << static_cast<double>(theta) << " rad";
      }
    }
  }
}

// Ten minutes of quiet noise with an offset through mode 10 at 48 kHz, from one front-left
// channel, whose two paths are both crosstalk-filtered: the last minute's level is within 1 dB of
// the first minute's. (At full crosstalk strength it grows by about 20 dB.)
TEST(SpatialStability, LongQuietStreamKeepsItsLevel) {
  constexpr uint32_t kRate = 48000, kBlock = 4800, kMinute = 60 * kRate;
  SurroundHandle h(10, 0x1, kRate);
  ASSERT_EQ(h.opened(), kConvOk);
  std::vector<float> in(kBlock), out(2 * kBlock);
  uint32_t state = 12345;
  double first = 0, last = 0;
  for (uint32_t done = 0; done < 10 * kMinute; done += kBlock) {
    for (float& x : in) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      x = 0.001f + static_cast<float>(static_cast<int32_t>(state)) * 0x1p-41f;  // offset + noise of 1/1024
    }
    void* inCell = in.data();
    const ConvBuffer input{&inCell, kBlock, kBlock, 1};
    uint64_t predicted = 0;
    ASSERT_EQ(ConvFeed(h.handle(), &input, 0, 0, 0, 0, &predicted), kConvOk);
    ASSERT_EQ(predicted, kBlock);
    void* outCell = out.data();
    ConvBuffer output{&outCell, 0, kBlock, 0};
    uint32_t tags[2];
    uint8_t more;
    ASSERT_EQ(ConvRead(h.handle(), &output, tags, &more), kConvOk);
    ASSERT_EQ(output.frames, kBlock);
    double energy = 0;
    for (float y : out) energy += static_cast<double>(y) * y;
    if (done < kMinute) first += energy;
    if (done >= 9 * kMinute) last += energy;
  }
  ASSERT_GT(first, 0.0);
  EXPECT_LT(std::fabs(10 * std::log10(last / first)), 1.0);
}
