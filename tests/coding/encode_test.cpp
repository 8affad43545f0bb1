// Encoding: exact output at the documented edges, the fast rows against the reference over
// rounding boundaries, dither and noise shaping against the slow oracle, and the state that noise
// shaping carries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/coding/dither.h"
#include "engine/coding/pcm_sample.h"
#include "engine/test_hooks.h"
#include "tests/coding/coder.h"
#include "tests/support/coding_oracle.h"
#include "tests/support/signals.h"

namespace {

int64_t Sample(const std::vector<uint8_t>& out, uint16_t bits, size_t i) {
  const uint32_t bytes = ConvSampleBytes(bits);
  uint64_t u = 0;
  for (uint32_t b = 0; b < bytes; ++b) u |= static_cast<uint64_t>(out[i * bytes + b]) << (8 * b);
  if (bits == 8) return static_cast<int64_t>(u);
  const int shift = 64 - 8 * static_cast<int>(bytes);
  return static_cast<int64_t>(u << shift) >> shift;
}

std::vector<int64_t> EncodeValues(uint16_t bits, const std::vector<float>& in, uint32_t flags = 0, uint16_t channels = 1) {
  Coder coder(channels, bits, flags);
  const std::vector<uint8_t> out = coder.Encode(in);
  std::vector<int64_t> values;
  for (size_t i = 0; i < in.size(); ++i) values.push_back(Sample(out, bits, i));
  return values;
}

TEST(Encode, PlainValuesAtTheEdges) {
  struct Case {
    uint16_t bits;
    float x;
    int64_t value;
  };
  const Case cases[] = {
      {8, 0.0f, 128},  {8, 1.0f, 255},  {8, -1.0f, 1},  {8, -128.0f / 127, 0}, {8, 2.0f, 255},
      {16, 0.6f / 32767, 1}, {16, 0.4f / 32767, 0}, {16, -0.6f / 32767, -1}, {16, -1.5f, -32767},
      {16, 1.2f, 32767},     {16, -1.0000305f, -32767},
      {24, 1.5f / 8388607, 1}, {24, -1.0f, -8388607}, {24, 1e30f, 8388607},
      {32, 1.0f, 2147483647},  {32, -1.0f, -2147483647 - 1}, {32, 0.75f, 1610612736}, {32, 3.0f, 2147483647},
      {8, NAN, 128},  {16, NAN, 0}, {24, NAN, 0}, {32, NAN, 0},
      {16, INFINITY, 32767}, {24, -INFINITY, -8388607},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeValues(c.bits, {c.x})[0], c.value) << c.bits << " bits, x = " << c.x;
  }
  Coder coder(1, 24);
  const std::vector<uint8_t> bytes = coder.Encode({-1.0f});
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x01, 0x00, 0x80}));
}

// Working values next to every place where the output steps (for 8 and 16 bits every step, for
// 24 bits a sample of them), a few float steps to each side, plus noise and the edge values.
std::vector<float> Boundaries(uint16_t bits) {
  std::vector<float> x = signals::Edges();
  const std::vector<float> noise = signals::Noise(4099, bits, 1.25f);
  x.insert(x.end(), noise.begin(), noise.end());
  const double scale = bits == 8 ? 127.0 : bits == 16 ? 32767.0 : 8388607.0;
  const int64_t top = bits == 8 ? 130 : bits == 16 ? 32769 : 8388609, step = bits >= 20 ? 997 : 1;
  for (int64_t k = -top; k <= top; k += step) {
    const double at = bits == 8 ? k - 128.5 : bits == 16 ? k - 0.5 : static_cast<double>(k);
    float v = static_cast<float>(at / scale);
    for (int u = 0; u < 3; ++u) v = std::nextafter(v, -INFINITY);
    for (int u = 0; u < 7; ++u, v = std::nextafter(v, INFINITY)) x.push_back(v);
  }
  return x;
}

// Every row variant that this processor runs, at every width and at lengths that leave each
// remainder of the vector loops.
TEST(Encode, RowsMatchTheReference) {
  for (const ConvCodingRows* rows : AvailableRows()) {
    for (uint16_t bits : {8, 16, 20, 24, 32}) {
      const std::vector<float> x = Boundaries(bits);
      for (size_t length : {x.size(), size_t{1}, size_t{5}, size_t{11}, size_t{19}}) {
        const std::vector<float> in(x.end() - length, x.end());
        Coder coder(1, bits);
        coder.state.rows = rows;
        const std::vector<uint8_t> fast = coder.Encode(in);
        const std::vector<uint8_t> slow = oracle::EncodePcm(bits, in, 1, false, 0, nullptr);
        for (size_t i = 0; i < in.size(); ++i) {
          ASSERT_EQ(Sample(fast, bits, i), Sample(slow, bits, i)) << bits << " bits, x = " << in[i];
        }
        ASSERT_EQ(fast, slow);  // the last bytes too: nothing written past the block
        uint64_t clipped = 0;  // and the count of clipped samples is the reference's
        for (float v : in) clipped += conv_pcm::ClipsPlain(bits, conv_pcm::Working(v));
        ASSERT_EQ(coder.state.clipped, clipped) << bits << " bits, " << length << " samples";
      }
    }
  }
}

