// What the check accepts, what opening refuses beyond it (and with which code), and the working
// formats an open keeps.
#include <gtest/gtest.h>

#include "engine/conv_state.h"
#include "engine/test_hooks.h"
#include "tests/support/conversion.h"

namespace {

ConvOptions Mode(uint32_t mode, uint32_t flags = 0) { return ConvOptions{mode, 0, flags}; }

TEST(Check, AcceptsAndRefuses) {
  struct Case {
    const char* what;
    ConvFormat in, out;
    ConvOptions options;
    ConvResult expected;
  };
  const ConvFormat stereo16 = PcmFormatOf(2, 16);
  const Case cases[] = {
      {"plain", stereo16, stereo16, Mode(0), kConvOk},
      {"0 channels in", PcmFormatOf(0, 16), stereo16, Mode(0), kConvRefused},
      {"9 channels out", stereo16, PcmFormatOf(9, 16), Mode(0), kConvRefused},
      {"12-bit in", PcmFormatOf(2, 12), stereo16, Mode(0), kConvRefused},
      {"0-bit out", stereo16, PcmFormatOf(2, 0), Mode(0), kConvRefused},
      {"float tag, 16 bits", ConvFormat{kConvTagFloat, 2, 48000, 16, 0, 0}, stereo16, Mode(0), kConvOk},
      {"any rate", PcmFormatOf(2, 16, 1), PcmFormatOf(2, 16, 4000000000u), Mode(0), kConvOk},
      {"rate 0 in", PcmFormatOf(2, 16, 0), stereo16, Mode(0), kConvRefused},
      {"rate 0 out", stereo16, PcmFormatOf(2, 16, 0), Mode(0), kConvRefused},
      {"mode 8, 6 out", stereo16, PcmFormatOf(6, 16), Mode(8), kConvRefused},
      {"mode 11, stereo out", PcmFormatOf(6, 16), stereo16, Mode(11), kConvOk},
      {"mode 64, mask 0", stereo16, PcmFormatOf(1, 16), Mode(64), kConvRefused},
      {"mode 64, unknown mask", PcmFormatOf(2, 16, 48000, 0x1), PcmFormatOf(1, 16), Mode(64), kConvOk},
      {"mode 64, stereo out", PcmFormatOf(2, 16, 48000, 0x1), stereo16, Mode(64), kConvRefused},
      {"mode 66, no centre", PcmFormatOf(2, 16, 48000, 0x3), PcmFormatOf(1, 16), Mode(66), kConvRefused},
      {"mode 66, centre", PcmFormatOf(3, 16, 48000, 0x7), PcmFormatOf(1, 16), Mode(66), kConvOk},
      {"mode 40", stereo16, stereo16, Mode(40), kConvOk},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConvCheck(&c.in, &c.out, &c.options), c.expected) << c.what;
  }
  const ConvOptions none{};
  EXPECT_EQ(ConvCheck(nullptr, &stereo16, &none), kConvRefused);
  EXPECT_EQ(ConvCheck(&stereo16, nullptr, &none), kConvRefused);
  EXPECT_EQ(ConvCheck(&stereo16, &stereo16, nullptr), kConvRefused);
}

