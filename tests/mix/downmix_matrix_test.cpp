// Down-mix matrices: properties of every supported layout pair in both normalisations, with and
// without the centre boost; weights worked out by hand; refused pairs.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/conv.h"
#include "engine/mix/downmix_matrix.h"

namespace {

// Position mask bits in speaker order and each position's mirror image; a channel's index is the
// number of mask bits below its own, since interleaved channels follow the bit order.
const uint32_t kBits[] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x100, 0x200, 0x400};
const int kMirror[] = {1, 0, 2, 3, 5, 4, 6, 8, 7};
constexpr int kCentre = 2;

int Bits(uint32_t mask) {
  int n = 0;
  for (; mask; mask &= mask - 1) ++n;
  return n;
}

int Channel(uint32_t mask, int position) { return Bits(mask & (kBits[position] - 1)); }

std::vector<float> Build(uint32_t in, uint32_t out, bool boost, bool peak, bool* supported) {
  std::vector<float> m(Bits(in) * Bits(out), -7.0f);  // not a weight: shows what was left unset
  *supported = ConvBuildDownmixMatrix(in, out, m.data(), boost ? 1 : 0, peak ? 1 : 0);
  return m;
}

// Every pair of known layouts that has a matrix (input-major: input i, output j at i * outs + j).
struct Supported {
  uint32_t in, out;
};
std::vector<Supported> SupportedPairs() {
  std::vector<uint32_t> masks;
  uint32_t mask;
  const char *name, *alias;
  for (uint32_t k = 0; ConvLayout(k, &mask, &name, &alias) == kConvOk; ++k) masks.push_back(mask);
  std::vector<Supported> pairs;
  for (uint32_t in : masks) {
    for (uint32_t out : masks) {
      bool supported = false;
      Build(in, out, false, true, &supported);
      if (supported) pairs.push_back({in, out});
    }
  }
  return pairs;
}

}  // namespace

// Properties that hold for every supported pair, without restating the table: left and right
// mirror each other, every input sends power to some output, no weight is negative, the largest
// weight after the peak normalisation is exactly 1, the largest output sum after the column-sum
// normalisation is 1 within a float's rounding, and the boost raises the centre against the other
// inputs by 1.4142.
TEST(DownmixMatrix, PropertiesOfEverySupportedPair) {
  const std::vector<Supported> pairs = SupportedPairs();
  ASSERT_EQ(pairs.size(), 59u);
  for (const Supported& pair : pairs) {
    const int ins = Bits(pair.in), outs = Bits(pair.out);
    for (int flags = 0; flags < 4; ++flags) {
      const bool boost = flags & 1, peak = flags & 2;
      SCOPED_TRACE(::testing::Message() << std::hex << pair.in << " -> " << pair.out << " boost " << boost
                                        << " peak " << peak);
      bool supported = false;
      const std::vector<float> m = Build(pair.in, pair.out, boost, peak, &supported);
      ASSERT_TRUE(supported);
      const auto w = [&](int p, int q) { return m[Channel(pair.in, p) * outs + Channel(pair.out, q)]; };
      for (int p = 0; p < 9; ++p) {
        for (int q = 0; q < 9; ++q) {
          const bool here = (pair.in & kBits[p]) && (pair.out & kBits[q]);
          const bool mirrored = (pair.in & kBits[kMirror[p]]) && (pair.out & kBits[kMirror[q]]);
          if (here && mirrored) {
            EXPECT_EQ(w(p, q), w(kMirror[p], kMirror[q])) << p << " to " << q;
          }
        }
      }
      float largest = 0.0f;
      long double largestSum = 0.0L;
      for (int j = 0; j < outs; ++j) {
        long double sum = 0.0L;
        for (int i = 0; i < ins; ++i) sum += m[i * outs + j];
        if (sum > largestSum) largestSum = sum;
      }
      for (int i = 0; i < ins; ++i) {
        long double power = 0.0L;
        for (int j = 0; j < outs; ++j) {
          const float v = m[i * outs + j];
          EXPECT_GE(v, 0.0f);
          if (v > largest) largest = v;
          power += static_cast<long double>(v) * v;
        }
        EXPECT_GT(power, 0.0L) << "input " << i << " is dropped";
      }
      if (peak) {
        EXPECT_EQ(largest, 1.0f);
      } else {
        EXPECT_NEAR(static_cast<double>(largestSum), 1.0, 4e-7);
      }
      // The boost scales the centre's weights before the normalisation; another input feeding the
      // same output keeps its weight relative to it.
      if (boost && (pair.in & kBits[kCentre]) && !(pair.out & kBits[kCentre])) {
        bool plain = false;
        const std::vector<float> u = Build(pair.in, pair.out, false, peak, &plain);
        const int c = Channel(pair.in, kCentre);
        for (int j = 0; j < outs; ++j) {
          for (int i = 0; i < ins; ++i) {
            if (i == c || u[i * outs + j] == 0.0f || u[c * outs + j] == 0.0f) continue;
            const double before = double(u[c * outs + j]) / u[i * outs + j];
            const double after = double(m[c * outs + j]) / m[i * outs + j];
            EXPECT_NEAR(after / before, 1.4142, 1e-5) << "output " << j;
          }
        }
      }
    }
  }
}

