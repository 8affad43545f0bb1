// The processor test and its fault guard, the routine table an open chooses, and the guard of
// the arithmetic units' modes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/dispatch.h"
#include "engine/test_hooks.h"
#include "platform/cpu.h"
#include "platform/fpu.h"
#include "tests/support/conversion.h"
#include "tests/support/forced_table.h"
#include "tests/support/precision.h"
#include "tests/support/signals.h"

namespace {

TEST(Cpu, FeaturesOfEveryTarget) {
  EXPECT_EQ(CpuHasFeatures(0), 1);
  EXPECT_EQ(CpuHasFeatures(0x1), 1);                  // bits without a set are ignored
  EXPECT_EQ(CpuHasFeatures(0x800000 | 0x2000000 | 0x4000000), 1);  // SSE2 is the build's baseline
}

// The first-level data cache as the processor describes it: not known, or a plausible size.
TEST(Cpu, FirstLevelCacheSize) {
  const uint32_t bytes = platform::CpuL1DataBytes();
  if (bytes == 0) GTEST_SKIP() << "the processor does not say";
  EXPECT_GE(bytes, 8u * 1024);
  EXPECT_LE(bytes, 1024u * 1024);
  EXPECT_EQ(bytes % 1024, 0u);
}

TEST(Cpu, GuardTurnsAFaultIntoNo) {
  EXPECT_FALSE(platform::CpuProbeRuns(platform::CpuProbe::kInvalid));
  EXPECT_TRUE(platform::CpuProbeRuns(platform::CpuProbe::kSse2));  // and the guard is gone again
  EXPECT_FALSE(platform::CpuProbeRuns(platform::CpuProbe::kInvalid));
}

TEST(Cpu, OpenChoosesTheVectorTable) {
  Conversion c(PcmFormatOf(1, 16), PcmFormatOf(1, 16));
  ASSERT_EQ(c.opened(), kConvOk);
  const char* name = nullptr;
  ASSERT_EQ(ConvTableName(c.handle(), &name), kConvOk);
  const bool wide = sizeof(void*) == 8 && platform::CpuHasAvx512();
  EXPECT_STREQ(name, wide ? "avx512" : platform::CpuHasAvx() ? "avx" : "sse");
}

TEST(Fpu, ScopeRunsAtFullPrecisionAndRestores) {
  if (!X87PrecisionControlWorks()) GTEST_SKIP() << "the x87 precision control has no effect here";
  const platform::X87Precision caller = platform::GetX87Precision();
  platform::SetX87Precision(platform::X87Precision::k53);
  EXPECT_FALSE(X87KeepsSixtyFourBits());
  {
    platform::ArithmeticScope scope;
    EXPECT_TRUE(X87KeepsSixtyFourBits());
  }
  EXPECT_EQ(platform::GetX87Precision(), platform::X87Precision::k53);
  platform::SetX87Precision(caller);
}

// A host that runs the SSE unit with flush-to-zero and denormals-are-zero (audio hosts often do),
// or rounding toward zero: the engine's results stay those of the default modes, and the host's
// modes come back. Float input near and below the smallest normal float, resampled and mixed
// down by every table, would lose its subnormals otherwise.
TEST(Fpu, HostSseModesLeaveTheBytesAlone) {
  std::vector<float> x = signals::Noise(3000 * 6, 31);
  for (size_t i = 0; i < x.size(); ++i) x[i] *= i % 3 == 0 ? 0x1p-126f : 0x1p-120f;
  const std::vector<uint8_t> input = FloatBytes(x);
  const uint32_t caller = _mm_getcsr();
  _mm_setcsr(caller | platform::kSseResultModes);
  const bool modesWork = (_mm_getcsr() & platform::kSseResultModes) == platform::kSseResultModes;
  _mm_setcsr(caller);
  if (!modesWork) GTEST_SKIP() << "the SSE modes have no effect here";  // valgrind, for one
  for (const ConvDispatch* table : TablesThatRun()) {
    SCOPED_TRACE(ConvDispatchName(table));
    const ForcedTable forced(table);
    std::vector<uint8_t> want;
    for (const uint32_t modes : {0u, 0x8000u | 0x0040u, 0x6000u}) {
      Conversion c(FloatFormatOf(6, 44100), FloatFormatOf(2, 48000));
      ASSERT_EQ(c.opened(), kConvOk);
      _mm_setcsr(caller | modes);
      const std::vector<uint8_t> got = c.Run(input, {1000});
      const uint32_t after = _mm_getcsr();
      _mm_setcsr(caller);
      EXPECT_EQ(after & platform::kSseResultModes, modes);
      if (modes == 0) want = got;
      EXPECT_TRUE(got == want) << "modes " << modes;
    }
  }
}

}  // namespace
