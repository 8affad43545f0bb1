// The up-mix and the copy by position inside a handle: warm-up and block emission against the
// size query, call-size independence in both analysis forms, the end of input, the direction
// bins, the centre correction, long streams, reset and allocation failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/buffers.h"
#include "engine/conv_state.h"
#include "engine/dispatch.h"
#include "engine/test_hooks.h"
#include "platform/fpu.h"
#include "engine/mix/upmix_steer.h"
#include "tests/support/conversion.h"
#include "tests/support/forced_table.h"
#include "tests/support/host_modes.h"
#include "tests/support/precision.h"
#include "tests/support/signals.h"

namespace {

ConvFormat Layout(uint16_t channels, uint32_t mask, uint32_t rate = 44100) {
  return ConvFormat{kConvTagFloat, channels, rate, 32, 0, mask};
}

const ConvFormat kStereo = Layout(2, 0x3);
const ConvFormat kFiveOne = Layout(6, 0x3F);
const ConvFormat kSevenOne = Layout(8, 0x63F);

// The analysis forms: the x87 table's and the sse table's, then the avx and avx512 tables' (the
// sse form's steps in wider registers, which must give its bytes), where they run.
std::vector<const ConvDispatch*> Forms() { return TablesThatRun(); }

// A conversion whose handle was opened with `table`.
class Upmix : public Conversion {
 public:
  Upmix(const ConvDispatch* table, const ConvFormat& in, const ConvFormat& out, ConvOptions options = {})
      : Conversion((ConvTestForceDispatch(table), in), out, options), in_(in) {
    ConvTestForceDispatch(nullptr);
  }
  // Feeds frames [at, at + n) of `input`, with end of input when `end`, reads into a block of the
  // predicted size and expects the read to deliver all of it. Returns the prediction.
  uint64_t Step(const std::vector<uint8_t>& input, uint32_t at, uint32_t n, bool end = false) {
    void* cell = const_cast<uint8_t*>(input.data() + size_t{at} * FrameBytes(in_));
    const ConvBuffer block{&cell, n, n, 1};
    uint64_t predicted = 0;
    EXPECT_EQ(ConvFeed(handle(), &block, 0, 0, 0, end ? 1 : 0, &predicted), kConvOk);
    EXPECT_EQ(Read(static_cast<uint32_t>(predicted)).delivered, predicted) << "at frame " << at;
    return predicted;
  }
  // All of `input` in calls of the given sizes (cycling), the last with end of input.
  std::vector<float> Stream(const std::vector<uint8_t>& input, const std::vector<uint32_t>& calls) {
    const uint32_t frames = static_cast<uint32_t>(input.size() / FrameBytes(in_));
    for (uint32_t at = 0, k = 0; at < frames; ++k) {
      const uint32_t n = std::min(calls[k % calls.size()], frames - at);
      Step(input, at, n, at + n == frames);
      at += n;
    }
    return BytesAsFloats(output());
  }
  const ConvUpmixState& up() const { return handle()->upmix; }

