// Ratio, filter length, Bessel series and the coefficient table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/resample/design.h"
#include "tests/support/oracle_resample.h"

namespace {

// Checks the resampler's design step, from a pair of rates to a finished coefficient table.
// ConvResampleShapeFor reduces the rates to M/L and picks the filter length, or refuses the pair;
// ConvDesignTable then fills L rows of taps from that shape. The tables are compared twice: tap by
// tap with a long double oracle within a tolerance, and by a hash of their bytes, which admits no
// difference at all.
struct ShapeCase {
  uint32_t in, out;
  int32_t quality;
  uint32_t M, L;
  int32_t K;
};

TEST(ResampleShape, RatioAndLengthForKnownPairs) {
  // The down-sampling lengths fit 50 * in / out at quality 0 and 200 * in / out at quality 1,
  // truncated: 50 * 160 / 147 = 54.4 gives 54. Quality 7 expects the same K as quality 0.
  const ShapeCase cases[] = {
      {44100, 48000, 0, 147, 160, 75},  {48000, 44100, 0, 160, 147, 54},
      {96000, 8000, 0, 12, 1, 600},     {22050, 44100, 0, 1, 2, 75},
      {44100, 48000, 1, 147, 160, 300}, {48000, 44100, 1, 160, 147, 217},
      {44100, 48000, 7, 147, 160, 75},  {44100, 44101, 0, 44100, 44101, 75},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in << " -> " << c.out << " q" << c.quality);
    ConvResampleShape s;
    ASSERT_TRUE(ConvResampleShapeFor(c.in, c.out, c.quality, &s));
    EXPECT_EQ(s.M, c.M);
    EXPECT_EQ(s.L, c.L);
    EXPECT_EQ(s.K, c.K);
    EXPECT_EQ(s.taps, 2 * c.K);
    EXPECT_EQ(s.ratio, static_cast<double>(c.in) / c.out);
    if (c.in < c.out) {
      EXPECT_EQ(s.fc, 1.0);
    } else {
      // The 0.94 is the float nearest to it, widened: 0.8636249978..., not 0.863625.
      EXPECT_EQ(s.fc, static_cast<double>(c.out) / c.in * static_cast<double>(0.94f));
      if (c.in == 48000 && c.out == 44100) {
        EXPECT_NEAR(s.fc, 0.863625, 1e-8);
      }
    }
  }
}

TEST(ResampleShape, RefusesZeroEqualAndOversizedPairs) {
  ConvResampleShape s;
  EXPECT_FALSE(ConvResampleShapeFor(0, 48000, 0, &s));
  EXPECT_FALSE(ConvResampleShapeFor(48000, 0, 0, &s));
  EXPECT_FALSE(ConvResampleShapeFor(48000, 48000, 0, &s));
  // 44101 rows of 600 taps (106 MB) pass the table limit; 150 taps (26.5 MB) do not.
  EXPECT_FALSE(ConvResampleShapeFor(44100, 44101, 1, &s));
  EXPECT_TRUE(ConvResampleShapeFor(44100, 44101, 0, &s));
  // Reads the shape filled by the accepted call just above, so no other call may come between
  // them.
  EXPECT_LE(ConvTableFloats(s) * sizeof(float), kConvResampleTableLimit);
  // A huge ratio makes K itself overflow int32 before the table size could be formed.
  EXPECT_FALSE(ConvResampleShapeFor(4000000000u, 1, 0, &s));
  EXPECT_FALSE(ConvResampleShapeFor(4000000000u, 3, 1, &s));
}

TEST(ResampleDesign, BesselSeriesMatchesKnownValues) {
  EXPECT_EQ(ConvBesselI0(0.0), 1.0);
  EXPECT_EQ(ConvBesselI0(2e-10), 1.0);  // x/2 at the series' end: no term is added
  // Dividing by the reference makes the tolerance relative; near 18949 it allows about 1.9e-11 in
  // absolute terms.
  EXPECT_NEAR(ConvBesselI0(12.0) / 18948.925349296308861, 1.0, 1e-15);
  EXPECT_NEAR(ConvBesselI0(1.0) / 1.2660658777520083356, 1.0, 1e-15);
}

