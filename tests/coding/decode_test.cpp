// Decoding: exact working values at the edges of every width, the fast rows against the
// reference arithmetic, summing of several arrays, the input gain and the destination's room.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/coding/coder.h"
#include "tests/support/coding_oracle.h"
#include "tests/support/signals.h"

namespace {

// The 20-bit samples below occupy three bytes, like the 24-bit ones, and give the same values for
// the same bytes.
constexpr uint16_t kWidths[] = {8, 16, 20, 24, 32};

uint32_t Bytes(uint16_t bits) { return ConvSampleBytes(bits); }

TEST(Decode, ValuesAtTheEdges) {
  struct Case {
    uint16_t bits;
    std::vector<uint8_t> sample;
    float value;
  };
  // The divisor is the largest positive sample, so full scale up is exactly 1.0 and the lowest
  // code falls slightly past -1.0: 8-bit 0x00 gives (0 - 128) / 127 = -1.007874. At 32 bits that
  // excess is too small for a float, which leaves -1.0. The 20-bit value 0x10 is 16 / 8388607, so
  // its low four bits are not shifted out.
  const Case cases[] = {
      {8, {0x00}, -1.007874012f},  {8, {0x80}, 0.0f},          {8, {0xFF}, 1.0f},
      {16, {0x00, 0x80}, -1.0000305f}, {16, {0, 0}, 0.0f},      {16, {0xFF, 0x7F}, 1.0f},
      {24, {0, 0, 0x80}, -1.0000001f}, {24, {0xFF, 0xFF, 0x7F}, 1.0f},
      {20, {0, 0, 0x80}, -1.0000001f}, {20, {0xFF, 0xFF, 0x7F}, 1.0f}, {20, {0x10, 0, 0}, 16.0f / 8388607},
      {32, {0, 0, 0, 0x80}, -1.0f},    {32, {0xFF, 0xFF, 0xFF, 0x7F}, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    Coder coder(1, c.bits);
    const std::vector<float> out = coder.Decode({c.sample}, 1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], c.value);
  }
}

// Every 8- and 16-bit value, and random 20-, 24- and 32-bit ones, at lengths that leave every
// remainder of the vector loops, through one channel and through three, with every row variant
// that this processor runs.
TEST(Decode, RowsMatchTheReference) {
  for (const ConvCodingRows* rows : AvailableRows()) {
    for (uint16_t bits : kWidths) {
      for (uint16_t channels : {1, 3}) {
        for (uint32_t frames : {1u, 5u, 11u, 37u, 1021u, 65536u}) {
          std::vector<uint8_t> in = signals::Bytes(static_cast<size_t>(frames) * channels * Bytes(bits), bits + frames);
          if (bits == 16 && frames == 65536) {
            // Copies the low two bytes of v, which are the sample's own bytes on a little-endian
            // machine. With three channels the block holds 196608 samples, and those after the
            // first 65536 keep their generated bytes.
            for (uint32_t v = 0; v < 65536; ++v) std::memcpy(&in[2 * v], &v, 2);
          }
          if (bits == 8 && frames == 1021) {
            // 1021 is the shortest length in the list with room for all 256 byte values.
            for (uint32_t v = 0; v < 256; ++v) in[v] = static_cast<uint8_t>(v);
          }
          Coder coder(channels, bits);
          // Has to come before Decode, so that the variant under test does the work.
          coder.state.rows = rows;
          const std::vector<float> out = coder.Decode({in}, frames);
          for (size_t i = 0; i < out.size(); ++i) {
            ASSERT_EQ(out[i], oracle::DecodePcm(bits, &in[i * Bytes(bits)])) << bits << " bits, sample " << i;
          }
        }
      }
    }
  }
}

TEST(Decode, SumsItsArraysAndSilenceWithoutOne) {
  const std::vector<uint8_t> a = signals::Bytes(2 * 40, 1), b = signals::Bytes(2 * 40, 2);
  Coder coder(2, 16);
  const std::vector<float> one = coder.Decode({a}, 20);
  const std::vector<float> twice = coder.Decode({a, a}, 20);
  const std::vector<float> pair = coder.Decode({a, b}, 20);
  // With no arrays the frames still count: 20 frames of two channels must give 40 zeros.
  const std::vector<float> none = coder.Decode({}, 20);
  ASSERT_EQ(none.size(), 40u);
  for (size_t i = 0; i < 40; ++i) {
    // Doubling a float is exact, so equality can be demanded here.
    EXPECT_EQ(twice[i], 2 * one[i]);
    // The second array is added to the float already stored for the first, so the oracle starts
    // from one[i].
    EXPECT_EQ(pair[i], oracle::DecodePcm(16, &b[2 * i], 1.0L, one[i]));
    EXPECT_EQ(none[i], 0.0f);
  }
}

TEST(Decode, InputGainOrderByWidth) {
  for (uint16_t bits : kWidths) {
    SCOPED_TRACE(bits);
    const std::vector<uint8_t> in = signals::Bytes(Bytes(bits) * 999, bits);
    Coder coder(1, bits);
    coder.state.inputGain = 0.55f;
    const std::vector<float> out = coder.Decode({in}, 999);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], oracle::DecodePcm(bits, &in[i * Bytes(bits)], 0.55f));
  }
  Coder half(1, 16);
  half.state.inputGain = 0.5f;
  // 0x7FFF decodes to exactly 1.0, so the halved result has no rounding to hide an error.
  EXPECT_EQ(half.Decode({{0xFF, 0x7F}}, 1)[0], 0.5f);
}

TEST(Decode, AppendsOnlyWhatTheRoomTakes) {
  const std::vector<uint8_t> in = signals::Bytes(2 * 20, 3);
  Coder coder(1, 16);
  // 20 frames are offered to a destination that holds 10 samples and has room for 6, hence 16 in
  // all.
  const std::vector<float> out = coder.Decode(ConvDecodePcm, {in}, 20, 10, 6);
  ASSERT_EQ(out.size(), 16u);
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(out[i], 7.0f);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(out[10 + i], oracle::DecodePcm(16, &in[2 * i]));
}

TEST(Decode, FloatCopyAndSumForms) {
  std::vector<float> x = signals::Noise(30, 4, 3.0f);
  // -0.0 + 0.0 is +0.0, so this sample tells a bitwise copy from a sum. It takes memcmp to see it,
  // because the two zeros compare equal.
  x[0] = -0.0f;
  std::vector<uint8_t> bytes(x.size() * 4);
  std::memcpy(bytes.data(), x.data(), bytes.size());
  Coder coder(3, 32, 0, kConvTagFloat);
  const std::vector<float> copied = coder.Decode(ConvDecodeFloatCopy, {bytes, bytes}, 10);
  EXPECT_EQ(std::memcmp(copied.data(), x.data(), bytes.size()), 0);  // bits, -0 included
  EXPECT_EQ(coder.Decode(ConvDecodeFloatCopy, {}, 10), std::vector<float>(30, 0.0f));

  coder.state.inputGain = 0.8f;
  const std::vector<float> summed = coder.Decode(ConvDecodeFloatSum, {bytes, bytes}, 10);
  for (size_t i = 0; i < x.size(); ++i) {
    // Each array's sum is rounded to float before the next is added; one rounding at the end could
    // differ in the last bit.
    const float first = static_cast<float>(x[i] * static_cast<long double>(0.8f) + 0.0f);
    EXPECT_EQ(summed[i], static_cast<float>(x[i] * static_cast<long double>(0.8f) + first));
  }
}

}  // namespace
