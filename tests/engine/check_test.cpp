// What the check accepts, what opening refuses beyond it (and with which code and reason), the
// working formats an open keeps, and the routine tables by name.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/conv_state.h"
#include "engine/test_hooks.h"
#include "tests/support/conversion.h"

namespace {

// Drives the engine's entry points with tables of format pairs and with single calls. ConvCheck is
// tested alone first, then ConvOpen and ConvExplain are given the same records and must agree on
// the result code, so a pair may pass the first table and be refused in the second. Later tests
// read the opened state directly to see which masks, options and routine table it holds. The
// allocation hook and the forced table outlast the call that sets them, so the tests that use them
// also reset them. Mode builds the options for most rows and leaves the middle field 0.
ConvOptions Mode(uint32_t mode, uint32_t flags = 0) { return ConvOptions{mode, 0, flags}; }

// kConvOk here speaks for ConvCheck only. The float tag with 16 bits passes in this table, yet
// ConvOpen refuses the same pair in the next one with kConvReasonFloatWidth.
TEST(Check, AcceptsAndRefuses) {
  struct Case {
    const char* what;
    ConvFormat in, out;
    ConvOptions options;
    ConvResult expected;
  };
  const ConvFormat stereo16 = PcmFormatOf(2, 16);
  // Neighbouring rows bracket a rule. Mode 64 is refused with mask 0, accepted with mask 0x1
  // although that has one bit for two channels, and refused again once the output is stereo. Mode
  // 66 is refused with mask 0x3 and accepted with 0x7, which adds the bit of value 4.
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
  // Zeroed options are valid, as mode 0 is, so the null record is the only fault in each call. The
  // check answers kConvRefused for it, not kConvBadArgument.
  const ConvOptions none{};
  EXPECT_EQ(ConvCheck(nullptr, &stereo16, &none), kConvRefused);
  EXPECT_EQ(ConvCheck(&stereo16, nullptr, &none), kConvRefused);
  EXPECT_EQ(ConvCheck(&stereo16, &stereo16, nullptr), kConvRefused);
}

// Pairs that pass the check but that no pipeline of this build can carry, and what the check
// refuses: ConvOpen's code, and ConvExplain's reason from the check that refused (with the same
// code). Nothing stays allocated, and a refusal leaves the caller's handle alone.
TEST(Open, RefusesWithTheReasonOfTheCheckThatRefused) {
  // One expected code serves both ConvOpen and ConvExplain. The preset is part of the row because
  // it can decide the case: stereo16 to itself in mode 0 is listed with preset 2 as the limiter's
  // case.
  struct Case {
    const char* what;
    ConvFormat in, out;
    ConvOptions options;
    uint32_t preset;
    ConvResult expected;
    ConvReason reason;
  };
  const ConvFormat stereo16 = PcmFormatOf(2, 16);
  const ConvFormat float16 = ConvFormat{kConvTagFloat, 2, 48000, 16, 0, 0};
  // Differs from zeroed options only in the middle field. Its row goes from 44100 to 44101, which
  // share no factor, whereas 48000 to 44100 in the plain resampler row reduces to 160:147.
  const ConvOptions long1 = ConvOptions{0, 1, 0};
  constexpr ConvResult kOk = kConvOk, kNo = kConvRefused;
  // Count the mask bits when adding a row, because the reason depends on them. 0x5 has two bits
  // for three channels and gives kConvReasonMaskBits under mode 1; 0x13 has three bits for three
  // channels, so its up-mix from stereo gets as far as kConvReasonUnknownLayout.
  const Case cases[] = {
      {"width only", stereo16, PcmFormatOf(2, 24), Mode(0, 7), 1, kOk, kConvReasonNone},
      {"float, 32-bit", FloatFormatOf(2), PcmFormatOf(2, 8), Mode(0), 1, kOk, kConvReasonNone},
      {"float tag, 16 bits in", float16, stereo16, Mode(0), 1, kNo, kConvReasonFloatWidth},
      {"float tag, 24 bits out", stereo16, ConvFormat{kConvTagFloat, 2, 48000, 24, 0, 0}, Mode(0), 1, kNo,
       kConvReasonFloatWidth},
      {"mode 40, equal counts", stereo16, stereo16, Mode(40), 1, kOk, kConvReasonNone},
      {"mode 40, counts differ", stereo16, PcmFormatOf(3, 16), Mode(40), 1, kNo, kConvReasonNoMixStage},
      {"equal masks, counts differ", PcmFormatOf(2, 16, 48000, 0x3), PcmFormatOf(3, 16, 48000, 0x3), Mode(0), 1,
       kNo, kConvReasonNoMixStage},
      {"masks differ, counts equal", PcmFormatOf(2, 16, 48000, 0x3), PcmFormatOf(2, 16, 48000, 0x5), Mode(0), 1,
       kOk, kConvReasonNone},
      {"mix over a short mask", PcmFormatOf(3, 16, 48000, 0x5), stereo16, Mode(1), 1, kNo, kConvReasonMaskBits},
      {"mix over a long mask", stereo16, PcmFormatOf(2, 16, 48000, 0x7), Mode(1), 1, kNo, kConvReasonMaskBits},
      // Both masks have one bit per channel; the matrix mix has no weights for 4.1 to 5.0.
      {"4.1 to 5.0, mode 4", PcmFormatOf(5, 16, 48000, 0x10F), PcmFormatOf(5, 16, 48000, 0x37), Mode(4), 1, kNo,
       kConvReasonNoMatrix},
      {"2.1 to stereo", PcmFormatOf(3, 16, 48000, 0xB), stereo16, Mode(0), 1, kNo, kConvReasonNoMatrix},
      {"resampler", stereo16, PcmFormatOf(2, 16, 44100), Mode(0), 1, kOk, kConvReasonNone},
      // A filter table past the state bound is too large for the resampler to open.
      {"filter past its limit", PcmFormatOf(2, 16, 44100), PcmFormatOf(2, 16, 44101), long1, 1, kConvTooLarge,
       kConvReasonTooLarge},
      {"limiter by preset", stereo16, stereo16, Mode(0), 2, kOk, kConvReasonNone},
      {"limiter by mode", stereo16, stereo16, Mode(5), 1, kOk, kConvReasonNone},
      {"limiter below 2.8 kHz", PcmFormatOf(6, 16, 2000), PcmFormatOf(2, 16, 2000), Mode(0), 1, kNo,
       kConvReasonLimiterRate},
      {"up-mix", stereo16, PcmFormatOf(6, 16), Mode(0), 1, kOk, kConvReasonNone},
      {"up-mix, unknown output layout", stereo16, PcmFormatOf(3, 16, 48000, 0x13), Mode(0), 1, kNo,
       kConvReasonUnknownLayout},
      {"up-mix, unknown input layout", PcmFormatOf(2, 16, 48000, 0x5), PcmFormatOf(6, 16), Mode(2), 1, kNo,
       kConvReasonUnknownLayout},
      {"one-channel up-mix, unknown layout", PcmFormatOf(1, 16), PcmFormatOf(3, 16, 48000, 0x13), Mode(0), 1, kOk,
       kConvReasonNone},
      {"down-mix", PcmFormatOf(6, 16), stereo16, Mode(0), 1, kOk, kConvReasonNone},
      {"channel copy", PcmFormatOf(6, 16), PcmFormatOf(8, 16), Mode(1), 1, kOk, kConvReasonNone},
      {"channel copy, unknown layout", PcmFormatOf(2, 16, 48000, 0x3), PcmFormatOf(2, 16, 48000, 0x5), Mode(1), 1,
       kNo, kConvReasonUnknownLayout},
      {"virtual surround", PcmFormatOf(6, 16), stereo16, Mode(8), 1, kOk, kConvReasonNone},
      {"pick", PcmFormatOf(3, 16, 48000, 0x7), PcmFormatOf(1, 16), Mode(66), 1, kOk, kConvReasonNone},
      {"9 channels", PcmFormatOf(9, 16), stereo16, Mode(0), 1, kNo, kConvReasonChannels},
      {"12 bits", stereo16, PcmFormatOf(2, 12), Mode(0), 1, kNo, kConvReasonWidth},
      {"rate 0", PcmFormatOf(2, 16, 0), stereo16, Mode(0), 1, kNo, kConvReasonRate},
      {"mode 9, 6 out", stereo16, PcmFormatOf(6, 16), Mode(9), 1, kNo, kConvReasonSurroundOutput},
      {"mode 66, stereo out", PcmFormatOf(3, 16), stereo16, Mode(66), 1, kNo, kConvReasonPickOutput},
      {"mode 66, no centre", stereo16, PcmFormatOf(1, 16), Mode(66), 1, kNo, kConvReasonPickSpeaker},
      {"limiter at 768 kHz, 8 channels", PcmFormatOf(8, 24, 768000), PcmFormatOf(8, 24, 768000), Mode(0), 3, kOk,
       kConvReasonNone},
      {"limiter past the state bound", PcmFormatOf(1, 16, 4294967295u), PcmFormatOf(1, 16, 4294967295u), Mode(0),
       3, kConvTooLarge, kConvReasonTooLarge},
      {"down-mix past the state bound", PcmFormatOf(6, 16, 200000000), PcmFormatOf(2, 16, 200000000), Mode(0), 1,
       kConvTooLarge, kConvReasonTooLarge},
  };
  for (const Case& c : cases) {
    // Taken afresh for each row, so that a leak is reported against the row that caused it.
    const int live = ConvTestLiveAllocations();
    // Its address serves as a non-null handle value that is compared but not dereferenced.
    // Starting from null would not show whether a refusal had cleared the handle.
    int sentinel = 0;
    ConvState* handle = reinterpret_cast<ConvState*>(&sentinel);  // a refusal leaves it alone
    ConvState* const before = handle;
    const ConvResult result = ConvOpen(&handle, c.preset, &c.in, &c.out, &c.options);
    EXPECT_EQ(result, c.expected) << c.what;
    // An accepted row must be closed before the count at the end of the loop, or its own state
    // would show up as a leak.
    if (result == kConvOk) {
      ConvClose(&handle);
      EXPECT_EQ(handle, nullptr);
    } else {
      EXPECT_EQ(handle, before) << c.what;
    }
    // Starts from values that no row expects, so an output that ConvExplain failed to write makes
    // the row fail.
    ConvReason reason = kConvReasonCount;
    const char* text = nullptr;
    EXPECT_EQ(ConvExplain(c.preset, &c.in, &c.out, &c.options, &reason, &text), c.expected) << c.what;
    EXPECT_EQ(reason, c.reason) << c.what;
    // Must be an ASSERT, since strlen below would read through a null pointer. Accepted rows need
    // a text too, with kConvReasonNone.
    ASSERT_NE(text, nullptr) << c.what;
    EXPECT_GT(std::strlen(text), 10u) << c.what;
    EXPECT_EQ(ConvTestLiveAllocations(), live) << c.what;
  }
}

// ConvExplain's own errors, and a shortage explained as one.
TEST(Explain, NullRecordsAndShortMemory) {
  const ConvFormat stereo16 = PcmFormatOf(2, 16);
  ConvReason reason;
  const char* text;
  const ConvOptions none{};
  // A null record is a refusal with a reason of its own, while a null place for the reason or the
  // text is a bad argument.
  EXPECT_EQ(ConvExplain(1, nullptr, &stereo16, &none, &reason, &text), kConvRefused);
  EXPECT_EQ(reason, kConvReasonNullRecord);
  EXPECT_EQ(ConvExplain(1, &stereo16, &stereo16, &none, nullptr, &text), kConvBadArgument);
  EXPECT_EQ(ConvExplain(1, &stereo16, &stereo16, &none, &reason, nullptr), kConvBadArgument);
  // Makes the next allocation fail. The pair itself is acceptable, so the shortage is the only
  // thing left to explain.
  ConvTestFailAllocation(1);
  EXPECT_EQ(ConvExplain(1, &stereo16, &stereo16, &none, &reason, &text), kConvNoMemory);
  EXPECT_EQ(reason, kConvReasonNoMemory);
  // No fixture clears the hook for this test, so a count left unused would fail an allocation in a
  // later one.
  ConvTestFailAllocation(0);
}

// Formats given with mask 0 must show a full mask once open, with one bit per channel: 0x3F has
// six, 0x637 seven and 0x63F eight. Mode 40 opens here because both channel counts are six; with
// differing counts it is refused.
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

// Both a null argument and a null handle count as success, so callers can close without testing
// first.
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

// Tables by name: a forced table serves every later open, and the handle says which it has.
TEST(Tables, ForcedByNameAndNamedByTheHandle) {
  // An unknown name is refused, which differs from kConvNoTable, the answer for a known table that
  // cannot run here.
  EXPECT_EQ(ConvForceTable("mmx"), kConvRefused);
  const ConvFormat f = PcmFormatOf(2, 16);
  for (const char* name : {"x87", "sse", "avx", "avx512"}) {
    const ConvResult forced = ConvForceTable(name);
    if (forced == kConvNoTable) continue;  // this processor cannot run it
    ASSERT_EQ(forced, kConvOk) << name;
    // Opened after the forcing and anew for each name, because it is the later opens that take the
    // forced table.
    Conversion c(f, f);
    const char* got = nullptr;
    ASSERT_EQ(ConvTableName(c.handle(), &got), kConvOk);
    EXPECT_STREQ(got, name);
  }
  // A null name is accepted and ends the forcing. Without this the last table forced would also
  // serve the opens of later tests.
  EXPECT_EQ(ConvForceTable(nullptr), kConvOk);
  const char* got = nullptr;
  EXPECT_EQ(ConvTableName(nullptr, &got), kConvBadArgument);
  // A live handle leaves the missing output pointer as the only fault in the call below.
  Conversion c(f, f);
  EXPECT_EQ(ConvTableName(c.handle(), nullptr), kConvBadArgument);
}

}  // namespace
