// The front ends' aligned conversion: the same samples however the input is cut, nothing held
// back at the end, and the engine's reason when it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frontend/aligned.h"
#include "engine/test_hooks.h"
#include "frontend/names.h"
#include "tests/support/signals.h"

namespace {

using rawconv::AlignedConversion;

struct Job {
  const char* what;
  uint32_t inRate, outRate;
  uint16_t inChannels, outChannels;
  uint32_t mode, level;
};

std::vector<uint8_t> FloatBytes(const std::vector<float>& v) {
  std::vector<uint8_t> b(v.size() * 4);
  std::memcpy(b.data(), v.data(), b.size());
  return b;
}

// The whole input in one call, or cut into blocks of `cut` frames (0: one call), following `marks`.
std::vector<uint8_t> Convert(const Job& j, const std::vector<uint8_t>& input, uint32_t cut, AlignedConversion* c,
                             const std::vector<uint64_t>& marks = {}) {
  const ConvFormat in{kConvTagFloat, j.inChannels, j.inRate, 32, 0, 0};
  const ConvFormat out{kConvTagFloat, j.outChannels, j.outRate, 32, 0, 0};
  const ConvOptions options{j.mode, 0, 0};
  std::string error;
  EXPECT_EQ(c->Open(j.level, in, out, options, &error), kConvOk) << j.what << ": " << error;
  c->SetMarks(marks);
  const uint32_t frameBytes = 4u * j.inChannels, frames = uint32_t(input.size() / frameBytes);
  std::vector<uint8_t> result;
  if (cut == 0) cut = frames;
  for (uint32_t at = 0; at < frames || at == 0; at += cut) {
    const uint32_t n = frames - at < cut ? frames - at : cut;
    const bool last = at + n >= frames;
    EXPECT_EQ(c->ConvertAll(input.data() + size_t(at) * frameBytes, n, last, &result, &error), kConvOk) << error;
    if (last) break;
  }
  return result;
}

TEST(AlignedConversion, EveryCutGivesTheSameWholeOutput) {
  const Job jobs[] = {
      {"resample 44.1 -> 48", 44100, 48000, 2, 2, 0, 1},
      {"down-mix with limiter", 48000, 48000, 6, 2, 0, 2},
      {"up-mix", 48000, 48000, 2, 6, 0, 1},
      {"steep up-sampling, tail in pieces", 8, 48000, 1, 1, 0, 1},
  };
  for (const Job& j : jobs) {
    const uint32_t frames = j.inRate < 1000 ? 30 : 5000;
    const std::vector<uint8_t> input = FloatBytes(signals::Noise(size_t(frames) * j.inChannels, 7, 0.9f));
    AlignedConversion whole, cut1, cut7;
    const std::vector<uint8_t> a = Convert(j, input, 0, &whole);
    // Every input frame comes out: the output is the input's length at the new rate.
    const uint64_t expected = (uint64_t(frames) * j.outRate + j.inRate - 1) / j.inRate;
    EXPECT_EQ(a.size(), expected * 4 * j.outChannels) << j.what;
    EXPECT_EQ(Convert(j, input, 1, &cut1), a) << j.what;
    EXPECT_EQ(Convert(j, input, 7, &cut7), a) << j.what;
    // After a reset the stream starts again, aligned.
    ASSERT_EQ(whole.Reset(), kConvOk);
    std::vector<uint8_t> again;
    std::string error;
    ASSERT_EQ(whole.ConvertAll(input.data(), frames, true, &again, &error), kConvOk);
    EXPECT_EQ(again, a) << j.what;
  }
}

// Markers land where the ratio puts them, in the aligned output (the limiter's delay left out),
// however the input is cut, and change no sample. At 44.1 -> 48 kHz they stand on multiples of
// 147 input frames, where the ratio gives whole output frames.
TEST(AlignedConversion, MarkersLandWhereTheRatioPutsThem) {
  const Job jobs[] = {
      {"resample 44.1 -> 48", 44100, 48000, 2, 2, 0, 1},
      {"down-mix with limiter", 48000, 48000, 6, 2, 0, 2},
      {"44.1 -> 48, limited", 44100, 48000, 2, 2, 0, 2},
      {"up-mix", 48000, 48000, 2, 6, 0, 1},
  };
  const uint32_t frames = 5000;
  const std::vector<uint64_t> marks = {0, 147, 147 * 10, 147 * 10, 147 * 30, frames, frames + 100};
  for (const Job& j : jobs) {
    SCOPED_TRACE(j.what);
    const std::vector<uint8_t> input = FloatBytes(signals::Noise(size_t(frames) * j.inChannels, 5, 0.5f));
    AlignedConversion plain;
    const std::vector<uint8_t> samples = Convert(j, input, 0, &plain);
    for (uint32_t cut : {0u, 1u, 100u}) {
      AlignedConversion c;
      EXPECT_EQ(Convert(j, input, cut, &c, marks), samples) << "cut " << cut;
      const std::vector<uint64_t>& at = c.MarkOutputs();
      ASSERT_EQ(at.size(), marks.size());
      for (size_t i = 0; i < marks.size(); ++i) {
        const uint64_t want = marks[i] >= frames ? AlignedConversion::kMarkNotReached : marks[i] * j.outRate / j.inRate;
        EXPECT_EQ(at[i], want) << "marker " << i << " at input frame " << marks[i] << ", cut " << cut;
      }
    }
  }
}

TEST(AlignedConversion, LatencyIsWhatTheStreamHoldsBack) {
  const Job j{"44.1 -> 48, limited", 44100, 48000, 2, 2, 0, 2};
  const std::vector<uint8_t> input = FloatBytes(signals::Noise(2 * 44100 * 2, 3, 0.5f));
  AlignedConversion c;
  Convert(j, std::vector<uint8_t>(), 0, &c);  // opens; the empty stream ends at once
  ASSERT_EQ(c.Reset(), kConvOk);
  const uint32_t latency = c.Latency();
  EXPECT_GT(latency, 0u);
  std::vector<uint8_t> out;
  std::string error;
  ASSERT_EQ(c.ConvertAll(input.data(), 2 * 44100, false, &out, &error), kConvOk);
  EXPECT_NEAR(double(c.Pending()), double(latency), 1.0);
  EXPECT_EQ(out.size() / 8 + c.Pending(), 2u * 48000u);
}

// Measuring the latency takes no draws from the process's dither sequence: a dithered stream
// gives the same bytes whether it was measured first or not.
TEST(AlignedConversion, LatencyLeavesTheDitherSequenceAlone) {
  const ConvFormat in{kConvTagFloat, 2, 44100, 32, 0, 0}, out{kConvTagPcm, 2, 48000, 16, 0, 0};
  const std::vector<uint8_t> input = FloatBytes(signals::Noise(2 * 4000, 5, 0.5f));
  std::vector<uint8_t> plain, measured;
  for (const bool measure : {false, true}) {
    ConvTestSeekDither(0);
    AlignedConversion c;
    std::string error;
    ASSERT_EQ(c.Open(1, in, out, ConvOptions{0, 0, kConvFlagDither | kConvFlagShape1}, &error), kConvOk);
    if (measure) {
      EXPECT_GT(c.Latency(), 0u);
    }
    ASSERT_EQ(c.ConvertAll(input.data(), 4000, true, measure ? &measured : &plain, &error), kConvOk);
  }
  EXPECT_EQ(measured, plain);
}

TEST(AlignedConversion, ARefusalSaysWhy) {
  AlignedConversion c;
  std::string error;
  const ConvFormat in{kConvTagFloat, 2, 48000, 32, 0, 0};
  const ConvFormat badRate{kConvTagFloat, 2, 0, 32, 0, 0};
  EXPECT_EQ(c.Open(1, in, badRate, ConvOptions{0, 0, 0}, &error), kConvRefused);
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(c.IsOpen());
  std::vector<uint8_t> out;
  bool more = true;
  EXPECT_EQ(c.Convert(nullptr, 0, true, &out, &more, &error), kConvBadArgument);
  EXPECT_FALSE(more);
}

TEST(Names, QualitiesAndModes) {
  uint32_t q = 9;
  EXPECT_TRUE(rawconv::ParseQuality("high", &q));
  EXPECT_EQ(q, 1u);
  EXPECT_TRUE(rawconv::ParseQuality("normal", &q));
  EXPECT_EQ(q, 0u);
  EXPECT_FALSE(rawconv::ParseQuality("best", &q));
  const char *name, *what;
  uint32_t mode, count = 0;
  while (rawconv::ModeAt(count, &name, &mode, &what)) {
    uint32_t back = 999;
    EXPECT_TRUE(rawconv::ParseMode(name, &back));
    EXPECT_EQ(back, mode);
    ++count;
  }
  EXPECT_EQ(count, 21u);
}

}  // namespace
