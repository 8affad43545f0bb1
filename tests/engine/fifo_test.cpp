// The sample ring buffer: when it grows, that it keeps order across the wrap and through growth,
// and that its counts stay small however long the stream.
#include <gtest/gtest.h>

#include <vector>

#include "engine/sample_fifo.h"

namespace {

struct Fifo {
  SampleFifo f{};
  Fifo() { EXPECT_EQ(FifoCreate(&f, 1024), kConvOk); }
  ~Fifo() { FifoRelease(&f); }
};

std::vector<float> Count(float from, uint32_t n) {
  std::vector<float> v(n);
  for (uint32_t i = 0; i < n; ++i) v[i] = from + static_cast<float>(i);
  return v;
}

TEST(Fifo, GrowsBeforeItWouldBecomeFull) {
  for (uint32_t n : {23u, 24u}) {
    Fifo q;
    ASSERT_EQ(FifoPush(&q.f, Count(0, 1000).data(), 1000), kConvOk);
    ASSERT_EQ(FifoPush(&q.f, Count(1000, n).data(), n), kConvOk);
    EXPECT_EQ(q.f.capacity, n == 23 ? 1024u : 2048u);
    EXPECT_EQ(FifoCount(&q.f), 1000 + n);
  }
  Fifo big;
  ASSERT_EQ(FifoPush(&big.f, Count(0, 5000).data(), 5000), kConvOk);
  EXPECT_EQ(big.f.capacity, 1024u + 5000u);
}

// Pushes and pops of odd sizes wrap around an array whose size does not divide 2^32, grow it while
// wrapped, and must give back the same sequence; the counts stay below twice the capacity.
TEST(Fifo, KeepsOrderAcrossWrapAndGrowth) {
  Fifo q;
  float next = 0, expected = 0;
  std::vector<float> out(4000);
  for (int round = 0; round < 3000; ++round) {
    const uint32_t in = 1 + (round * 37) % 1500, take = 1 + (round * 53) % 1490;
    ASSERT_EQ(FifoPush(&q.f, Count(next, in).data(), in), kConvOk);
    next += static_cast<float>(in);
    const uint32_t n = take < FifoCount(&q.f) ? take : FifoCount(&q.f);
    FifoPop(&q.f, out.data(), n);
    for (uint32_t i = 0; i < n; ++i, ++expected) ASSERT_EQ(out[i], expected) << "round " << round;
    ASSERT_LT(q.f.readCount, q.f.capacity);
  }
  EXPECT_NE(q.f.capacity % 1024, 0u);  // the growth rule reached a capacity of another size
}

TEST(Fifo, ResetEmptiesAndKeepsTheArray) {
  Fifo q;
  ASSERT_EQ(FifoPush(&q.f, Count(0, 100).data(), 100), kConvOk);
  const float* data = q.f.data;
  FifoReset(&q.f);
  EXPECT_EQ(FifoCount(&q.f), 0u);
  EXPECT_EQ(q.f.data, data);
}

}  // namespace
