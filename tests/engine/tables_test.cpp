// Every loop a handle runs comes from the routine table it was opened with: a handle forced to the
// x87 or the sse table runs no AVX code on a processor that has AVX, and every table gives the
// same bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/conv.h"
#include "engine/dispatch.h"
#include "engine/test_hooks.h"
#include "tests/support/conversion.h"
#include "tests/support/forced_table.h"
#include "tests/support/signals.h"

namespace {

struct Case {
  const char* what;
  ConvFormat in, out;
  uint32_t mode;
  bool x87Alike;  // the x87 table gives these bytes too (no resampling, no steering)
};

// Each runs the loops that differ between tables: the resampler, the up-mix's analysis, the
// matrix mixer's group loop (integer input, so its fast paths are taken) and the coding rows.
const Case kCases[] = {
    {"5.1 to stereo down-mix, 44.1 to 48 kHz", PcmFormatOf(6, 16, 44100), PcmFormatOf(2, 16, 48000), 0, false},
    {"5.1 to stereo down-mix", PcmFormatOf(6, 24), PcmFormatOf(2, 16), 0, true},
    {"7.1 to 5.1 matrix", PcmFormatOf(8, 16), PcmFormatOf(6, 24, 48000, 0x3F), 4, true},
    {"stereo to 5.1, steered", PcmFormatOf(2, 16), PcmFormatOf(6, 16, 48000, 0x3F), 0, false},
    {"mono to 5.1", PcmFormatOf(1, 16), PcmFormatOf(6, 32, 48000, 0x3F), 0, true},
};

constexpr ConvTestLoop kLoops[] = {ConvTestLoop::kResampler, ConvTestLoop::kSteering, ConvTestLoop::kMixer,
                                   ConvTestLoop::kCoding};
constexpr const char* kLoopNames[] = {"resampler", "steering", "mixer", "coding"};

}  // namespace

// Each loop's probe names the handle's own table. (The mixer used to take the quad loop wherever
// the processor had AVX: an sse handle's mixer then answered "avx".)
TEST(Tables, EveryLoopIsTheHandlesTables) {
  for (const char* name : {"x87", "sse", "avx", "avx512"}) {
    const ConvDispatch* table = ConvDispatchNamed(name);
    if (!ConvDispatchRuns(table)) {
      std::printf("the %s table does not run on this processor: its handles are not probed\n", name);
      continue;
    }
    for (const Case& k : kCases) {
      SCOPED_TRACE(std::string(name) + ", " + k.what);
      ForcedTable forced(table);
      Conversion c(k.in, k.out, ConvOptions{k.mode, 0, 0});
      ASSERT_EQ(c.opened(), kConvOk);
      const char* own = nullptr;
      ASSERT_EQ(ConvTableName(c.handle(), &own), kConvOk);
      EXPECT_STREQ(own, name);
      for (size_t l = 0; l < 4; ++l) {
        const char* held = ConvTestLoopTable(c.handle(), kLoops[l]);
        if (held) {
          EXPECT_STREQ(held, name) << kLoopNames[l];
        }
      }
      // What each case runs is there to be probed.
      EXPECT_NE(ConvTestLoopTable(c.handle(), ConvTestLoop::kCoding), nullptr);
      EXPECT_EQ(ConvTestLoopTable(c.handle(), ConvTestLoop::kResampler) != nullptr,
                k.in.sampleRate != k.out.sampleRate);
    }
  }
}

// Every table gives the same bytes for the mixes (the x87 table where it resamples or steers
// rounds otherwise, by design).
TEST(Tables, EveryTableGivesTheSameMixedBytes) {
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.what);
    const std::vector<uint8_t> input = signals::Bytes(size_t{3000} * FrameBytes(k.in), 21);
    std::vector<uint8_t> first;
    for (const char* name : {"sse", "avx", "x87"}) {
      const ConvDispatch* table = ConvDispatchNamed(name);
      if (!ConvDispatchRuns(table) || (!k.x87Alike && std::strcmp(name, "x87") == 0)) continue;
      ForcedTable forced(table);
      Conversion c(k.in, k.out, ConvOptions{k.mode, 0, 0});
      ASSERT_EQ(c.opened(), kConvOk);
      const std::vector<uint8_t> got = c.Run(input, {1000, 7, 333});
      ASSERT_FALSE(got.empty());
      if (first.empty()) first = got;
      EXPECT_TRUE(got == first) << name;
    }
  }
}
