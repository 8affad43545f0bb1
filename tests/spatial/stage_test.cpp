// The virtual-surround stage inside a handle: the bytes do not depend on the block sizes, the
// limited modes differ only in their gains and the limiter, a reset starts the stream afresh, odd
// rates and allocation failures are survived, and the output is the same on every target.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/buffers.h"
#include "engine/dispatch.h"
#include "engine/spatial/spatial.h"
#include "engine/test_hooks.h"
#include "platform/fpu.h"
#include "tests/spatial/spatial_fixture.h"
#include "tests/support/precision.h"
#include "tests/support/signals.h"

namespace {

// 7.1 with sides, every channel its own noise.
constexpr uint32_t kSevenOne = 0x63F;

std::vector<uint8_t> Render(uint32_t mode, uint32_t rate, const std::vector<uint8_t>& input,
                            const std::vector<uint32_t>& blocks) {
  SurroundHandle h(mode, kSevenOne, rate);
  EXPECT_EQ(h.opened(), kConvOk);
  return h.Run(input, blocks);
}

}  // namespace

// Blocks of 1, 7 and 4096 frames give the same bytes in every mode, and those bytes are the same
// on every target.
TEST(SpatialStage, BlockSizesDoNotChangeTheBytes) {
  const uint32_t frames = 6000;
  const std::vector<uint8_t> input = FloatBytes(signals::Noise(8 * frames, 5, 0.5f));
  for (uint32_t mode = 8; mode <= 11; ++mode) {
    SCOPED_TRACE(mode);
    const std::vector<uint8_t> whole = Render(mode, 44100, input, {4096});
    // Without an end of input the limiter of modes 9 and 11 still holds its window.
    if (mode == 8 || mode == 10) {
      EXPECT_EQ(whole.size(), 2 * sizeof(float) * frames);
    }
    EXPECT_EQ(Render(mode, 44100, input, {1}), whole);
    EXPECT_EQ(Render(mode, 44100, input, {7}), whole);
  }
}

// The same stream on both targets, with every routine table this processor runs, and whatever
// precision the host left the x87 unit at (64, 53 or 24 bits). valgrind computes x87 arithmetic
// at 53 bits, so the hashes hold only where the precision control works.
TEST(SpatialStage, SameBytesOnEveryTarget) {
  if (!X87PrecisionControlWorks()) GTEST_SKIP() << "x87 precision control not honoured here";
  const std::vector<uint8_t> input = FloatBytes(signals::Noise(8 * 20000, 11, 0.5f));
  const struct {
    uint32_t mode;
    uint64_t hash;
  } kCases[] = {{8, 18408210411546853330u}, {10, 5974929856203316899u}};
  for (const char* name : {"x87", "sse", "avx", "avx512"}) {
    const ConvDispatch* table = ConvDispatchNamed(name);
    if (!ConvDispatchRuns(table)) continue;
    ConvTestForceDispatch(table);
    for (const auto& k : kCases) {
      EXPECT_EQ(signals::Hash(Render(k.mode, 48000, input, {4096})), k.hash) << k.mode << " " << name;
    }
    ConvTestForceDispatch(nullptr);
  }
  for (platform::X87Precision host : {platform::X87Precision::k53, platform::X87Precision::k24}) {
    const platform::X87Precision saved = platform::GetX87Precision();
    platform::SetX87Precision(host);
    std::vector<uint64_t> hashes;
    for (const auto& k : kCases) hashes.push_back(signals::Hash(Render(k.mode, 48000, input, {4096})));
    platform::SetX87Precision(saved);
    for (size_t i = 0; i < hashes.size(); ++i) {
      EXPECT_EQ(hashes[i], kCases[i].hash) << kCases[i].mode << " at " << static_cast<int>(host) << " bits";
    }
  }
}

