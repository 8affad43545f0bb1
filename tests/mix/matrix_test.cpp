// The matrix mixer: storage order and the rounding of its sums.
#include <gtest/gtest.h>

#include <vector>

#include "engine/mix/matrix.h"

namespace {

struct Mixer {
  ConvMixMatrix m{};
  ~Mixer() { ConvMatrixFree(&m); }
};

}  // namespace

// An input-major 3 x 2 matrix with distinct weights: each output must take its own column.
TEST(MatrixMixer, LoadTransposesAndEachOutputTakesItsColumn) {
  const float inputMajor[] = {1.0f, 10.0f,     // input 0 -> outputs 0, 1
                              100.0f, 1000.0f,  // input 1
                              0.5f, 0.25f};     // input 2
  Mixer mx;
  ASSERT_TRUE(ConvMatrixLoad(&mx.m, 3, 2, inputMajor));
  EXPECT_EQ(ConvMatrixWeight(&mx.m, 1, 2), 0.25f);
  const float src[] = {1, 2, 4,  -1, 0, 8};
  float dst[4] = {};
  EXPECT_EQ(ConvMatrixApply(&mx.m, src, dst, 2), 1);
  EXPECT_EQ(dst[0], 1 + 200 + 2.0f);
  EXPECT_EQ(dst[1], 10 + 2000 + 1.0f);
  EXPECT_EQ(dst[2], -1 + 0 + 4.0f);
  EXPECT_EQ(dst[3], -10 + 0 + 2.0f);

  // Zero frames touch nothing.
  float untouched = 3.0f;
  ConvMatrixApply(&mx.m, src, &untouched, 0);
  EXPECT_EQ(untouched, 3.0f);
}

// Each term is the exact product added to the float running sum, rounded once. A float product
// followed by a float add gives 0x1.bac1fcp-3 here, one unit lower.
TEST(MatrixMixer, EachTermIsAnExactProductRoundedOnceIntoTheSum) {
  const float inputMajor[] = {-0x1.53e0cp-3f, 0x1.c3398p-2f};  // 2 inputs, 1 output
  Mixer mx;
  ASSERT_TRUE(ConvMatrixLoad(&mx.m, 2, 1, inputMajor));
  const float src[] = {0x1.fd1e04p-1f, 0x1.baf05p-1f};
  float dst = 0.0f;
  ConvMatrixApply(&mx.m, src, &dst, 1);
  EXPECT_EQ(dst, 0x1.bac1fep-3f);
}
