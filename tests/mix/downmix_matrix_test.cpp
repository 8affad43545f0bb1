// Down-mix matrices: every supported layout pair, both normalisations, with and without the
// centre boost, against matrices built here from the mixing sheet below.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "engine/mix/downmix_matrix.h"

namespace {

// The mixing sheet: input mask, output mask, then "output: input weight, ..." per output channel;
// right-hand outputs are not listed and mirror their left-hand twins.
struct SheetRow {
  uint32_t in, out;
  const char* terms;
};
const SheetRow kSheet[] = {
    {0x3, 0x4, "FC: FL 0.49999997, FR 0.49999997"},
    {0x7, 0x3, "FL: FL 0.58578646, FC 0.41421357"},
    {0x7, 0x4, "FC: FL 0.29289323, FR 0.29289323, FC 0.41421357"},
    {0xB, 0x4, "FC: FL 0.29289323, FR 0.29289323, LFE 0.41421357"},
    {0xF, 0x3, "FL: FL 0.36939806, FC 0.26120386, LFE 0.36939806"},
    {0xF, 0x4, "FC: FL 0.20710678, FR 0.20710678, FC 0.29289323, LFE 0.29289323"},
    {0xF, 0xB, "FL: FL 0.58578646, FC 0.41421357; LFE: LFE 1"},
    {0x33, 0x3, "FL: FL 1, BL 0.70710677"},
    {0x33, 0x4, "FC: FL 0.70710677, FR 0.70710677, BL 0.5, BR 0.5"},
    {0x37, 0x3, "FL: FL 0.41421357, FC 0.29289323, BL 0.29289323"},
    {0x37, 0x4, "FC: FL 0.20710678, FR 0.20710678, FC 0.29289323, BL 0.14644662, BR 0.14644662"},
    {0x37, 0x7, "FL: FL 0.58578646, BL 0.41421357; FC: FC 1"},
    {0x37, 0x107, "FL: FL 1; FC: FC 1; BC: BL 0.49999997, BR 0.49999997"},
    {0x3F, 0x3, "FL: FL 0.34314576, FC 0.24264069, LFE 0.17157288, BL 0.24264069"},
    {0x3F, 0x4,
     "FC: FL 0.16018862, FR 0.16018862, FC 0.22654092, LFE 0.22654092, BL 0.11327046, "
     "BR 0.11327046"},
    {0x3F, 0x7, "FL: FL 0.45308185, LFE 0.22654092, BL 0.32037723; FC: FC 1"},
    {0x3F, 0xB, "FL: FL 0.41421357, FC 0.29289323, BL 0.29289323; LFE: LFE 1"},
    {0x3F, 0xF, "FL: FL 0.58578646, BL 0.41421357; FC: FC 1; LFE: LFE 1"},
    {0x3F, 0x107, "FL: FL 0.6666667, LFE 0.33333334; FC: FC 1; BC: BL 0.49999997, BR 0.49999997"},
    {0x3F, 0x10F, "FL: FL 1; FC: FC 1; LFE: LFE 1; BC: BL 0.49999997, BR 0.49999997"},
    {0x107, 0x3, "FL: FL 0.45308185, FC 0.32037723, BC 0.22654092"},
    {0x107, 0x4, "FC: FL 0.24264069, FR 0.24264069, FC 0.34314576, BC 0.17157288"},
    {0x107, 0x7, "FL: FL 0.6666667, BC 0.33333334; FC: FC 1"},
    {0x10F, 0x3, "FL: FL 0.3118075, FC 0.2204812, LFE 0.3118075, BC 0.15590376"},
    {0x10F, 0x4, "FC: FL 0.18065104, FR 0.18065104, FC 0.25547916, LFE 0.25547916, BC 0.12773958"},
    {0x10F, 0x7, "FL: FL 0.4, LFE 0.4, BC 0.2; FC: FC 1"},
    {0x10F, 0xB, "FL: FL 0.45308185, FC 0.32037723, BC 0.22654092; LFE: LFE 1"},
    {0x10F, 0xF, "FL: FL 0.6666667, BC 0.33333334; FC: FC 1; LFE: LFE 1"},
    {0x137, 0x3, "FL: FL 0.36939806, FC 0.26120386, BL 0.18469903, BC 0.18469903"},
    {0x137, 0x4,
     "FC: FL 0.18065104, FR 0.18065104, FC 0.25547916, BL 0.12773958, BR 0.12773958, "
     "BC 0.12773958"},
    {0x137, 0x7, "FL: FL 0.5, BL 0.25, BC 0.25; FC: FC 1"},
    {0x137, 0x37, "FL: FL 1; FC: FC 1; BL: BL 0.58578646, BC 0.41421357"},
    {0x137, 0x107, "FL: FL 1; FC: FC 1; BC: BL 0.29289323, BR 0.29289323, BC 0.41421357"},
    {0x13F, 0x3, "FL: FL 0.26975214, FC 0.19074357, LFE 0.26975214, BL 0.13487607, BC 0.13487607"},
    {0x13F, 0x4,
     "FC: FL 0.14389011, FR 0.14389011, FC 0.20349136, LFE 0.20349136, BL 0.10174568, "
     "BR 0.10174568, BC 0.10174568"},
    {0x13F, 0x7, "FL: FL 0.33333334, LFE 0.33333334, BL 0.16666667, BC 0.16666667; FC: FC 1"},
    {0x13F, 0xB, "FL: FL 0.36939806, FC 0.26120386, BL 0.18469903, BC 0.18469903; LFE: LFE 1"},
    {0x13F, 0xF, "FL: FL 0.5, BL 0.25, BC 0.25; FC: FC 1; LFE: LFE 1"},
    {0x13F, 0x37, "FL: FL 0.58578646, LFE 0.29289323; FC: FC 1; BL: BL 0.58578646, BC 0.41421357"},
    {0x13F, 0x3F, "FL: FL 1; FC: FC 1; LFE: LFE 1; BL: BL 0.58578646, BC 0.41421357"},
    {0x13F, 0x107,
     "FL: FL 0.41421357, LFE 0.20710678; FC: FC 1; BC: BL 0.29289323, BR 0.29289323, "
     "BC 0.41421357"},
    {0x13F, 0x10F,
     "FL: FL 1; FC: FC 1; LFE: LFE 1; BC: BL 0.29289323, BR 0.29289323, BC 0.41421357"},
    {0x637, 0x3, "FL: FL 0.34314576, FC 0.24264069, BL 0.17157288, SL 0.24264069"},
    {0x637, 0x4,
     "FC: FL 0.16018862, FR 0.16018862, FC 0.22654092, BL 0.11327046, BR 0.11327046, "
     "SL 0.11327046, SR 0.11327046"},
    {0x637, 0x7, "FL: FL 0.45308185, BL 0.22654092, SL 0.32037723; FC: FC 1"},
    {0x637, 0x37, "FL: FL 1; FC: FC 1; BL: BL 0.58578646, SL 0.41421357"},
    {0x637, 0x107,
     "FL: FL 1; FC: FC 1; BC: BL 0.20710678, BR 0.20710678, SL 0.29289323, SR 0.29289323"},
    {0x637, 0x137,
     "FL: FL 1; FC: FC 1; BL: BL 0.58578646, SL 0.41421357; BC: BL 0.41421357, BR 0.41421357"},
    {0x63F, 0x3, "FL: FL 0.29289323, FC 0.20710678, LFE 0.14644662, BL 0.14644662, SL 0.20710678"},
    {0x63F, 0x4,
     "FC: FL 0.13060193, FR 0.13060193, FC 0.18469903, LFE 0.18469903, BL 0.092349514, "
     "BR 0.092349514, SL 0.092349514, SR 0.092349514"},
    {0x63F, 0x7, "FL: FL 0.36939806, LFE 0.18469903, BL 0.18469903, SL 0.26120386; FC: FC 1"},
    {0x63F, 0xB, "FL: FL 0.34314576, FC 0.24264069, BL 0.17157288, SL 0.24264069; LFE: LFE 1"},
    {0x63F, 0xF, "FL: FL 0.45308185, BL 0.22654092, SL 0.32037723; FC: FC 1; LFE: LFE 1"},
    {0x63F, 0x37, "FL: FL 0.58578646, LFE 0.29289323; FC: FC 1; BL: BL 0.58578646, SL 0.41421357"},
    {0x63F, 0x3F, "FL: FL 1; FC: FC 1; LFE: LFE 1; BL: BL 0.58578646, SL 0.41421357"},
    {0x63F, 0x107,
     "FL: FL 0.41421357, LFE 0.20710678; FC: FC 1; BC: BL 0.20710678, BR 0.20710678, "
     "SL 0.29289323, SR 0.29289323"},
    {0x63F, 0x10F,
     "FL: FL 1; FC: FC 1; LFE: LFE 1; BC: BL 0.20710678, BR 0.20710678, SL 0.29289323, "
     "SR 0.29289323"},
    {0x63F, 0x137,
     "FL: FL 0.58578646, LFE 0.29289323; FC: FC 1; BL: BL 0.58578646, SL 0.41421357; "
     "BC: BL 0.41421357, BR 0.41421357"},
    {0x63F, 0x13F,
     "FL: FL 1; FC: FC 1; LFE: LFE 1; BL: BL 0.58578646, SL 0.41421357; BC: BL 0.41421357, "
     "BR 0.41421357"},
};

// Position names and mask bits in speaker order; a channel's index is the number of position bits
// below its own, since interleaved channels follow the bit order.
const char* const kNames[] = {"FL", "FR", "FC", "LFE", "BL", "BR", "BC", "SL", "SR"};
const uint32_t kBits[] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x100, 0x200, 0x400};
const int kMirror[] = {1, 0, 2, 3, 5, 4, 6, 8, 7};
constexpr float kBoost = 1.4142f;