// Pairs that pass the check but that no pipeline of this build can carry.
TEST(Open, RefusesWhatNoStageCanCarry) {
  struct Case {
    const char* what;
    ConvFormat in, out;
    ConvOptions options;
    uint32_t preset;
    ConvResult expected;
  };
  const ConvFormat stereo16 = PcmFormatOf(2, 16);
  const Case cases[] = {
      {"width only", stereo16, PcmFormatOf(2, 24), Mode(0, 7), 1, kConvOk},
      {"float, 32-bit", FloatFormatOf(2), PcmFormatOf(2, 8), Mode(0), 1, kConvOk},
      {"float tag, 16 bits in", ConvFormat{kConvTagFloat, 2, 48000, 16, 0, 0}, stereo16, Mode(0), 1, kConvRefused},
      {"float tag, 24 bits out", stereo16, ConvFormat{kConvTagFloat, 2, 48000, 24, 0, 0}, Mode(0), 1, kConvRefused},
      {"mode 40, equal counts", stereo16, stereo16, Mode(40), 1, kConvOk},
      {"mode 40, counts differ", stereo16, PcmFormatOf(3, 16), Mode(40), 1, kConvRefused},
      {"equal masks, counts differ", PcmFormatOf(2, 16, 48000, 0x3), PcmFormatOf(3, 16, 48000, 0x3), Mode(0), 1,
       kConvRefused},
      {"masks differ, counts equal", PcmFormatOf(2, 16, 48000, 0x3), PcmFormatOf(2, 16, 48000, 0x5), Mode(0), 1,
       kConvOk},
      {"mix over a short mask", PcmFormatOf(3, 16, 48000, 0x5), PcmFormatOf(2, 16), Mode(1), 1, kConvRefused},
      {"mix over a long mask", stereo16, PcmFormatOf(2, 16, 48000, 0x7), Mode(1), 1, kConvRefused},
      {"resampler", stereo16, PcmFormatOf(2, 16, 44100), Mode(0), 1, kConvOk},
      {"limiter by preset", stereo16, stereo16, Mode(0), 2, kConvOk},
      {"limiter by mode", stereo16, stereo16, Mode(5), 1, kConvOk},
      {"up-mix", stereo16, PcmFormatOf(6, 16), Mode(0), 1, kConvOk},
      {"up-mix, unknown output layout", stereo16, PcmFormatOf(3, 16, 48000, 0x13), Mode(0), 1, kConvRefused},
      {"up-mix, unknown input layout", PcmFormatOf(2, 16, 48000, 0x5), PcmFormatOf(6, 16), Mode(2), 1,
       kConvRefused},
      {"one-channel up-mix, unknown layout", PcmFormatOf(1, 16), PcmFormatOf(3, 16, 48000, 0x13), Mode(0), 1,
       kConvOk},
      {"down-mix", PcmFormatOf(6, 16), stereo16, Mode(0), 1, kConvOk},
      {"channel copy", PcmFormatOf(6, 16), PcmFormatOf(8, 16), Mode(1), 1, kConvOk},
      {"channel copy, unknown layout", PcmFormatOf(2, 16, 48000, 0x3), PcmFormatOf(2, 16, 48000, 0x5), Mode(1), 1,
       kConvRefused},
      {"virtual surround", PcmFormatOf(6, 16), stereo16, Mode(8), 1, kConvOk},
      {"pick", PcmFormatOf(3, 16, 48000, 0x7), PcmFormatOf(1, 16), Mode(66), 1, kConvOk},
      {"refused by the check", PcmFormatOf(9, 16), stereo16, Mode(0), 1, kConvRefused},
      {"limiter at 768 kHz, 8 channels", PcmFormatOf(8, 24, 768000), PcmFormatOf(8, 24, 768000), Mode(0), 3,
       kConvOk},
      {"limiter past the state bound", PcmFormatOf(1, 16, 4294967295u), PcmFormatOf(1, 16, 4294967295u), Mode(0),
       3, kConvTooLarge},
      {"down-mix past the state bound", PcmFormatOf(6, 16, 200000000), PcmFormatOf(2, 16, 200000000), Mode(0), 1,
       kConvTooLarge},
      {"resampler table past the state bound", stereo16, PcmFormatOf(2, 16, 48001), ConvOptions{0, 1, 0}, 1,
       kConvTooLarge},
  };
  for (const Case& c : cases) {
    const int live = ConvTestLiveAllocations();
    int sentinel = 0;
    ConvState* handle = reinterpret_cast<ConvState*>(&sentinel);  // a refusal leaves it alone
    ConvState* const before = handle;
    const ConvResult result = ConvOpen(&handle, c.preset, &c.in, &c.out, &c.options);
    EXPECT_EQ(result, c.expected) << c.what;
    if (result == kConvOk) {
      ConvClose(&handle);
      EXPECT_EQ(handle, nullptr);
    } else {
      EXPECT_EQ(handle, before) << c.what;
    }
    EXPECT_EQ(ConvTestLiveAllocations(), live) << c.what;
  }
}

TEST(Open, KeepsDefaultedMasksAndTheCallersOptions) {
  const ConvFormat six = PcmFormatOf(6, 16), seven = PcmFormatOf(7, 24), eight = PcmFormatOf(8, 32);
  const ConvOptions options = Mode(40, 0x10);
  Conversion a(six, six, options), b(seven, seven), c(eight, eight);
  ASSERT_EQ(a.opened(), kConvOk);
  EXPECT_EQ(a.handle()->inFormat.channelMask, 0x3Fu);
  EXPECT_EQ(a.handle()->options.mode, 40u);
  EXPECT_EQ(a.handle()->options.flags, 0x10u);
  EXPECT_EQ(b.handle()->outFormat.channelMask, 0x637u);
  EXPECT_EQ(c.handle()->inFormat.channelMask, 0x63Fu);
}

TEST(Close, IgnoresNullAndLeavesTheHandleNull) {
  EXPECT_EQ(ConvClose(nullptr), kConvOk);
  ConvState* handle = nullptr;
  EXPECT_EQ(ConvClose(&handle), kConvOk);
  const ConvFormat f = PcmFormatOf(1, 8);
  const ConvOptions o{};
  ASSERT_EQ(ConvOpen(&handle, 1, &f, &f, &o), kConvOk);
  ConvClose(&handle);
  EXPECT_EQ(handle, nullptr);
}

}  // namespace
