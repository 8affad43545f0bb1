// The processor test and its fault guard, the routine table an open chooses, and the x87
// precision guard.
#include <gtest/gtest.h>

#include "engine/dispatch.h"
#include "platform/cpu.h"
#include "platform/fpu.h"
#include "tests/support/conversion.h"
#include "tests/support/precision.h"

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
  EXPECT_STREQ(ConvDispatchName(ConvActiveDispatch()), platform::CpuHasAvx() ? "avx" : "sse");
}

TEST(Fpu, ScopeRunsAtFullPrecisionAndRestores) {
  if (!X87PrecisionControlWorks()) GTEST_SKIP() << "the x87 precision control has no effect here";
  const platform::X87Precision caller = platform::GetX87Precision();
  platform::SetX87Precision(platform::X87Precision::k53);
  EXPECT_FALSE(X87KeepsSixtyFourBits());
  {
    platform::ExtendedPrecisionScope scope;
    EXPECT_TRUE(X87KeepsSixtyFourBits());
  }
  EXPECT_EQ(platform::GetX87Precision(), platform::X87Precision::k53);
  platform::SetX87Precision(caller);
}

}  // namespace
