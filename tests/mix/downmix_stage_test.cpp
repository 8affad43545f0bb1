// The down-mix and the limiter inside a handle: predictions against deliveries in every calling
// sequence, draining at the end of input, refusals at open, and block-size independence.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/conv.h"
#include "engine/test_hooks.h"
#include "platform/fpu.h"
#include "tests/support/conversion.h"
#include "tests/support/host_modes.h"
#include "tests/support/precision.h"
#include "tests/support/signals.h"

namespace {

constexpr uint32_t kDelay44k = 480;  // the limiter's look-ahead at 44.1 kHz: W - 32 = 512 - 32

// Feeds without reading, as a caller does after a prediction of 0, or with end of input. Returns
// the prediction; with `mayFail`, UINT64_MAX when memory ran out.
uint64_t FeedOnly(Conversion& c, const uint8_t* data, uint32_t frames, bool endOfInput,
                  bool mayFail = false) {
  void* cell = const_cast<uint8_t*>(data);
  const ConvBuffer input{&cell, frames, frames, 1};
  uint64_t predicted = 0;
  const ConvResult fed = ConvFeed(c.handle(), &input, 0, 0, 0, endOfInput ? 1 : 0, &predicted);
  if (mayFail && fed == kConvNoMemory) return UINT64_MAX;
  EXPECT_EQ(fed, kConvOk);
  return predicted;
}

const ConvFormat kFiveOne = FloatFormatOf(6, 44100);
const ConvFormat kFiveOneMasked = {kConvTagFloat, 6, 44100, 32, 0, 0x3F};  // picks need a mask
const ConvFormat kStereo = FloatFormatOf(2, 44100);

}  // namespace

// 5.1 to stereo, mode 0: the down-mix normalised to its largest weight, then the limiter. Every
// read delivers what its feed predicted; the first W - 32 frames are the limiter's silence; quiet
// input comes out as the exact mix; the end of input drains everything.
TEST(DownmixStage, FiveOneToStereoDeliversWhatEachFeedPredicts) {
  Conversion c(kFiveOne, kStereo);
  ASSERT_EQ(c.opened(), kConvOk);
  uint32_t delay = 0;
  ASSERT_EQ(ConvDelayFrames(c.handle(), &delay), kConvOk);
  EXPECT_EQ(delay, kDelay44k);

  const uint32_t frames = 4000;
  const std::vector<float> in = signals::Noise(6 * frames, 7, 0.2f);  // peaks stay below 0.995
  const std::vector<uint8_t> bytes = FloatBytes(in);
  const uint32_t blocks[] = {1000, 1, 300, 2000, 7};
  uint32_t at = 0;
  for (uint32_t n : blocks) {
    const Conversion::Step step = c.Feed(bytes.data() + at * 24, n);
    EXPECT_EQ(step.delivered, step.predicted) << "after " << at << " frames";
    if (at == 0) {
      EXPECT_EQ(step.predicted, 1000u - 512u);
    }
    at += n;
  }
  const uint64_t last = FeedOnly(c, bytes.data() + at * 24, frames - at, true);
  EXPECT_EQ(c.Read(static_cast<uint32_t>(last)).delivered, last);
  const std::vector<float> out = BytesAsFloats(c.output());
  ASSERT_EQ(out.size(), 2u * (frames + kDelay44k));

  // Gain 1 throughout, so each output is the mix: FL + 0.70710677 (FC + BL) + 0.5 LFE, and its
  // mirror, each term rounded into the float sum in channel order.
  for (uint32_t f = 0; f < kDelay44k * 2; ++f) ASSERT_EQ(out[f], 0.0f);
  const float wFront = 0.70710677f, wLfe = 0.5f;
  for (uint32_t f = 0; f < frames; ++f) {
    const float* x = &in[6 * f];
    auto term = [](float sum, float w, float s) {
      return static_cast<float>(sum + static_cast<long double>(w) * s);
    };
    float left = term(term(term(term(0.0f, 1.0f, x[0]), wFront, x[2]), wLfe, x[3]), wFront, x[4]);
    float right = term(term(term(term(0.0f, 1.0f, x[1]), wFront, x[2]), wLfe, x[3]), wFront, x[5]);
    ASSERT_EQ(out[2 * (kDelay44k + f)], left) << f;
    ASSERT_EQ(out[2 * (kDelay44k + f) + 1], right) << f;
  }
  // Nothing is left to drain: another end of input brings nothing.
  EXPECT_EQ(FeedOnly(c, nullptr, 0, true), 0u);
}