TEST(Encode, TwentyBitPlainIsTwentyFourBit) {
  const std::vector<float> x = Boundaries(24);
  EXPECT_EQ(Coder(1, 20).Encode(x), Coder(1, 24).Encode(x));
}

// 24-bit samples decode and encode back to themselves: the products round once, to the same float.
TEST(Encode, TwentyFourBitRoundTripIsLossless) {
  std::vector<uint8_t> in;
  for (int32_t s = -8388608; s < 8388608; s += 7) {
    for (int b = 0; b < 3; ++b) in.push_back(static_cast<uint8_t>(static_cast<uint32_t>(s) >> (8 * b)));
  }
  const uint8_t top[] = {0xFF, 0xFF, 0x7F};
  in.insert(in.end(), top, top + 3);
  in.erase(in.begin(), in.begin() + 3);  // -8388608 saturates to -8388607 on the way out
  Coder coder(1, 24);
  const std::vector<float> decoded = coder.Decode({in}, static_cast<uint32_t>(in.size() / 3));
  EXPECT_EQ(coder.Encode(decoded), in);
}

TEST(Encode, AppendsAfterTheFramesHeld) {
  Coder coder(2, 24);
  const std::vector<uint8_t> out = coder.Encode(ConvEncodePcm, {0.5f, -0.5f}, 5);
  ASSERT_EQ(out.size(), 36u);
  EXPECT_EQ(out[29], 0xAA);
  EXPECT_EQ(Sample(out, 24, 10), 4194303);
  EXPECT_EQ(Sample(out, 24, 11), -4194303);
}

// The error is measured against the value that holds the rounding offset, so shaping does not keep
// silence silent.
TEST(Encode, ShapedSilenceFromReset) {
  const std::vector<float> zeros(12, 0.0f);
  EXPECT_EQ(EncodeValues(16, zeros, kConvFlagShape1), (std::vector<int64_t>{0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1}));
  EXPECT_EQ(EncodeValues(8, zeros, kConvFlagShape1),
            (std::vector<int64_t>{128, 129, 128, 129, 128, 128, 129, 128, 129, 128, 128, 129}));
  EXPECT_EQ(EncodeValues(16, zeros, kConvFlagShape1 | kConvFlagShape2), EncodeValues(16, zeros, kConvFlagShape1));
}

TEST(Encode, SaturationClearsTheError) {
  Coder coder(1, 16, kConvFlagShape2);
  coder.Encode({0.3f / 32767, 0.3f / 32767, 5.0f});
  EXPECT_EQ(coder.state.shaper.error[0], 0.0f);
  EXPECT_NE(coder.state.shaper.filter[0].x1, 0.0f);  // the history stays; only the error restarts
}

// Every combination of dither and shaping on the widths that take them, over several channels and
// blocks (state carried across calls), with overloads, against the oracle.
TEST(Encode, DitherAndShapingMatchTheOracle) {
  std::vector<float> x = signals::Noise(3 * 700, 9, 1.3f);
  const std::vector<float> edges = signals::Edges();
  std::copy(edges.begin(), edges.end(), x.begin() + 300);
  for (uint16_t bits : {8, 16, 20, 24}) {
    for (uint32_t flags : {1u, 2u, 3u, 4u, 5u}) {
      SCOPED_TRACE(testing::Message() << bits << " bits, flags " << flags);
      Coder coder(3, bits, flags);
      oracle::Shaper shaper((flags & 2) ? 1 : (flags & 4) ? 2 : 0);
      const bool shaped = (flags & 6) != 0;
      for (size_t begin = 0; begin < x.size(); begin += 3 * 350) {
        const std::vector<float> block(x.begin() + begin, x.begin() + begin + 3 * 350);
        const uint64_t draw = 1000000 * bits + 1000 * flags + begin;
        ConvTestSeekDither(draw);
        const std::vector<uint8_t> got = coder.Encode(block);
        ASSERT_EQ(got, oracle::EncodePcm(bits, block, 3, flags & 1, draw, shaped ? &shaper : nullptr));
      }
    }
  }
}

// x sits half a step above 100, so with the rounding offset t = 101 + d: the output is 101 exactly
// when d >= 0, which is half the time; never anything but 100 or 101.
TEST(Encode, DitherStaysWithinAQuarterStep) {
  ConvTestSeekDither(0);
  const std::vector<int64_t> values = EncodeValues(16, std::vector<float>(5000, 100.5f / 32767), kConvFlagDither);
  int64_t ups = 0;
  for (int64_t v : values) {
    ASSERT_TRUE(v == 100 || v == 101) << v;
    ups += v == 101;
  }
  EXPECT_GT(ups, 2500 - 200);
  EXPECT_LT(ups, 2500 + 200);
}

TEST(Encode, FloatOutputIsCopied) {
  std::vector<float> x = signals::Edges();
  Coder coder(1, 32, 0, kConvTagFloat);
  const std::vector<uint8_t> copied = coder.Encode(ConvEncodeFloatCopy, x);
  ASSERT_EQ(copied.size(), x.size() * 4);
  EXPECT_EQ(std::memcmp(copied.data(), x.data(), copied.size()), 0);
}

}  // namespace
