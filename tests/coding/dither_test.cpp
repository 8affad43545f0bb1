// The dither generator: its range and balance, the same sequence on every target, and disjoint
// runs for converters drawing on several threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "engine/coding/dither.h"

namespace {

TEST(Dither, FifteenBitValuesEvenlySpread) {
  std::vector<int> perBit(15, 0);
  uint32_t low = 32767, high = 0;
  constexpr int kDraws = 1 << 16;
  for (uint64_t d = 0; d < kDraws; ++d) {
    const uint32_t v = ConvDitherDraw(d);
    ASSERT_LE(v, 32767u);
    low = std::min(low, v);
    high = std::max(high, v);
    for (int b = 0; b < 15; ++b) perBit[b] += (v >> b) & 1;
  }
  EXPECT_LT(low, 8u);
  EXPECT_GT(high, 32759u);
  for (int b = 0; b < 15; ++b) EXPECT_NEAR(perBit[b], kDraws / 2, 600) << "bit " << b;
}

// The sequence is part of the output bytes, so it must not depend on the target.
TEST(Dither, SameSequenceEverywhere) {
  uint64_t hash = 0;
  for (uint64_t d = 0; d < 1000; ++d) hash = hash * 31 + ConvDitherDraw(d);
  EXPECT_EQ(hash, 8879631911702775456ull);
  EXPECT_EQ(ConvDitherValue(0), (ConvDitherDraw(0) + ConvDitherDraw(1) + ConvDitherDraw(2)) *
                                    static_cast<long double>(5.0864182e-06f) - 0.25L);
}

TEST(Dither, ConcurrentRunsAreDisjoint) {
  constexpr int kThreads = 4, kRuns = 2000;
  std::vector<std::vector<uint64_t>> firsts(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&firsts, t] {
      for (int r = 0; r < kRuns; ++r) firsts[t].push_back(ConvDitherReserve(3 + t));
    });
  }
  for (std::thread& th : threads) th.join();
  std::vector<std::pair<uint64_t, uint64_t>> runs;  // [first, end)
  for (int t = 0; t < kThreads; ++t) {
    for (uint64_t f : firsts[t]) runs.emplace_back(f, f + 3 + t);
  }
  std::sort(runs.begin(), runs.end());
  for (size_t i = 1; i < runs.size(); ++i) ASSERT_LE(runs[i - 1].second, runs[i].first);
}

}  // namespace