int Position(const std::string& name) {
  for (int p = 0; p < 9; ++p) {
    if (name == kNames[p]) return p;
  }
  ADD_FAILURE() << "unknown position " << name;
  return 0;
}

int Bits(uint32_t mask) {
  int n = 0;
  for (; mask; mask &= mask - 1) ++n;
  return n;
}

int Channel(uint32_t mask, int position) {
  EXPECT_TRUE(mask & kBits[position]) << kNames[position] << " not in mask " << mask;
  return Bits(mask & (kBits[position] - 1));
}

// Input-major (weight of input i in output j at i * outputs + j).
std::vector<float> Expected(const SheetRow& row, bool boost, bool peak) {
  const int ins = Bits(row.in), outs = Bits(row.out);
  std::vector<float> m(ins * outs, 0.0f);
  auto set = [&](int q, int p, float w) { m[Channel(row.in, p) * outs + Channel(row.out, q)] = w; };
  std::string terms = row.terms;
  for (char& c : terms) {
    if (c == ',' || c == ';' || c == ':') c = ' ';
  }
  // Tokens: an output name is followed by pairs (input name, weight) until the next output name,
  // which the parse tells apart by its weight failing to read as a number.
  std::istringstream words(terms);
  std::vector<std::string> tokens;
  for (std::string w; words >> w;) tokens.push_back(w);
  int out = -1;
  for (size_t k = 0; k < tokens.size();) {
    if (k + 1 < tokens.size() && std::isdigit(static_cast<unsigned char>(tokens[k + 1][0]))) {
      const int in = Position(tokens[k]);
      const float w = std::strtof(tokens[k + 1].c_str(), nullptr);
      set(out, in, w);
      if (kMirror[out] != out) set(kMirror[out], kMirror[in], w);
      k += 2;
    } else {
      out = Position(tokens[k++]);
    }
  }
  if (boost && (row.in & 0x4) && !(row.out & 0x4)) {
    for (int j = 0; j < outs; ++j) m[Channel(row.in, 2) * outs + j] *= kBoost;
  }
  long double norm = 0.0L;
  for (int j = 0; j < outs; ++j) {
    long double value = 0.0L;
    for (int i = 0; i < ins; ++i) {
      const long double w = m[i * outs + j];
      value = peak ? (w >= value ? w : value) : value + w;
    }
    if (value > norm) norm = value;
  }
  const long double scale = 1.0L / norm;
  for (float& w : m) w = static_cast<float>(w * scale);
  return m;
}

