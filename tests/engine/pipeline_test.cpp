// The pipeline builder: stage choice, the rewritten mode, the resampling order and the order of
// the count functions. A routine table of distinct stubs shows which slot each choice took.
#include <gtest/gtest.h>

#include "engine/coding/coding.h"
#include "engine/dispatch.h"
#include "engine/explain.h"
#include "engine/mix/speakers.h"
#include "engine/pipeline.h"
#include "engine/stages.h"
#include "engine/test_hooks.h"
#include "tests/support/forced_table.h"
#include "tests/support/conversion.h"

namespace {

template <int kSlot>
ConvResult Stub(ConvState*, ConvBuffer*, ConvBuffer*) {
  return kSlot;
}

class Builder : public testing::Test {
 protected:
  void SetUp() override {
    table_ = kDispatchSse;
    table_.resample = Stub<3>;
    table_.mixFixed = Stub<4>;
    table_.mixDown = Stub<5>;
    table_.mixUp = Stub<6>;
    table_.mixUpMono = Stub<7>;
    table_.mixRoute = Stub<8>;
    table_.stereoMode9 = Stub<10>;
    table_.limit = Stub<13>;
    table_.mixPick = Stub<14>;
  }

  // As an open does: zero masks defaulted, then the builder.
  ConvState& Build(ConvFormat in, ConvFormat out, uint32_t mode, uint32_t preset = 1, uint32_t flags = 0) {
    for (ConvFormat* f : {&in, &out}) {
      if (!f->channelMask) f->channelMask = ConvDefaultMask(f->channels, f->channels == 6 || f->channels == 8);
    }
    state_ = ConvState{};
    state_.table = &table_;
    state_.options = ConvOptions{mode, 0, flags};
    built_ = BuildPipeline(&state_, preset, &in, &out);
    return state_;
  }