// A caller that skips the read after a prediction of 0 announces the still-decoded frames again
// with the next feed; they must be counted once. 300 + 300 frames reach the limiter, which keeps
// 512 back: 88 come out.
TEST(DownmixStage, SkippedReadIsCountedOnce) {
  Conversion c(kFiveOne, kStereo);
  ASSERT_EQ(c.opened(), kConvOk);
  const std::vector<uint8_t> bytes = FloatBytes(signals::Noise(6 * 700, 3, 0.9f));
  EXPECT_EQ(FeedOnly(c, bytes.data(), 300, false), 0u);
  const uint64_t predicted = FeedOnly(c, bytes.data() + 300 * 24, 300, false);
  EXPECT_EQ(predicted, 88u);
  EXPECT_EQ(c.Read(static_cast<uint32_t>(predicted)).delivered, 88u);
  const Conversion::Step next = c.Feed(bytes.data() + 600 * 24, 100);
  EXPECT_EQ(next.predicted, 100u);
  EXPECT_EQ(next.delivered, 100u);
}

// The same stream cut into blocks of 1, 7 and 4096 frames gives the same bytes, for a limited
// down-mix to 16-bit, a matrix mix without limiter, and a pick.
TEST(DownmixStage, OutputDoesNotDependOnBlockSize) {
  struct Case {
    const char* what;
    ConvFormat in, out;
    uint32_t mode;
  };
  const Case cases[] = {
      {"5.1 to stereo, limited", kFiveOne, PcmFormatOf(2, 16, 44100), 0},
      {"7.1 to 6.1, column sums", FloatFormatOf(8, 48000), PcmFormatOf(7, 24, 48000, 0x13F), 4},
      {"7.1 to stereo, centre boost", FloatFormatOf(8, 48000), FloatFormatOf(2, 48000), 6},
      {"5.1, centre only", kFiveOneMasked, FloatFormatOf(1, 44100), 66},
      {"5.1 at 48 kHz to stereo at 44.1 kHz", FloatFormatOf(6, 48000), kStereo, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const std::vector<uint8_t> in = FloatBytes(signals::Noise(k.in.channels * 9000, 11, 1.5f));
    std::vector<std::vector<uint8_t>> outs;
    for (uint32_t block : {1u, 7u, 4096u}) {
      Conversion c(k.in, k.out, ConvOptions{k.mode, 0, 0});
      ASSERT_EQ(c.opened(), kConvOk);
      outs.push_back(c.Run(in, {block}));
    }
    EXPECT_GT(outs[0].size(), 0u);
    EXPECT_EQ(outs[0], outs[1]);
    EXPECT_EQ(outs[0], outs[2]);
  }
}

// A layout pair without a matrix would mix to silence: the open refuses it instead.
TEST(DownmixStage, PairsWithoutAMatrixAreRefusedAtOpen) {
  struct Case {
    const char* what;
    ConvFormat in, out;
    uint32_t mode;
    ConvResult expected;
  };
  const Case cases[] = {
      {"6 to 5 channels, default masks", kFiveOne, FloatFormatOf(5, 44100), 0, kConvRefused},
      {"8 to 7 channels, default masks", FloatFormatOf(8), FloatFormatOf(7), 0, kConvRefused},
      {"5.1 to quad, mode 4", kFiveOne, PcmFormatOf(4, 16, 44100, 0x33), 4, kConvRefused},
      {"5.1 to quad, mode 5", kFiveOne, PcmFormatOf(4, 16, 44100, 0x33), 5, kConvRefused},
      {"5.1 to 5.0, mode 7", kFiveOne, PcmFormatOf(5, 16, 44100, 0x37), 7, kConvRefused},
      {"5.1 to 4.0 with centre", kFiveOne, FloatFormatOf(4, 44100), 0, kConvOk},
      {"mono centre picked, no matrix needed", ConvFormat{kConvTagFloat, 1, 48000, 32, 0, 0x4},
       FloatFormatOf(1), 66, kConvOk},
  };
  for (const Case& k : cases) {
    Conversion c(k.in, k.out, ConvOptions{k.mode, 0, 0});
    EXPECT_EQ(c.opened(), k.expected) << k.what;
    EXPECT_EQ(c.handle() == nullptr, k.expected != kConvOk) << k.what;
  }
}

// Mode 66 copies the centre of 5.1 to the one output channel, bit for bit.
TEST(DownmixStage, PickCopiesOneSpeaker) {
  Conversion c(kFiveOneMasked, FloatFormatOf(1, 44100), ConvOptions{66, 0, 0});
  ASSERT_EQ(c.opened(), kConvOk);
  const std::vector<float> in = signals::Edges();
  std::vector<float> frames(6 * in.size(), 0.25f);
  for (size_t f = 0; f < in.size(); ++f) frames[6 * f + 2] = in[f];
  const std::vector<uint8_t> out = c.Run(FloatBytes(frames), {5});
  EXPECT_EQ(out, FloatBytes(in));
}

// Level preset 3 lowers the input gain to 0.65 and limits a conversion that mixes nothing.
TEST(DownmixStage, LevelPresetLimitsWithoutAMix) {
  Conversion c(PcmFormatOf(2, 16, 44100), PcmFormatOf(2, 16, 44100), ConvOptions{}, 3);
  ASSERT_EQ(c.opened(), kConvOk);
  std::vector<int16_t> in(2 * 1000, 10000);
  std::vector<uint8_t> bytes(in.size() * 2);
  std::memcpy(bytes.data(), in.data(), bytes.size());
  const Conversion::Step step = c.Feed(bytes.data(), 1000);
  EXPECT_EQ(step.predicted, 488u);
  ASSERT_EQ(c.output().size(), 488u * 4);
  int16_t last = 0;
  std::memcpy(&last, &c.output()[487 * 4], 2);
  EXPECT_EQ(last, 6500);
}

// A host that narrows the x87 unit (to 53 bits, or to 24 as some graphics libraries do) gets the
// same matrices, limiter coefficients and samples.
TEST(DownmixStage, HostPrecisionDoesNotChangeTheOutput) {
  if (!X87PrecisionControlWorks()) GTEST_SKIP() << "the x87 precision control has no effect here";
  const std::vector<uint8_t> in = FloatBytes(signals::Noise(8 * 3000, 5, 2.0f));
  ExpectTheSameAtEveryX87Precision([&] {
    Conversion c(FloatFormatOf(8, 48000), FloatFormatOf(2, 48000), ConvOptions{6, 0, 0}, 2);
    EXPECT_EQ(c.opened(), kConvOk);
    return c.Run(in, {1000});
  });
}

// Memory that runs out at any allocation: the open fails cleanly, and a feed or read that fails
// takes or loses nothing, so repeating the call gives the bytes of a run without failures, the
// drain at the end of input included. Rooms below the predictions make the queues grow.
TEST(DownmixStage, SurvivesEveryAllocationFailure) {
  ExpectOpenSurvivesEveryAllocationFailure(kFiveOne, kStereo);
  const FailureStream stream{kFiveOne, kStereo, {}, 1, FloatBytes(signals::Noise(6 * 3500, 9, 1.5f)),
                             {{700, 100}, {1500, 2000}, {1300, 2600, true}}};
  bool failed = false;
  ASSERT_EQ(RunFailingAt(stream, 0, &failed).size(), 8u * (3500 + kDelay44k));
  ExpectStreamSurvivesEveryAllocationFailure(stream);
}