// Modes 9 and 11 design what 8 and 10 design but for the gains, and render what 8 and 10 render
// with those gains; the limiter behind them leaves quiet input as it is, after its look-ahead.
TEST(SpatialStage, LimitedModesDifferOnlyInGainsAndTheLimiter) {
  const uint32_t frames = 5000;
  const std::vector<uint8_t> input = FloatBytes(signals::Noise(8 * frames, 3, 0.05f));
  for (uint32_t mode : {8u, 10u}) {
    SCOPED_TRACE(mode);
    SurroundHandle plain(mode, kSevenOne, 48000), limited(mode + 1, kSevenOne, 48000);
    ASSERT_EQ(plain.opened(), kConvOk);
    ASSERT_EQ(limited.opened(), kConvOk);
    ConvSpatialState& p = plain.handle()->spatial;
    const ConvSpatialState& l = limited.sp();
    EXPECT_NE(std::memcmp(p.directGain, l.directGain, sizeof p.directGain), 0);
    EXPECT_EQ(p.designPeak, l.designPeak);
    EXPECT_EQ(std::memcmp(p.sendDelay, l.sendDelay, sizeof p.sendDelay), 0);
    EXPECT_EQ(std::memcmp(p.sendCoef, l.sendCoef, sizeof p.sendCoef), 0);
    EXPECT_EQ(std::memcmp(p.shelf, l.shelf, sizeof p.shelf), 0);
    EXPECT_EQ(std::memcmp(p.earDelay, l.earDelay, sizeof p.earDelay), 0);
    for (uint32_t k = 0; k < kConvSpatialPaths; ++k) {
      EXPECT_EQ(std::memcmp(&p.sparse[k].taps, &l.sparse[k].taps, sizeof p.sparse[k].taps), 0) << k;
    }
    std::memcpy(p.directGain, l.directGain, sizeof p.directGain);
    std::memcpy(p.roomSend, l.roomSend, sizeof p.roomSend);

    uint32_t delay = 0;
    ASSERT_EQ(ConvDelayFrames(limited.handle(), &delay), kConvOk);
    EXPECT_GT(delay, 0u);
    const std::vector<float> a = BytesAsFloats(plain.Run(input, {1024}));
    const std::vector<float> b = BytesAsFloats(limited.Run(input, {1024}));
    ASSERT_LE(b.size(), a.size());
    ASSERT_GT(b.size(), 2 * delay);
    for (uint32_t i = 0; i < 2 * delay; ++i) EXPECT_EQ(b[i], 0.0f) << i;
    EXPECT_TRUE(std::equal(b.begin() + 2 * delay, b.end(), a.begin())) << "limited output is the plain one, delayed";
  }
}

// A reset empties every ring and filter: the stream after it gives the bytes of a fresh handle.
// A read renders no more than the count announced; a count beyond a block is refused.
TEST(SpatialStage, ResetStartsAfreshAndReadsTakeWhatWasAnnounced) {
  const std::vector<uint8_t> input = FloatBytes(signals::Noise(8 * 3000, 8, 0.5f));
  for (uint32_t mode : {8u, 10u}) {
    SurroundHandle fresh(mode, kSevenOne, 44100), reused(mode, kSevenOne, 44100);
    const std::vector<uint8_t> expected = fresh.Run(input, {1000});
    reused.Run(input, {777});
    ASSERT_EQ(ConvReset(reused.handle()), kConvOk);
    const std::vector<uint8_t> all = reused.Run(input, {1000});
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), all.end() - expected.size())) << mode;
  }

  SurroundHandle h(10, kSevenOne, 44100);
  ConvState* s = h.handle();
  uint64_t frames = 0;
  // The path scratch (two paths per channel) is the largest block the count grows.
  EXPECT_EQ(ConvSpatialFrames(s, kConvMaxBlockSamples / 16 + 1, 0, &frames), kConvTooLarge);
  ASSERT_EQ(ConvSpatialFrames(s, 600, 0, &frames), kConvOk);
  EXPECT_EQ(frames, 600u);
  std::vector<float> in(8 * 1000, 0.25f), out(2 * 1000, 1.0f);
  void* inCell = in.data();
  void* outCell = out.data();
  ConvBuffer source{&inCell, 1000, 1000, 1}, destination{&outCell, 0, 1000, 0};
  EXPECT_EQ(s->mix(s, &source, &destination), kConvOk);
  EXPECT_EQ(destination.frames, 600u);
  EXPECT_EQ(s->mixPending, 0u);
  EXPECT_EQ(out[2 * 600], 1.0f);  // nothing written past the frames rendered
}