// Works on raw bytes, so even a change from 0.0f to -0.0f alters the hash.
uint64_t Fnv1a(const void* data, size_t bytes) {
  uint64_t h = 14695981039346656037ull;
  for (size_t i = 0; i < bytes; ++i) h = (h ^ static_cast<const unsigned char*>(data)[i]) * 1099511628211ull;
  return h;
}

struct TableCase {
  uint32_t in, out;
  int32_t quality;
  uint64_t hash;  // of the table's bytes: the same on every target
};

TEST(ResampleDesign, TableRowsAreNormalisedAndMatchTheFormula) {
  const TableCase cases[] = {
      {44100, 48000, 0, 69135744885714030ull},
      {48000, 44100, 0, 2903359555559492128ull},
      {96000, 8000, 0, 17954911930220357484ull},
      {22050, 44100, 0, 16190476335654304626ull},
      {48000, 44100, 1, 6635223378427105898ull},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in << " -> " << c.out << " q" << c.quality);
    ConvResampleShape s;
    ASSERT_TRUE(ConvResampleShapeFor(c.in, c.out, c.quality, &s));
    EXPECT_EQ(s.stride % 8, 0);
    // With the check above, this pins the stride to the smallest multiple of 8 that holds the
    // taps: 150 taps give 152.
    EXPECT_LT(s.stride - s.taps, 8);
    // The -1 fill exposes padding that the design step leaves unwritten, since the padding must
    // read 0 below.
    std::vector<float> table(ConvTableFloats(s), -1.0f);
    ConvDesignTable(s, table.data());
    // The oracle's rows are packed taps apart, without the padding that separates rows in the
    // table.
    const std::vector<long double> exact = OracleTable(s);
    for (uint32_t p = 0; p < s.L; ++p) {
      const float* row = ConvCoefRow(table.data(), s, p);
      long double sum = 0;
      for (int32_t j = 0; j < s.taps; ++j) {
        sum += row[j];
        // Two float roundings (the tap and the scale) and the platform's sin: a few ulps of 1.
        ASSERT_NEAR(row[j], exact[size_t{p} * s.taps + j], 3e-7) << "row " << p << " tap " << j;
      }
      // Allows 2^-24 per tap, about 8.9e-6 for 150 taps.
      EXPECT_NEAR(sum, 1.0L, s.taps * 0x1p-24) << "row " << p;
      for (int32_t j = s.taps; j < s.stride; ++j) ASSERT_EQ(row[j], 0.0f);
    }
    EXPECT_EQ(Fnv1a(table.data(), table.size() * sizeof(float)), c.hash);
  }
}

TEST(ResampleDesign, UpsamplingPhaseZeroIsAnImpulseAndDownsamplingIsNot) {
  ConvResampleShape up, down;
  ASSERT_TRUE(ConvResampleShapeFor(44100, 48000, 0, &up));
  ASSERT_TRUE(ConvResampleShapeFor(48000, 44100, 0, &down));
  std::vector<float> a(ConvTableFloats(up)), b(ConvTableFloats(down));
  ConvDesignTable(up, a.data());
  ConvDesignTable(down, b.data());
  // At cutoff 1.0 the sinc is zero at every whole-sample distance except the centre, tap K-1 = 74.
  // The lower down-sampling cutoff scales the centre to about 0.8636 and moves those zeros off the
  // samples.
  EXPECT_NEAR(a[up.K - 1], 1.0f, 1e-6f);
  for (int32_t j = 0; j < up.taps; ++j) {
    if (j != up.K - 1) {
      EXPECT_LT(std::fabs(a[j]), 1e-6f) << j;
    }
  }
  EXPECT_NEAR(b[down.K - 1], 0.8636, 1e-3);
}

}  // namespace