 private:
  ConvFormat in_;
};

// Stereo frames with right = ratio x left.
std::vector<float> Panned(uint32_t frames, float ratio, uint32_t seed) {
  const std::vector<float> mono = signals::Noise(frames, seed, 0.5f);
  std::vector<float> stereo(2 * frames);
  for (uint32_t f = 0; f < frames; ++f) {
    stereo[2 * f] = mono[f];
    stereo[2 * f + 1] = ratio * mono[f];
  }
  return stereo;
}

// At 44.1 kHz blocks are 92 frames and the pre-roll 1224: the block ending at frame 1288 is the
// first past it. Nothing comes out before it, and then input frames 0 to 91, mixed with the matrix
// of the block just analysed; the size query announces exactly that.
TEST(UpmixStage, WarmsUpThenEmitsTheOldestBlock) {
  for (const ConvDispatch* form : Forms()) {
    SCOPED_TRACE(ConvDispatchName(form));
    Upmix c(form, kStereo, kFiveOne);
    ASSERT_EQ(c.opened(), kConvOk);
    const std::vector<float> left = Panned(1500, 0.0f, 3);  // left alone: the front left gain is 1
    const std::vector<uint8_t> input = FloatBytes(left);
    EXPECT_EQ(c.Step(input, 0, 1000), 0u);
    EXPECT_EQ(c.Step(input, 1000, 287), 0u);
    EXPECT_EQ(c.Step(input, 1287, 1), 92u);  // frame 1288 completes block 14
    EXPECT_EQ(c.Step(input, 1288, 91), 0u);
    EXPECT_EQ(c.Step(input, 1379, 1), 92u);
    const std::vector<float> out = BytesAsFloats(c.output());
    ASSERT_EQ(out.size(), 6u * 184);
    // Front left of the first block is input frame f scaled by one weight throughout.
    const float weight = out[0] / left[0];
    EXPECT_GT(weight, 0.5f);
    for (uint32_t f = 0; f < 92; ++f) EXPECT_EQ(out[6 * f], static_cast<float>(weight * static_cast<double>(left[2 * f])) ) << f;
    uint32_t delay = 1;
    ASSERT_EQ(ConvDelayFrames(c.handle(), &delay), kConvOk);
    EXPECT_EQ(delay, 0u);  // the up-mix adds no leading silence
  }
}

// Calls of 1, 3 or 5 frames, or of mixed sizes, give the bytes of one large call in both forms:
// analysed advances by exactly the frames received and every block holds the same frames. With
// end of input as many frames come out as went in. The hashes are the same on every target.
TEST(UpmixStage, OutputDoesNotDependOnCallSizes) {
  const struct {
    const char* what;
    ConvFormat in, out;
    uint64_t hashX87, hashSse;
  } cases[] = {
      {"stereo to 5.1", kStereo, kFiveOne, 1673156299492059892ull, 17343007790942322078ull},
      {"5.1 to 7.1", kFiveOne, kSevenOne, 6397572618725598035ull, 11018630529059001493ull},
  };
  for (const auto& k : cases) {
    const uint32_t frames = 2500;
    const std::vector<uint8_t> input = FloatBytes(signals::Noise(size_t{k.in.channels} * frames, 11, 0.5f));
    for (const ConvDispatch* form : Forms()) {
      SCOPED_TRACE(std::string(k.what) + ", " + ConvDispatchName(form));
      Upmix whole(form, k.in, k.out);
      ASSERT_EQ(whole.opened(), kConvOk);
      const std::vector<float> expected = whole.Stream(input, {frames});
      ASSERT_EQ(expected.size(), size_t{k.out.channels} * frames);
      const bool x87 = std::strcmp(ConvDispatchName(form), "x87") == 0;
      EXPECT_EQ(signals::Hash(FloatBytes(expected)), x87 ? k.hashX87 : k.hashSse);
      for (const std::vector<uint32_t>& calls : {std::vector<uint32_t>{1}, {3}, {5}, {1000, 1, 7, 93, 300}}) {
        Upmix split(form, k.in, k.out);
        EXPECT_EQ(split.Stream(input, calls), expected) << "calls of " << calls[0];
      }
    }
  }
}

// The end of input empties the queue: the last call emits every queued frame plus its own input,
// all with the last block's matrix.
TEST(UpmixStage, EndOfInputEmitsTheQueueAndTheLastInput) {
  const std::vector<uint8_t> input = FloatBytes(signals::Noise(2 * 2300, 5, 0.5f));
  for (const ConvDispatch* form : Forms()) {
    SCOPED_TRACE(ConvDispatchName(form));
    Upmix c(form, kStereo, kFiveOne);
    ASSERT_EQ(c.opened(), kConvOk);
    const uint64_t emitted = c.Step(input, 0, 2000);
    EXPECT_EQ(emitted, (2000u / 92 - 1224u / 92) * 92);  // whole blocks past the pre-roll
    EXPECT_EQ(FifoCount(&c.up().queue), 2u * (2000 - emitted));
    EXPECT_EQ(c.Step(input, 2000, 300, true), 2000 - emitted + 300);
    EXPECT_EQ(FifoCount(&c.up().queue), 0u);
    // After the last block (at frame 2208) the matrix stays: the frames drained after it (the
    // queue's and the last call's) all come out of one mixer.
    EXPECT_EQ(c.output().size(), 2300u * 6 * sizeof(float));
    EXPECT_EQ(c.up().writePos, 2300u);  // the drained frames passed the delay lines too
  }
}

// A caller that feeds again after the end of input: the next feeds steer as a new stream does
// (warm-up, then whole blocks; they do not drain a queue that the drained block was never sized
// for, nor take blocks from a queue the drain emptied), and the next end of input drains.
TEST(UpmixStage, FeedsAfterTheEndOfInputSteerAgain) {
  const std::vector<uint8_t> input = FloatBytes(signals::Noise(2 * 6000, 7, 0.5f));
  for (const ConvDispatch* form : Forms()) {
    SCOPED_TRACE(ConvDispatchName(form));
    Upmix c(form, kStereo, kFiveOne);
    ASSERT_EQ(c.opened(), kConvOk);
    EXPECT_EQ(c.Step(input, 0, 1250), (1250u / 92 - 1224u / 92) * 92);
    EXPECT_EQ(c.Step(input, 1250, 50, true), 1300u);  // everything, across a block's end
    const uint64_t steered = c.Step(input, 1300, 4000);
    EXPECT_EQ(steered, (4000u / 92 - 1224u / 92) * 92);  // as from the start of a stream
    EXPECT_EQ(FifoCount(&c.up().queue), 2u * (4000 - steered));
    EXPECT_EQ(c.Step(input, 5300, 700, true), 4000 - steered + 700);
    EXPECT_EQ(c.output().size(), 6000u * 6 * sizeof(float));
  }
}

// The block's histogram through the panning table, against the sums as defined (each term added in
// long double to the float sum, every direction, every output): histograms of noise, of short
// values, values near both ends of the float range (which the side-by-side lanes leave to the
// term-by-term sums), zeros, an infinity and NaN; and sums whose double lies inexactly on a
// midpoint between floats, where the lanes must take the definition's side of it.
TEST(UpmixStage, PanSumsGiveTheDefinedBits) {
  platform::ArithmeticScope precision;
  for (const ConvFormat& layout : {kSevenOne, kFiveOne, Layout(4, 0x33)}) {
    SCOPED_TRACE(testing::Message() << layout.channels << " outputs");
    Upmix c(ConvDispatchNamed("x87"), kStereo, layout);
    ASSERT_EQ(c.opened(), kConvOk);
    ConvUpmixState& up = c.handle()->upmix;
    const uint32_t out = layout.channels;
    const auto expect = [&](const float* histogram, const char* what) {
      float want[9] = {};  // the outputs, then the energy
      for (uint32_t k = 0; k < kUpmixDirections; ++k) {
        for (uint32_t j = 0; j <= out; ++j) {
          const float w = j < out ? up.panTable[k * out + j] : up.rowSum[k];
          want[j] = static_cast<float>(want[j] + static_cast<long double>(histogram[k]) * w);
        }
      }
      std::memcpy(up.histogram, histogram, sizeof(float) * kUpmixDirections);
      float got[9] = {};
      up.energy = 0.0f;
      ConvSteerPan(&up, out, got);
      got[out] = up.energy;
      for (uint32_t j = 0; j <= out; ++j) {
        if (std::isnan(want[j]) && std::isnan(got[j])) continue;
        EXPECT_EQ(std::memcmp(&got[j], &want[j], 4), 0)
            << what << ", lane " << j << ": " << std::hexfloat << got[j] << ", defined as " << want[j];
      }
    };
    std::mt19937 gen(3);
    const auto pick = [&](uint32_t n) { return static_cast<uint32_t>(gen() % n); };
    const auto scaled = [&](int exponent) {
      return std::ldexp(1.0f + static_cast<float>(pick(1024)) * 0x1p-10f, exponent);
    };
    for (int kind = 0; kind < 5; ++kind) {
      for (int round = 0; round < 200; ++round) {
        float h[kUpmixDirections];
        for (float& v : h) {
          const uint32_t r = pick(8);
          v = r < 2       ? 0.0f
              : kind == 0 ? static_cast<float>(pick(1u << 20)) * 0x1p-14f
              : kind == 1 ? std::ldexp(static_cast<float>(pick(64)), -static_cast<int>(pick(8)))
              : kind == 2 ? scaled(100 + static_cast<int>(pick(28)))
              : kind == 3 ? scaled(-120 - static_cast<int>(pick(30)))
                          : static_cast<float>(pick(1000));
        }
        if (kind == 4) h[pick(kUpmixDirections)] = round % 2 ? std::numeric_limits<float>::infinity() : std::nanf("");
        const char* names[] = {"noise", "short values", "huge values", "tiny values", "an infinity or NaN"};
        expect(h, names[kind]);
      }
    }
    // The energy's lane: 1 in direction k1, then h2 in k2 such that the double sum lies on the
    // midpoint after rowSum[k1] but the exact sum does not, on the side the tie would not take.
    int found = 0;
    for (uint32_t k1 = 0; k1 < kUpmixDirections && found < 8; ++k1) {
      for (uint32_t k2 = k1 + 1; k2 < kUpmixDirections && found < 8; ++k2) {
        const float s = up.rowSum[k1], w = up.rowSum[k2];
        const float half = (std::nextafter(s, 1e30f) - s) / 2;
        const float guess = half / w;
        for (float h2 = std::nextafter(guess, 0.0f), stop = std::nextafter(guess, 1e30f); h2 <= stop;
             h2 = std::nextafter(h2, 1e30f)) {
          const double d = static_cast<double>(s) + static_cast<double>(h2) * w;
          const float defined = static_cast<float>(s + static_cast<long double>(h2) * w);
          if (d != static_cast<double>(s) + half || static_cast<float>(d) == defined) continue;
          float h[kUpmixDirections] = {};
          h[k1] = 1.0f;
          h[k2] = h2;
          expect(h, "a sum on an inexact midpoint");
          ++found;
        }
      }
    }
    // valgrind runs long double at 53 bits, where no double sum rounds otherwise than it.
    if (X87PrecisionControlWorks()) {
      EXPECT_GE(found, 1) << "no inexact midpoint found in this panning table";
    }
  }
}

// The bin that each kind of stereo frame lands in. The scalar form's exact arctangent gives the
// centre of the circle (32) to equal channels in phase and 16 to the left alone; the four-wide
// form's polynomial comes out a hair below those boundaries. It truncates the shifted value, so
// every direction left of the centre lands one bin lower than in the scalar form; to the right
// the two agree.
TEST(UpmixStage, DirectionsLandInTheirBins) {
  const struct {
    const char* what;
    float ratio;  // right = ratio x left
    uint32_t binX87, binSse;
  } cases[] = {
      {"in phase", 1.0f, 32, 31},
      {"anti-phase", -1.0f, 63, 63},
      {"left alone", 0.0f, 16, 15},
      {"right twice as loud", 2.0f, 38, 38},
      {"right twice as loud, inverted", -2.0f, 57, 57},
      {"left twice as loud, inverted", -0.5f, 7, 6},  // every negative direction lands lower
  };
  for (const auto& k : cases) {
    const std::vector<float> stereo = Panned(60, k.ratio, 9);  // below one block: the histogram stays
    for (const ConvDispatch* form : Forms()) {
      SCOPED_TRACE(std::string(k.what) + ", " + ConvDispatchName(form));
      Upmix c(form, kStereo, kFiveOne);
      ASSERT_EQ(c.opened(), kConvOk);
      c.Step(FloatBytes(stereo), 0, 60);
      const float* histogram = c.up().histogram;
      double total = 0.0;
      for (uint32_t b = 0; b < kUpmixDirections; ++b) total += histogram[b];
      const bool x87 = std::strcmp(ConvDispatchName(form), "x87") == 0;
      const uint32_t bin = x87 ? k.binX87 : k.binSse;
      EXPECT_GT(total, 1.0);
      EXPECT_NEAR(histogram[bin], total, 1e-6 * total) << "bin " << bin;
    }
  }
}

// A frame without a direction (a NaN sample of float input) lands in bin 0 in both forms, by a
// defined conversion; every other bin keeps what its frames brought.
TEST(UpmixStage, AFrameWithoutDirectionLandsInTheFirstBin) {
  std::vector<float> stereo = Panned(60, 1.0f, 9);
  stereo[10] = std::nanf("");
  for (const ConvDispatch* form : Forms()) {
    SCOPED_TRACE(ConvDispatchName(form));
    Upmix c(form, kStereo, kFiveOne);
    ASSERT_EQ(c.opened(), kConvOk);
    c.Step(FloatBytes(stereo), 0, 60);
    EXPECT_TRUE(std::isnan(c.up().histogram[0]));
    for (uint32_t b = 1; b < kUpmixDirections; ++b) EXPECT_FALSE(std::isnan(c.up().histogram[b])) << b;
  }
}

// Away from the bin boundaries (directions right of the centre whose product is not whole) the two
// forms put every frame in the same bin; their magnitudes differ by single-precision rounding
// only, and so do their outputs.
TEST(UpmixStage, FormsAgreeAwayFromTheBinBoundaries) {
  if (Forms().size() < 2) GTEST_SKIP() << "no sse here";
  const std::vector<uint8_t> input = FloatBytes(Panned(6000, 3.0f, 21));
  std::vector<float> outs[2];
  std::vector<float> histograms[2];
  for (int k = 0; k < 2; ++k) {
    Upmix c(Forms()[k], kStereo, kFiveOne);
    ASSERT_EQ(c.opened(), kConvOk);
    c.Step(input, 0, 5990);
    histograms[k].assign(c.up().histogram, c.up().histogram + kUpmixDirections);
    c.Step(input, 5990, 10, true);
    outs[k] = BytesAsFloats(c.output());
  }
  for (uint32_t b = 0; b < kUpmixDirections; ++b) {
    EXPECT_EQ(histograms[0][b] == 0.0f, histograms[1][b] < 1e-9f) << b;
    EXPECT_NEAR(histograms[0][b], histograms[1][b], 1e-5f * histograms[0][b] + 1e-9f) << b;
  }
  ASSERT_EQ(outs[0].size(), outs[1].size());
  for (size_t i = 0; i < outs[0].size(); ++i) ASSERT_NEAR(outs[0][i], outs[1][i], 1e-5f) << i;
}

// A one-channel input goes to every output unchanged, with no warm-up and no delay.
TEST(UpmixStage, MonoGoesToEveryOutput) {
  const std::vector<float> mono = signals::Noise(700, 4, 0.9f);
  Upmix c(ConvDispatchNamed("x87"), Layout(1, 0x4), kFiveOne);
  ASSERT_EQ(c.opened(), kConvOk);
  EXPECT_EQ(c.Step(FloatBytes(mono), 0, 300), 300u);
  EXPECT_EQ(c.Step(FloatBytes(mono), 300, 400), 400u);
  const std::vector<float> out = BytesAsFloats(c.output());
  ASSERT_EQ(out.size(), 6u * 700);
  for (uint32_t f = 0; f < 700; ++f) {
    for (uint32_t j = 0; j < 6; ++j) ASSERT_EQ(out[6 * f + j], mono[f]) << f << ", " << j;
  }
}

// A centre derived from the two fronts takes part of itself out of them. Stereo to 3.0 with the
// centre gain at (nearly) 1: FL takes FL 0.9325 and FR -0.072375, FC takes 0.45 of each. Where
// outputs 0 to 2 are not FL, FR and FC (a centre alone) there is nothing to correct.
TEST(UpmixStage, DerivedCentreIsCorrectedOnlyWhereTheFrontsAreThere) {
  const std::vector<uint8_t> input = FloatBytes(Panned(40000, 1.0f, 17));  // in phase: steers to the centre
  Upmix three(ConvDispatchNamed("x87"), kStereo, Layout(3, 0x7));
  ASSERT_EQ(three.opened(), kConvOk);
  three.Step(input, 0, 40000);
  const float* m = three.up().currentMatrix;  // [2][3]
  EXPECT_NEAR(m[0], 0.9325f, 1e-5f);
  EXPECT_NEAR(m[3], -0.072375f, 1e-5f);
  EXPECT_NEAR(m[2], 0.45f, 1e-5f);
  EXPECT_NEAR(m[5], 0.45f, 1e-5f);
  EXPECT_NEAR(m[4], 0.9325f, 1e-5f);
  EXPECT_NEAR(m[1], -0.072375f, 1e-5f);

  Upmix centre(ConvDispatchNamed("x87"), kStereo, Layout(1, 0x4), ConvOptions{2, 0, 0});
  ASSERT_EQ(centre.opened(), kConvOk);
  centre.Step(input, 0, 40000);
  const float* c = centre.up().currentMatrix;  // [2][1]: both 0.6 x the centre's gain
  EXPECT_EQ(c[0], c[1]);
  EXPECT_NEAR(c[0], 0.6f, 1e-5f);
}

// In silence the energy stays at its floor: derived gains fall by the release rate per block,
// carried ones stay at 1.
TEST(UpmixStage, SilenceReleasesTheDerivedGains) {
  std::vector<float> signal = Panned(4000, 1.0f, 2);
  signal.resize(2 * (4000 + 92 * 40), 0.0f);
  const std::vector<uint8_t> input = FloatBytes(signal);
  Upmix c(ConvDispatchNamed("x87"), kStereo, kFiveOne);
  ASSERT_EQ(c.opened(), kConvOk);
  c.Step(input, 0, 4000 + 92 * 20);  // blocks for the high-pass to ring out
  for (uint32_t k = 20; k < 40; ++k) {
    const ConvUpmixState& up = c.up();
    const float before = up.gains[(1 - up.ping) * 6 + 2];  // FC, the previous block's
    c.Step(input, 4000 + 92 * k, 92);
    const float after = c.up().gains[(1 - c.up().ping) * 6 + 2];
    EXPECT_NEAR(after, before * (1.0f - up.release), 1e-6f) << k;
    for (uint32_t j : {0u, 1u}) EXPECT_EQ(c.up().gains[(1 - c.up().ping) * 6 + j], 1.0f);
  }
}

// A direction of infinite magnitude (an infinite sample of float input, which has no direction
// and lands in bin 0) makes every output's sum of the block NaN, those of weight 0 in its row too,
// and a NaN gain holds the previous block's: no gain moves, FC's (weight 0 from behind) included.
// The sample is the block's last: after it the high-pass's history gives NaN, which would hold
// every gain by way of the energy as well.
TEST(UpmixStage, AnInfiniteDirectionHoldsEveryGain) {
  std::vector<float> signal = Panned(92 * 45, 1.0f, 3);
  signal[2 * (92 * 44 + 91)] = std::numeric_limits<float>::infinity();
  const std::vector<uint8_t> input = FloatBytes(signal);
  for (const ConvDispatch* form : Forms()) {
    Upmix c(form, kStereo, kFiveOne);
    ASSERT_EQ(c.opened(), kConvOk);
    c.Step(input, 0, 92 * 44);
    ASSERT_EQ(c.up().panTable[2], 0.0f);  // row 0, FC
    const std::vector<float> before(c.up().gains + (1 - c.up().ping) * 6, c.up().gains + (2 - c.up().ping) * 6);
    ASSERT_GT(before[2], 0.0f);
    c.Step(input, 92 * 44, 92);
    const float* after = c.up().gains + (1 - c.up().ping) * 6;
    for (uint32_t j = 0; j < 6; ++j) EXPECT_EQ(after[j], before[j]) << "output " << j;
  }
}

// The counts of analysed and delayed frames are 64-bit: a stream past 2^32 frames keeps its block
// phase and its delay-line positions. Two handles whose counts differ by a common multiple of the
// block and the delay line length below 2^32, one of them crossing 2^32 on the way, give the same
// bytes and deliver what every feed predicts.
TEST(UpmixStage, CountsKeepTheirMeaningPastTwoToTheThirtyTwo) {
  const uint64_t period = 89700;  // lcm(92, 975) at 44.1 kHz
  const uint64_t shift = period * ((uint64_t{1} << 32) / period - 1);
  const uint64_t start = period;  // past the pre-roll
  const uint32_t frames = 120000;  // reaches past 2^32 from start + shift
  ASSERT_GT(start + shift + frames, uint64_t{1} << 32);
  ASSERT_LT(start + shift, uint64_t{1} << 32);
  const std::vector<uint8_t> input = FloatBytes(signals::Noise(2 * frames, 8, 0.5f));
  std::vector<float> outs[2];
  for (int k = 0; k < 2; ++k) {
    Upmix c(ConvDispatchNamed("x87"), kStereo, kSevenOne);
    ASSERT_EQ(c.opened(), kConvOk);
    ConvUpmixState& up = c.handle()->upmix;
    up.analysed = up.writePos = start + (k ? shift : 0);
    ASSERT_EQ(up.blockLength, 92);
    ASSERT_EQ(up.delayLength, 975);
    outs[k] = c.Stream(input, {4000, 777});
  }
  EXPECT_EQ(outs[0].size(), 8u * frames);
  EXPECT_EQ(outs[0], outs[1]);
}

// A host that narrows the x87 unit (to 53 or 24 bits) gets the same tables, gains and samples.
TEST(UpmixStage, HostPrecisionDoesNotChangeTheOutput) {
  if (!X87PrecisionControlWorks()) GTEST_SKIP() << "the x87 precision control has no effect here";
  const std::vector<uint8_t> input = FloatBytes(signals::Noise(2 * 3000, 15, 0.5f));
  for (const ConvDispatch* form : Forms()) {
    SCOPED_TRACE(ConvDispatchName(form));
    ExpectTheSameAtEveryX87Precision([&] {
      Upmix c(form, kStereo, kSevenOne);
      EXPECT_EQ(c.opened(), kConvOk);
      return c.Stream(input, {1000});
    });
  }
}

// Reset returns to the state after open.
TEST(UpmixStage, ResetStartsOver) {
  const std::vector<uint8_t> input = FloatBytes(signals::Noise(2 * 3000, 6, 0.5f));
  for (const ConvDispatch* form : Forms()) {
    SCOPED_TRACE(ConvDispatchName(form));
    Upmix fresh(form, kStereo, kSevenOne);
    const std::vector<float> expected = fresh.Stream(input, {700});
    Upmix reused(form, kStereo, kSevenOne);
    reused.Stream(FloatBytes(signals::Noise(2 * 2000, 99, 0.5f)), {333});
    ASSERT_EQ(ConvReset(reused.handle()), kConvOk);
    const size_t before = reused.output().size() / sizeof(float);
    const std::vector<float> after = reused.Stream(input, {700});
    EXPECT_EQ(std::vector<float>(after.begin() + static_cast<std::ptrdiff_t>(before), after.end()), expected);
  }
}

// Memory that runs out at any allocation: the open fails cleanly, and a feed that fails (the size
// query reserves everything the run needs) takes nothing, so repeating it gives the bytes of a run
// without failures, the drain at the end included.
TEST(UpmixStage, SurvivesEveryAllocationFailure) {
  ExpectOpenSurvivesEveryAllocationFailure(kStereo, kFiveOne);
  const FailureStream stream{kStereo, kFiveOne, {}, 1, FloatBytes(signals::Noise(2 * 4000, 12, 0.5f)),
                             {{1500}, {2000}, {500, Conversion::kPredicted, true}}};
  bool failed = false;
  ASSERT_EQ(RunFailingAt(stream, 0, &failed).size(), 6u * 4000 * sizeof(float));
  ExpectStreamSurvivesEveryAllocationFailure(stream);
}

// With the resampler before or after it, every read still delivers what its feed predicted, and
// the end of input brings out the same frames as the resampler alone would.
TEST(UpmixStage, RunsBesideTheResampler) {
  const struct {
    const char* what;
    ConvFormat in, out;
  } cases[] = {
      {"stereo 44.1 kHz to 5.1 at 48 kHz", kStereo, Layout(6, 0x3F, 48000)},
      {"5.1 at 48 kHz to 7.1 at 44.1 kHz", Layout(6, 0x3F, 48000), kSevenOne},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const uint32_t frames = 6000;
    const std::vector<uint8_t> input = FloatBytes(signals::Noise(size_t{k.in.channels} * frames, 14, 0.5f));
    Upmix mixed(ConvDispatchNamed("x87"), k.in, k.out);
    ASSERT_EQ(mixed.opened(), kConvOk);
    const size_t got = mixed.Stream(input, {1000, 333, 4096}).size() / k.out.channels;
    // The same rates without a mix stage: the resampler's own output length.
    Upmix plain(ConvDispatchNamed("x87"), k.in, ConvFormat{kConvTagFloat, k.in.channels, k.out.sampleRate, 32, 0, 0});
    ASSERT_EQ(plain.opened(), kConvOk);
    EXPECT_EQ(got, plain.Stream(input, {1000, 333, 4096}).size() / k.in.channels);
  }
}

// Modes 2 and 3 may also be asked for between any two known layouts, to fewer channels or to a
// centre alone: every read delivers its prediction and every frame comes out.
TEST(UpmixStage, ExplicitModesCarryAnyKnownPair) {
  const struct {
    const char* what;
    ConvFormat in, out;
    uint32_t mode;
  } cases[] = {
      {"5.1 to stereo, mode 2", kFiveOne, kStereo, 2},
      {"stereo to a centre alone, mode 3", kStereo, Layout(1, 0x4), 3},
      {"quad to 7.1, mode 3", Layout(4, 0x33), kSevenOne, 3},
      {"6.1 to 7.0, mode 2", Layout(7, 0x13F), Layout(7, 0x637), 2},
      {"stereo to 6.1, mode 0", kStereo, Layout(7, 0x13F), 0},
  };
  for (const auto& k : cases) {
    for (const ConvDispatch* form : Forms()) {
      SCOPED_TRACE(std::string(k.what) + ", " + ConvDispatchName(form));
      const uint32_t frames = 3000;
      Upmix c(form, k.in, k.out, ConvOptions{k.mode, 0, 0});
      ASSERT_EQ(c.opened(), kConvOk);
      const std::vector<float> out = c.Stream(FloatBytes(signals::Noise(size_t{k.in.channels} * frames, 3, 0.5f)),
                                              {1200, 7, 513});
      EXPECT_EQ(out.size(), size_t{k.out.channels} * frames);
    }
  }
}

// Mode 1 copies each position both layouts have, bit for bit; outputs the input lacks are silent,
// whatever the block held before; positions the output lacks are dropped; equal masks build no
// stage at all.
TEST(Route, CopiesByPosition) {
  const std::vector<float> edges = signals::Edges();
  const uint32_t frames = static_cast<uint32_t>(edges.size());
  const struct {
    const char* what;
    ConvFormat in, out;
    std::vector<int> from;  // per output channel: the input channel it copies, -1: silent
  } cases[] = {
      {"5.1 to 7.1", kFiveOne, kSevenOne, {0, 1, 2, 3, 4, 5, -1, -1}},
      {"7.1 to 5.1", kSevenOne, kFiveOne, {0, 1, 2, 3, 4, 5}},
      {"7.0 to 5.1", Layout(7, 0x637), kFiveOne, {0, 1, 2, -1, 3, 4}},
      {"stereo to 3.0", kStereo, Layout(3, 0x7), {0, 1, -1}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<float> in(size_t{k.in.channels} * frames);
    for (uint32_t f = 0; f < frames; ++f) {
      for (uint32_t i = 0; i < k.in.channels; ++i) in[f * k.in.channels + i] = edges[(f + 3 * i) % frames];
    }
    Upmix c(ConvDispatchNamed("x87"), k.in, k.out, ConvOptions{1, 0, 0});
    ASSERT_EQ(c.opened(), kConvOk);
    // A destination full of NaN: every sample must be written.
    ConvBuffer& mixed = c.handle()->mixed;
    ASSERT_EQ(ConvBufferGrow(&mixed, frames, k.out.channels), kConvOk);
    for (uint32_t s = 0; s < frames * k.out.channels; ++s) ConvSamples(&mixed)[s] = NAN;
    const std::vector<uint8_t> bytes = FloatBytes(in);
    c.Step(bytes, 0, frames);
    const std::vector<uint8_t> out = c.output();
    ASSERT_EQ(out.size(), size_t{frames} * k.out.channels * sizeof(float));
    for (uint32_t f = 0; f < frames; ++f) {
      for (uint32_t j = 0; j < k.out.channels; ++j) {
        const float want = k.from[j] < 0 ? 0.0f : in[f * k.in.channels + static_cast<uint32_t>(k.from[j])];
        EXPECT_EQ(std::memcmp(&out[(f * k.out.channels + j) * 4], &want, 4), 0) << f << ", " << j;
      }
    }
  }
  Conversion same(kFiveOne, kFiveOne, ConvOptions{1, 0, 0});
  ASSERT_EQ(same.opened(), kConvOk);
  EXPECT_EQ(same.handle()->mixing, 0u);
}

}  // namespace