// Weights worked out by hand from the mixing rules.
TEST(DownmixMatrix, HandWorkedWeights) {
  struct Case {
    uint32_t in, out;
    bool boost, peak;
    int input, output;  // channels
    float weight;
  };
  const Case cases[] = {
      // 5.1 to stereo, largest weight 1: FL takes FL 1, FC and BL 1/sqrt 2, LFE 1/2; FR mirrors.
      {0x3F, 0x3, false, true, 0, 0, 1.0f},
      {0x3F, 0x3, false, true, 2, 0, 0.70710677f},
      {0x3F, 0x3, false, true, 3, 0, 0.5f},
      {0x3F, 0x3, false, true, 4, 0, 0.70710677f},
      {0x3F, 0x3, false, true, 5, 1, 0.70710677f},
      {0x3F, 0x3, false, true, 4, 1, 0.0f},
      // Stereo to mono, largest weight 1: 0.49999997 becomes exactly 1.
      {0x3, 0x4, false, true, 1, 0, 1.0f},
      // A one-channel output is FC whatever its bit.
      {0x3, 0x1, false, true, 0, 0, 1.0f},
      // Quad to stereo, largest column sum 1 + 0.70710677.
      {0x33, 0x3, false, false, 0, 0, 0.58578646f},
      {0x33, 0x3, false, false, 2, 0, 0.41421357f},
      // 7.1 to 6.1 keeps LFE at 1; BL feeds BL and BC, SL feeds BL.
      {0x63F, 0x13F, false, true, 3, 3, 1.0f},
      {0x63F, 0x13F, false, true, 4, 4, 0.58578646f},
      {0x63F, 0x13F, false, true, 4, 6, 0.41421357f},
      {0x63F, 0x13F, false, true, 6, 4, 0.41421357f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.in << " -> " << c.out << std::dec
                                      << " input " << c.input << " output " << c.output);
    bool supported = false;
    const std::vector<float> m = Build(c.in, c.out, c.boost, c.peak, &supported);
    ASSERT_TRUE(supported);
    EXPECT_EQ(m[c.input * Bits(c.out) + c.output], c.weight);
  }
}

TEST(DownmixMatrix, UnsupportedPairsAreRefusedWithAZeroMatrix) {
  const uint32_t pairs[][2] = {
      {0x3F, 0x33},   // 5.1 to quad
      {0x3F, 0x37},   // 6 to 5 channels with default masks
      {0x63F, 0x637}, // 8 to 7 channels with default masks
      {0x3, 0x3F},    // more outputs than inputs
      {0x4, 0x1},     // mono to mono
      {0x3F | 0x40, 0x3},  // a bit without a position
  };
  for (const auto& p : pairs) {
    SCOPED_TRACE(::testing::Message() << std::hex << p[0] << " -> " << p[1]);
    bool supported = true;
    const std::vector<float> m = Build(p[0], p[1], true, true, &supported);
    EXPECT_FALSE(supported);
    for (float w : m) EXPECT_EQ(w, 0.0f);
  }
}