// Formats around the stage: integer samples, a rate change before or after it, rates too low for
// a frame of delay, an output that is not stereo.
TEST(SpatialStage, OpensAndRunsAroundItsFormats) {
  const struct {
    ConvFormat in, out;
    uint32_t mode;
  } kCases[] = {
      {PcmFormatOf(6, 16, 44100, 0x3F), PcmFormatOf(2, 24, 48000), 10},
      {PcmFormatOf(8, 24, 96000, kSevenOne), PcmFormatOf(2, 16, 44100), 9},
      {PcmFormatOf(2, 16, 48000), PcmFormatOf(2, 16, 48000), 8},
      {FloatFormatOf(6, 40), FloatFormatOf(2, 40), 8},  // every send delay under one frame
      {FloatFormatOf(6, 1), FloatFormatOf(2, 1), 10},
      {FloatFormatOf(1, 11025), FloatFormatOf(2, 11025), 11},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(::testing::Message() << "mode " << k.mode << " at " << k.in.sampleRate);
    Conversion c(k.in, k.out, ConvOptions{k.mode, 0, 0});
    ASSERT_EQ(c.opened(), kConvOk);
    const uint32_t frames = 3000;
    const std::vector<uint8_t> input = signals::Bytes(static_cast<size_t>(frames) * FrameBytes(k.in), 4);
    for (uint32_t at = 0; at < frames; at += 1000) {
      const Conversion::Step step = c.Feed(input.data() + at * FrameBytes(k.in), 1000);
      EXPECT_EQ(step.fed, kConvOk);
      EXPECT_EQ(step.read, kConvOk);
      EXPECT_EQ(step.delivered, step.predicted);
    }
  }
  const ConvFormat six = FloatFormatOf(6, 48000);
  for (uint32_t mode = 8; mode <= 11; ++mode) {
    const ConvOptions options{mode, 0, 0};
    EXPECT_EQ(ConvCheck(&six, &six, &options), kConvRefused);
    const ConvFormat mono = FloatFormatOf(1, 48000);
    EXPECT_EQ(ConvCheck(&six, &mono, &options), kConvRefused);
  }
  // A rate at which the room's rings would exceed a block is refused, with nothing left behind.
  const int live = ConvTestLiveAllocations();
  for (uint32_t mode : {8u, 10u}) {
    SurroundHandle huge(mode, 0x3F, 2000000000u);
    EXPECT_EQ(huge.opened(), kConvRefused) << mode;
  }
  EXPECT_EQ(ConvTestLiveAllocations(), live);
  SurroundHandle h(8, 0x3F, 48000);
  h.handle()->outFormat.channels = 1;
  EXPECT_EQ(ConvSpatialInit(h.handle()), kConvRefused);
  h.handle()->outFormat.channels = 2;
}

// Memory that runs out at any allocation: the open fails cleanly, and a feed that fails takes
// nothing, so repeating it gives the bytes of a run without failures.
TEST(SpatialStage, SurvivesEveryAllocationFailure) {
  const int live = ConvTestLiveAllocations();
  for (uint32_t mode : {8u, 11u}) {
    for (int nth = 1;; ++nth) {
      ConvTestFailAllocation(nth);
      SurroundHandle h(mode, kSevenOne, 44100);
      ConvTestFailAllocation(0);
      if (h.opened() == kConvOk) break;
      EXPECT_EQ(h.opened(), kConvNoMemory) << nth;
      EXPECT_EQ(ConvTestLiveAllocations(), live) << nth;
    }
  }

  const std::vector<uint8_t> input = FloatBytes(signals::Noise(8 * 3000, 2, 0.5f));
  const std::vector<uint8_t> expected = Render(10, 44100, input, {500, 1500, 1000});
  int failures = 0;
  for (int nth = 1; nth <= 6; ++nth) {
    SurroundHandle h(10, kSevenOne, 44100);
    uint32_t at = 0;
    bool failed = false;
    for (uint32_t frames : {500u, 1500u, 1000u}) {
      ConvTestFailAllocation(nth);
      Conversion::Step step = h.Feed(input.data() + at * 32, frames);
      ConvTestFailAllocation(0);
      if (step.fed != kConvOk || step.read != kConvOk) {
        failed = true;
        EXPECT_EQ(step.fed == kConvOk ? step.read : step.fed, kConvNoMemory);
        EXPECT_EQ(step.delivered, 0u);
        if (step.fed != kConvOk) step = h.Feed(input.data() + at * 32, frames);
        else h.Read(frames);
      }
      at += frames;
    }
    failures += failed ? 1 : 0;
    EXPECT_EQ(h.output(), expected) << nth;
  }
  EXPECT_GT(failures, 0);
  EXPECT_EQ(ConvTestLiveAllocations(), live);
}