  ConvDispatch table_;
  ConvState state_;
  ConvResult built_ = kConvOk;
};

TEST_F(Builder, UpmixWithResamplerFirst) {
  const ConvState& s = Build(PcmFormatOf(2, 16, 44100), PcmFormatOf(6, 16, 48000, 0x3F), 0);
  EXPECT_EQ(s.options.mode, 2u);
  EXPECT_EQ(s.mix, Stub<6>);
  EXPECT_TRUE(s.mixing && s.resample && s.resampleFirst && !s.limiting);
  EXPECT_EQ(s.resampleChannels, 2u);
  EXPECT_EQ(s.firstCount, kResamplerHooks.frames);
  EXPECT_EQ(s.secondCount, kUpmixHooks.frames);  // the steered up-mix counts for itself
  EXPECT_EQ(s.post, PassThrough);
}

// a = 6000 / 2 = 3000, b = 2 * (48000000 / 44100) = 2176: the mix runs first, at the input rate.
TEST_F(Builder, DownmixBeforeTheResampler) {
  const ConvState& s = Build(PcmFormatOf(6, 16, 48000, 0x3F), PcmFormatOf(2, 16, 44100), 0);
  EXPECT_EQ(s.options.mode, 5u);
  EXPECT_EQ(s.mix, Stub<5>);
  EXPECT_TRUE(s.limiting && s.resample && !s.resampleFirst);
  EXPECT_EQ(s.post, Stub<13>);
  EXPECT_EQ(s.postCount, kLimiterHooks.frames);
  EXPECT_EQ(s.resampleChannels, 2u);
  EXPECT_EQ(s.firstCount, MixFrames);
  EXPECT_EQ(s.secondCount, kResamplerHooks.frames);
}

TEST_F(Builder, MixChoicesByModeAndLayout) {
  struct Case {
    const char* what;
    ConvFormat in, out;
    uint32_t mode;
    ConvStageFn mix;
    uint32_t rewritten;
  };
  const ConvFormat stereo = PcmFormatOf(2, 16), mono = PcmFormatOf(1, 16);
  const Case cases[] = {
      {"mono up", mono, stereo, 0, Stub<7>, 2},
      {"stereo, other mask", stereo, PcmFormatOf(2, 16, 48000, 0x5), 0, nullptr, 0},
      {"route", stereo, PcmFormatOf(2, 16, 48000, 0x5), 1, Stub<8>, 1},
      {"route, same mask", stereo, stereo, 1, nullptr, 1},
      {"matrix", PcmFormatOf(6, 16), stereo, 6, Stub<4>, 6},
      {"down, mode 7", PcmFormatOf(6, 16), stereo, 7, Stub<5>, 7},
      {"mono up, mode 3", mono, PcmFormatOf(6, 16), 3, Stub<7>, 3},
      {"surround, same mask", stereo, stereo, 9, Stub<10>, 9},
      {"pick", PcmFormatOf(3, 16, 48000, 0x7), mono, 66, Stub<14>, 66},
      {"mode 40", stereo, PcmFormatOf(3, 16), 40, nullptr, 40},
  };
  for (const Case& c : cases) {
    const ConvState& s = Build(c.in, c.out, c.mode);
    EXPECT_EQ(s.mix, c.mix) << c.what;
    EXPECT_EQ(s.mixing != 0, c.mix != nullptr) << c.what;
    EXPECT_EQ(s.options.mode, c.rewritten) << c.what;
    // Virtual surround grows its scratch in a count function of its own.
    const ConvCountFn count = c.mode >= 8 && c.mode <= 11 ? kSpatialHooks.frames : MixFrames;
    EXPECT_EQ(s.firstCount, c.mix ? count : PassThroughFrames) << c.what;
    EXPECT_EQ(s.secondCount, PassThroughFrames) << c.what;
  }
}

TEST_F(Builder, ResamplingOrder) {
  // Without a mix the resampler runs at the input's channel count; after a pick, always second.
  const ConvState& alone = Build(PcmFormatOf(2, 16, 44100), PcmFormatOf(2, 16, 48000), 0);
  EXPECT_TRUE(alone.resampleFirst);
  EXPECT_EQ(alone.firstCount, kResamplerHooks.frames);
  EXPECT_EQ(alone.secondCount, PassThroughFrames);
  const ConvState& pick = Build(PcmFormatOf(3, 16, 8000, 0x7), PcmFormatOf(1, 16, 96000), 66);
  EXPECT_FALSE(pick.resampleFirst);
  EXPECT_EQ(pick.resampleChannels, 1u);
  // Thousandths of a rate above 4.29 MHz do not fit 32 bits: here a = 8000 / 2 = 4000 and
  // b = 2 * 2500 = 5000, so the resampler runs first (wrapped, b would have been 4).
  const ConvState& high = Build(PcmFormatOf(8, 16, 4294967295u), PcmFormatOf(2, 16, 1717986918u), 5);
  EXPECT_TRUE(high.resampleFirst);
}

TEST_F(Builder, CodingStagesAndFlags) {
  const ConvState& pcm = Build(PcmFormatOf(2, 16), PcmFormatOf(2, 8), 0, 1, 7);
  EXPECT_EQ(pcm.decode, ConvDecodePcm);
  EXPECT_EQ(pcm.encode, ConvEncodePcm);
  EXPECT_TRUE(pcm.dither && pcm.noiseShaping);
  const ConvState& floats = Build(FloatFormatOf(2), FloatFormatOf(2), 0, 1, 7);
  EXPECT_EQ(floats.decode, ConvDecodeFloatCopy);
  EXPECT_EQ(floats.encode, ConvEncodeFloatCopy);
  EXPECT_FALSE(floats.dither || floats.noiseShaping);
  const ConvState& preset3 = Build(FloatFormatOf(2), FloatFormatOf(2), 0, 3, 4);
  EXPECT_EQ(preset3.decode, ConvDecodeFloatSum);
  EXPECT_EQ(preset3.encode, ConvEncodeFloatCopy);
  EXPECT_EQ(preset3.post, Stub<13>);
  EXPECT_TRUE(preset3.limiting);
  const ConvState& shapeOnly = Build(PcmFormatOf(1, 16), PcmFormatOf(1, 16), 0, 1, 4);
  EXPECT_TRUE(!shapeOnly.dither && shapeOnly.noiseShaping);
}

// The count is told every frame in front of the mix stage, also those that a skipped read left
// decoded, so it takes that number as it is and grows the mix buffer for it.
TEST(MixCount, ExpectsEveryFrameInFrontOfTheMix) {
  ConvState s{};
  s.outFormat = PcmFormatOf(3, 16);
  uint64_t frames = 0;
  ASSERT_EQ(MixFrames(&s, 100, 0, &frames), kConvOk);
  EXPECT_EQ(s.mixPending, 100u);
  // No read: the next feed announces those 100 frames again with 50 new ones.
  ASSERT_EQ(MixFrames(&s, 150, 0, &frames), kConvOk);
  EXPECT_EQ(frames, 150u);
  EXPECT_EQ(s.mixPending, 150u);
  EXPECT_EQ(s.mixExpected, 150u);
  EXPECT_GE(s.mixed.capacity, 150u);
  ConvFree(*s.mixed.holder);
  ConvFree(s.mixed.holder);
}


// The stage list says what a read runs, in order, into which block, counted by what; the
// limiter's drain is reserved in the block the list ends on.
TEST_F(Builder, StageListInRunningOrder) {
  const struct {
    const char* what;
    ConvFormat in, out;
    uint32_t mode;
    std::vector<ConvStageFn> runs;
    std::vector<ConvBuffer ConvState::*> outputs;
  } kCases[] = {
      {"neither", PcmFormatOf(2, 16), PcmFormatOf(2, 24), 0, {}, {}},
      {"resampler only", PcmFormatOf(2, 16, 44100), PcmFormatOf(2, 16), 0, {Stub<3>}, {&ConvState::resampled}},
      {"mix only", PcmFormatOf(6, 16), PcmFormatOf(2, 16), 0, {Stub<5>}, {&ConvState::mixed}},
      {"resampler, then mix", PcmFormatOf(2, 16, 44100), PcmFormatOf(6, 16, 48000, 0x3F), 0,
       {Stub<3>, Stub<6>}, {&ConvState::resampled, &ConvState::mixed}},
      {"mix, then resampler", PcmFormatOf(6, 16, 48000), PcmFormatOf(2, 16, 44100), 0,
       {Stub<5>, Stub<3>}, {&ConvState::mixed, &ConvState::resampled}},
      {"pick, then resampler", PcmFormatOf(3, 16, 8000, 0x7), PcmFormatOf(1, 16, 96000), 66,
       {Stub<14>, Stub<3>}, {&ConvState::mixed, &ConvState::resampled}},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.what);
    ConvState& s = Build(k.in, k.out, k.mode);
    ASSERT_EQ(s.stageCount, k.runs.size());
    for (uint32_t i = 0; i < s.stageCount; ++i) {
      EXPECT_EQ(s.stages[i].run, k.runs[i]) << i;
      EXPECT_EQ(s.stages[i].output, &(s.*k.outputs[i])) << i;
    }
    EXPECT_EQ(s.firstCount, s.stageCount > 0 ? s.stages[0].count : PassThroughFrames);
    EXPECT_EQ(s.secondCount, s.stageCount > 1 ? s.stages[1].count : PassThroughFrames);
    EXPECT_EQ(ConvFinalBlock(&s), k.outputs.empty() ? &s.decoded : &(s.*k.outputs.back()));
  }
}

