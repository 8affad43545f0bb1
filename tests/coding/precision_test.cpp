// A host may run the x87 unit at 53 bits; the engine's entry points must still give the bytes of
// 64-bit extended precision, and hand the host its own precision back.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/fpu.h"
#include "tests/coding/coder.h"
#include "tests/support/conversion.h"
#include "tests/support/precision.h"

namespace {

using platform::X87Precision;

// A shaped 16-bit sample whose wanted value t lies 0.982 * 2^-50 below 361 - 2^-16, the midpoint
// between the floats 361 - 2^-15 and 361: x * 32767 + 0.5 - c0 * error is exactly that midpoint,
// and c1 * x1 moves it down. At 64 bits t rounds down and truncates to 360. At 53 bits the
// difference is lost, t sits on the midpoint, rounds to the even 361.0 and gives 361.
constexpr float kX = 11806576 * 0x1p-30f;
constexpr float kError = -0.125f;
constexpr float kX1 = -0x1p-50f;

int16_t Sample(const std::vector<uint8_t>& bytes) {
  int16_t v;
  std::memcpy(&v, bytes.data(), 2);
  return v;
}

TEST(Precision, HostPrecisionLeavesTheBytesAlone) {
  if (!X87PrecisionControlWorks()) GTEST_SKIP() << "the x87 precision control has no effect here";
  const X87Precision caller = platform::GetX87Precision();
  for (X87Precision host : {X87Precision::k64, X87Precision::k53, X87Precision::k24}) {
    Conversion c(FloatFormatOf(1), PcmFormatOf(1, 16), ConvOptions{0, 0, kConvFlagShape1});
    ASSERT_EQ(c.opened(), kConvOk);
    c.handle()->shaper.error[0] = kError;
    c.handle()->shaper.filter[0].x1 = kX1;
    uint8_t in[4];
    std::memcpy(in, &kX, 4);
    platform::SetX87Precision(host);
    const Conversion::Step step = c.Feed(in, 1);
    const X87Precision after = platform::GetX87Precision();
    platform::SetX87Precision(caller);
    EXPECT_EQ(after, host);
    ASSERT_EQ(step.delivered, 1u);
    EXPECT_EQ(Sample(c.output()), 360) << static_cast<int>(host) << " bits";
  }
}

// The same sample through the encoding stage alone, which has no guard of its own: the case above
// does depend on the precision.
TEST(Precision, TheCaseDependsOnThePrecision) {
  if (!X87PrecisionControlWorks()) GTEST_SKIP() << "the x87 precision control has no effect here";
  const X87Precision caller = platform::GetX87Precision();
  int16_t got[2];
  for (int k = 0; k < 2; ++k) {
    Coder coder(1, 16, kConvFlagShape1);
    coder.state.shaper.error[0] = kError;
    coder.state.shaper.filter[0].x1 = kX1;
    platform::SetX87Precision(k == 0 ? X87Precision::k64 : X87Precision::k53);
    got[k] = Sample(coder.Encode({kX}));
    platform::SetX87Precision(caller);
  }
  EXPECT_EQ(got[0], 360);
  EXPECT_EQ(got[1], 361);
}

}  // namespace