std::vector<float> Build(uint32_t in, uint32_t out, bool boost, bool peak, bool* supported) {
  std::vector<float> m(Bits(in) * Bits(out), -7.0f);  // not a weight: shows what was left unset
  *supported = ConvBuildDownmixMatrix(in, out, m.data(), boost ? 1 : 0, peak ? 1 : 0);
  return m;
}

}  // namespace

TEST(DownmixMatrix, EveryPairMatchesTheSheetInEveryNormalisation) {
  ASSERT_EQ(sizeof kSheet / sizeof kSheet[0], 59u);
  for (const SheetRow& row : kSheet) {
    for (int flags = 0; flags < 4; ++flags) {
      const bool boost = flags & 1, peak = flags & 2;
      SCOPED_TRACE(::testing::Message() << std::hex << row.in << " -> " << row.out
                                        << " boost " << boost << " peak " << peak);
      bool supported = false;
      const std::vector<float> got = Build(row.in, row.out, boost, peak, &supported);
      EXPECT_TRUE(supported);
      const std::vector<float> want = Expected(row, boost, peak);
      // Bit-exact: both targets must produce these weights.
      EXPECT_EQ(0, std::memcmp(got.data(), want.data(), want.size() * sizeof(float)));
      for (size_t k = 0; k < want.size(); ++k) EXPECT_EQ(got[k], want[k]) << "weight " << k;
    }
  }
}

// A few weights worked out by hand, so that the sheet and the arithmetic above are checked too.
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
