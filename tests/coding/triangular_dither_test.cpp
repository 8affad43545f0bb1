// Triangular dither through whole conversions: a quiet tone keeps its level and loses the
// harmonics that plain rounding and light dither leave, shaping moves the noise up, and the bytes
// are the same on every routine table and target.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/test_hooks.h"
#include "tests/support/conversion.h"

namespace {

constexpr uint32_t kFrames = 1u << 16;
constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kToneBin = 1365;  // 999.8 Hz at 48 kHz: a whole number of cycles in the block

// A -92 dBFS sine at the tone bin, as float working samples.
std::vector<float> QuietTone() {
  const double amplitude = std::pow(10.0, -92.0 / 20.0);
  std::vector<float> s(kFrames);
  for (uint32_t n = 0; n < kFrames; ++n) s[n] = float(amplitude * std::sin(2 * kPi * kToneBin * n / double(kFrames)));
  return s;
}

// 16-bit mono output of the tone under `flags`, read back as full-scale units.
std::vector<double> Encoded(uint32_t flags) {
  ConvTestSeekDither(0);
  Conversion c(FloatFormatOf(1), PcmFormatOf(1, 16), ConvOptions{0, 0, flags});
  EXPECT_EQ(c.opened(), kConvOk);
  const std::vector<uint8_t>& out = c.Run(FloatBytes(QuietTone()), {4096});
  std::vector<double> x(out.size() / 2);
  for (size_t i = 0; i < x.size(); ++i) x[i] = int16_t(out[2 * i] | out[2 * i + 1] << 8) / 32767.0;
  return x;
}

// The level of bin k (a sine of amplitude 1 reads 0 dB).
double BinDb(const std::vector<double>& x, uint32_t k) {
  double re = 0, im = 0;
  for (size_t n = 0; n < x.size(); ++n) {
    const double phase = 2 * kPi * double(k) * double(n) / double(x.size());
    re += x[n] * std::cos(phase), im -= x[n] * std::sin(phase);
  }
  return 20 * std::log10(2 * std::hypot(re, im) / double(x.size()) + 1e-30);
}

// Mean noise power of bins [from, to), in dB.
double BandDb(const std::vector<double>& x, uint32_t from, uint32_t to) {
  double sum = 0;
  for (uint32_t k = from; k < to; k += 97) sum += std::pow(10.0, BinDb(x, k) / 10);
  return 10 * std::log10(sum / ((to - from + 96) / 97));
}

TEST(TriangularDither, QuietToneKeepsItsLevelAndLosesItsHarmonics) {
  struct Case {
    const char* name;
    uint32_t flags;
  };
  for (const Case& c : {Case{"triangular", kConvFlagDitherTriangular},
                        Case{"triangular, shape 1", kConvFlagDitherTriangular | kConvFlagShape1},
                        Case{"triangular, shape 2", kConvFlagDitherTriangular | kConvFlagShape2},
                        Case{"both dither flags", kConvFlagDitherTriangular | kConvFlagDither}}) {
    SCOPED_TRACE(c.name);
    const std::vector<double> x = Encoded(c.flags);
    EXPECT_NEAR(BinDb(x, kToneBin), -92.0, 0.2);
    for (uint32_t h = 2; h <= 5; ++h) EXPECT_LT(BinDb(x, h * kToneBin), -120.0) << "harmonic " << h;
  }
  // What it replaces: rounding alone, and the light dither, keep the third harmonic far above.
  for (uint32_t flags : {0u, kConvFlagDither}) EXPECT_GT(BinDb(Encoded(flags), 3 * kToneBin), -115.0) << flags;
}

TEST(TriangularDither, ShapingMovesTheNoiseUp) {
  const std::vector<double> flat = Encoded(kConvFlagDitherTriangular);
  const std::vector<double> shaped = Encoded(kConvFlagDitherTriangular | kConvFlagShape1);
  const uint32_t low = 2000, high = 30000;  // below 1.5 kHz; above 22 kHz
  EXPECT_LT(BandDb(shaped, 10, low), BandDb(flat, 10, low) - 6);
  EXPECT_GT(BandDb(shaped, high, kFrames / 2), BandDb(flat, high, kFrames / 2) + 6);
}

uint64_t Fnv(const std::vector<uint8_t>& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

// The encoder's bytes are pinned, so that every target gives them, and every table the processor
// runs gives the same (the rates stay, so no other stage could tell the tables apart).
TEST(TriangularDither, SameBytesOnEveryTableAndTarget) {
  struct Case {
    uint16_t bits;
    uint32_t flags;
    uint64_t hash;
  };
  const Case cases[] = {
      {16, kConvFlagDitherTriangular, 6648812191138123707ull},
      {8, kConvFlagDitherTriangular | kConvFlagShape1, 6046047334424159138ull},
      {20, kConvFlagDitherTriangular | kConvFlagShape2, 13282933928686746734ull},
  };
  std::vector<float> input(2 * 6000);
  for (size_t i = 0; i < input.size(); ++i) input[i] = float(0.9 * std::sin(0.001 * double(i * i % 100003)));
  for (const Case& c : cases) {
    for (const char* table : {"x87", "sse", "avx", "avx512"}) {
      const ConvResult forced = ConvForceTable(table);
      if (forced == kConvNoTable) {
        std::printf("[  SKIPPED ] the %s table: this processor cannot run it\n", table);
        continue;
      }
      ASSERT_EQ(forced, kConvOk);
      ConvTestSeekDither(0);
      Conversion conv(FloatFormatOf(2), PcmFormatOf(2, c.bits), ConvOptions{0, 0, c.flags});
      ASSERT_EQ(conv.opened(), kConvOk);
      EXPECT_EQ(Fnv(conv.Run(FloatBytes(input), {1000, 333})), c.hash) << c.bits << " bits, " << table;
    }
  }
  ConvForceTable(nullptr);
}

}  // namespace