// Whether the limiter runs is decided once, from the mode's row and the preset: also where equal
// masks leave the mix out, and never for the other modes at preset 1.
TEST_F(Builder, LimiterByModeAndPreset) {
  const ConvFormat stereo = PcmFormatOf(2, 16), six = PcmFormatOf(6, 16);
  for (uint32_t mode = 0; mode < 80; ++mode) {
    const bool limited = mode == 5 || mode == 7 || mode == 9 || mode == 11;
    EXPECT_EQ(Build(stereo, stereo, mode).limiting != 0, limited) << mode;
    EXPECT_EQ(Build(stereo, stereo, mode, 2).post, Stub<13>) << mode;
  }
  EXPECT_TRUE(Build(six, stereo, 0).limiting);   // mode 0 down
  EXPECT_FALSE(Build(stereo, six, 0).limiting);  // mode 0 up
  EXPECT_FALSE(Build(stereo, PcmFormatOf(2, 16, 48000, 0x5), 0).limiting);
}

// A table that lacks a stage's routine refuses, at open, exactly the conversions that need it,
// and says so; a shape no stage carries is still refused for its own reason first.
TEST_F(Builder, MissingRoutineRefusesOnlyWhatNeedsIt) {
  table_ = kDispatchSse;
  table_.mixDown = nullptr;
  Build(PcmFormatOf(6, 16), PcmFormatOf(2, 16), 0);
  EXPECT_EQ(built_, kConvNeedsStage);
  Build(PcmFormatOf(6, 16), PcmFormatOf(2, 16), 4);
  EXPECT_EQ(built_, kConvOk);
  ForcedTable forced(&table_);
  const ConvOptions automatic{};
  const ConvFormat six = PcmFormatOf(6, 16), stereo = PcmFormatOf(2, 16);
  ConvReason reason = kConvReasonNone;
  const char* text = nullptr;
  EXPECT_EQ(ConvExplain(1, &six, &stereo, &automatic, &reason, &text), kConvNeedsStage);
  EXPECT_EQ(reason, kConvReasonNeedsStage);
  const ConvFormat floats16 = ConvFormat{kConvTagFloat, 6, 48000, 16, 0, 0};
  EXPECT_EQ(ConvExplain(1, &floats16, &stereo, &automatic, &reason, &text), kConvRefused);
  EXPECT_EQ(reason, kConvReasonFloatWidth);
  EXPECT_EQ(ConvExplain(1, &stereo, &six, &automatic, &reason, &text), kConvOk);  // the up-mix is there
}

}  // namespace
