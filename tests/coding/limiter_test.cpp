// The peak limiter on its own: sizes, coefficients, delay, counting, draining, and every emitted
// sample against a direct-form model that finds each window's peak by brute force.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/coding/limiter.h"
#include "platform/fpu.h"

namespace {

struct Limiter {
  ConvLimiter lim{};
  Limiter(uint32_t channels, uint32_t rate) { EXPECT_EQ(ConvLimiterOpen(&lim, channels, rate), kConvOk); }
  ~Limiter() { ConvLimiterClose(&lim); }

  // Feeds `in` in blocks of the given sizes (cycled), the last block with end of input when
  // `end`; returns everything emitted.
  std::vector<float> Run(const std::vector<float>& in, std::vector<uint32_t> blocks, bool end) {
    const uint32_t c = lim.channels, frames = static_cast<uint32_t>(in.size() / c);
    std::vector<float> out;
    uint32_t at = 0;
    size_t k = 0;
    bool last = false;
    do {
      const uint32_t n = std::min(blocks[k++ % blocks.size()], frames - at);
      last = at + n == frames;
      const bool drain = ConvLimiterDrains(&lim, n, end && last);
      std::vector<float> buf((n + ConvLimiterTail(&lim)) * c);
      std::copy(in.begin() + at * c, in.begin() + (at + n) * c, buf.begin());
      const uint64_t predicted = ConvLimiterPredict(&lim, n, end && last);
      uint32_t emitted = 0;
      EXPECT_EQ(ConvLimiterRun(&lim, buf.data(), n, drain, &emitted), kConvOk);
      EXPECT_EQ(emitted, predicted);
      out.insert(out.end(), buf.begin(), buf.begin() + emitted * c);
      at += n;
    } while (!last);
    return out;
  }
};

// The limiter written out directly: for emitted frame k, the window is the last W frames up to
// frame k minus the positions of the current 32-frame block that have not been rewritten yet.
std::vector<float> Model(const ConvLimiter& lim, const std::vector<float>& in, uint32_t frames) {
  const int64_t c = lim.channels, w = lim.window;
  auto at = [&](int64_t f, int64_t ch) {
    return f >= 0 && (f * c + ch) < static_cast<int64_t>(in.size()) ? in[f * c + ch] : 0.0f;
  };
  std::vector<float> out;
  float power = 1.0f;
  for (int64_t k = 0; k < frames; ++k) {
    const int64_t p = k % w, blockEnd = std::min(p / 32 * 32 + 31, w - 1);
    float peak = 0.0f;
    for (int64_t f = k - w + 1 + (blockEnd - p); f <= k; ++f) {
      for (int64_t ch = 0; ch < c; ++ch) peak = std::max(peak, std::fabs(at(f, ch)));
    }
    long double v = static_cast<long double>(peak) + 0.005f;
    if (v <= 1.0L) v = 1.0L;
    const float g = static_cast<float>(1.0L / v);
    const long double g2 = static_cast<long double>(g) * g;
    const float coef = g2 <= power ? lim.falling : lim.rising;
    power = static_cast<float>((1.0L - coef) * power + coef * g2);
    const float gain = static_cast<float>(std::sqrt(static_cast<long double>(power)));
    for (int64_t ch = 0; ch < c; ++ch) out.push_back(at(k - (w - 32), ch) * gain);
  }
  return out;
}

// Two channels of loud, uneven material: tones beyond full scale, bursts and single spikes.
std::vector<float> Loud(uint32_t frames) {
  std::vector<float> s(2 * frames);
  uint32_t seed = 12345;
  for (uint32_t f = 0; f < frames; ++f) {
    seed = seed * 1103515245u + 12345u;
    const float noise = static_cast<float>((seed >> 9) & 0xFFFF) / 32768.0f - 1.0f;
    const float burst = (f / 700) % 3 == 1 ? 2.5f : 0.6f;
    s[2 * f] = burst * static_cast<float>(std::sin(0.031 * f)) + 0.1f * noise;
    s[2 * f + 1] = f % 997 == 0 ? 4.0f : 0.3f * noise;
  }
  return s;
}

}  // namespace

TEST(Limiter, SizesFollowTheOutputRate) {
  struct Case {
    uint32_t rate, window, blocks;
  };
  for (const Case& c : {Case{44100, 512, 16}, Case{48000, 557, 18}, Case{96000, 1115, 35},
                        Case{8000, 93, 3}, Case{2800, 33, 2}}) {
    SCOPED_TRACE(c.rate);
    Limiter l(2, c.rate);
    EXPECT_EQ(l.lim.window, c.window);
    EXPECT_EQ(l.lim.blocks, c.blocks);
    EXPECT_EQ(ConvLimiterTail(&l.lim), 2 * c.window - 32);
  }
  // Below 2800 Hz the window is no longer than the 32-frame read offset; past the state bound the
  // delay line and the drain would take too much memory. Both are refused with nothing held.
  struct Refusal {
    uint32_t channels, rate;
    ConvResult result;
  };
  for (const Refusal& c : {Refusal{8, 0, kConvRefused}, Refusal{8, 40, kConvRefused},
                           Refusal{8, 2799, kConvRefused}, Refusal{8, 30200000, kConvTooLarge},
                           Refusal{1, 4294967295u, kConvTooLarge}}) {
    ConvLimiter lim{};
    EXPECT_EQ(ConvLimiterOpen(&lim, c.channels, c.rate), c.result) << c.rate;
    EXPECT_EQ(lim.delay, nullptr);
  }
  // The bound sits between them: 8 channels at 30.0 MHz are still taken, at 30.2 MHz not.
  EXPECT_LE(ConvLimiterStateBytes(8, ConvLimiterWindow(30000000)), kConvMaxStateBytes);
  EXPECT_GT(ConvLimiterStateBytes(8, ConvLimiterWindow(30200000)), kConvMaxStateBytes);
  EXPECT_LT(ConvLimiterStateBytes(8, ConvLimiterWindow(768000)), 2u << 20);
}

// 1 - 0.001^(1 / (R T)) and 1 - 0.001^(1 / (R 7T)), with T = (W - 32) / R as a float.
TEST(Limiter, CoefficientsCoverAStepInTheTimeConstant) {
  for (uint32_t rate : {44100u, 48000u, 96000u, 8000u}) {
    SCOPED_TRACE(rate);
    Limiter l(1, rate);
    const float t = static_cast<float>(static_cast<long double>(l.lim.window - 32) / rate);
    const float r = static_cast<float>(rate);
    const long double base = 0.001f;
    EXPECT_EQ(l.lim.falling, static_cast<float>(1.0L - std::pow(base, 1.0L / (r * t))));
    EXPECT_EQ(l.lim.rising, static_cast<float>(1.0L - std::pow(base, 1.0L / (r * (7.0f * t)))));
  }
}

// Feeding 1000 frames into a fresh limiter at W = 512 emits 488: 480 of silence from the delay
// line, then input frames 0 to 7 unchanged (quiet input keeps unity gain).
TEST(Limiter, QuietInputComesOutDelayedBitForBit) {
  Limiter l(1, 44100);
  std::vector<float> in(1000);
  for (size_t f = 0; f < in.size(); ++f) in[f] = 0.5f + static_cast<float>(f) / 4096.0f;
  const std::vector<float> first = l.Run(in, {1000}, false);
  ASSERT_EQ(first.size(), 488u);
  for (size_t f = 0; f < 480; ++f) EXPECT_EQ(first[f], 0.0f);
  for (size_t f = 0; f < 8; ++f) EXPECT_EQ(first[480 + f], in[f]);

  const std::vector<float> next = l.Run(std::vector<float>(500, 0.25f), {500}, false);
  ASSERT_EQ(next.size(), 500u);
  for (size_t f = 0; f < 500; ++f) EXPECT_EQ(next[f], in[8 + f]);
}

// Every sample against the model, at windows that fill their last block and ones that do not
// (down to two blocks, the second of one position, and up to 35), fed in blocks that straddle
// the 32-frame blocks and the window in every way.
TEST(Limiter, MatchesTheDirectModelInAnyBlocks) {
  const std::vector<float> in = Loud(6000);
  for (uint32_t rate : {44100u, 48000u, 2800u, 96000u}) {
    SCOPED_TRACE(rate);
    Limiter one(2, rate), odd(2, rate);
    const std::vector<float> a = one.Run(in, {6000}, false);
    const std::vector<float> b = odd.Run(in, {1, 7, 31, 33, 700, 3}, false);
    const std::vector<float> want = Model(one.lim, in, 6000 - one.lim.window);
    ASSERT_EQ(a.size(), want.size());
    EXPECT_EQ(a, want);
    EXPECT_EQ(b, want);
  }
}

// A lone 4.0 in silence leaves at about 1.006 (a gain of about 0.2515, not 1/4.005): the
// smoothing covers 99.9 % of the fall of the power in the look-ahead, not all of it.
TEST(Limiter, SpikeIsHeldNearFullScale) {
  std::vector<float> in(4000, 0.0f);
  in[1000] = 4.0f;
  Limiter l(1, 44100);
  const std::vector<float> out = l.Run(in, {4000}, false);
  ASSERT_GT(out.size(), 1480u);
  EXPECT_NEAR(out[1480], 1.006f, 0.0005f);
}

// The count is (queued frames) - W + new frames, or 0; at the end of input it adds the tail.
TEST(Limiter, PredictionCountsQueuedFrames) {
  struct Case {
    uint32_t queued, arriving;
    bool end;
    uint64_t want;
  };
  for (const Case& c : {Case{500, 10, false, 0}, Case{600, 10, false, 98},
                        Case{500, 10, true, 500 + 10 + 992 - 512}, Case{0, 0, true, 0}}) {
    Limiter l(1, 44100);
    const std::vector<float> queued(c.queued, 0.1f);
    FifoPush(&l.lim.queue, queued.data(), c.queued);
    EXPECT_EQ(ConvLimiterPredict(&l.lim, c.arriving, c.end), c.want)
        << c.queued << " + " << c.arriving << " end " << c.end;
  }
}

// With end of input every held frame of real input comes out, gained as usual, followed by
// nothing: the output is the model's over the input and W - 32 frames more, and an end of
// input with nothing new to drain emits nothing.
TEST(Limiter, EndOfInputDrainsEveryHeldFrame) {
  const std::vector<float> in = Loud(3000);
  for (uint32_t rate : {44100u, 48000u}) {
    SCOPED_TRACE(rate);
    Limiter l(2, rate);
    const std::vector<float> out = l.Run(in, {1000, 17}, true);
    const uint32_t delay = l.lim.window - 32;
    const std::vector<float> want = Model(l.lim, in, 3000 + delay);
    ASSERT_EQ(out.size(), want.size());
    EXPECT_EQ(out, want);
    EXPECT_TRUE(l.Run({}, {0}, true).empty());
  }
}

TEST(Limiter, LevelPresetsSetTheInputGain) {
  const float want[] = {0.5f, 1.0f, 0.8f, 0.65f, 0.6f, 0.55f, 0.5f};
  for (uint32_t preset = 0; preset < 7; ++preset) {
    EXPECT_EQ(ConvLevelPresetGain(preset), want[preset]) << preset;
  }
  EXPECT_EQ(ConvLevelPresetGain(1000), 0.5f);
}

// The gain's steps are computed in double (falling back to their long double definitions where
// double might round otherwise). Against the definitions over the ranges they meet.
TEST(Limiter, GainStepsGiveTheDefinedBits) {
  platform::ArithmeticScope precision;
  const auto root = [](float p) { return static_cast<float>(std::sqrt(static_cast<long double>(p))); };
  const auto target = [](float peak) {
    long double v = static_cast<long double>(peak) + 0.005f;
    if (v <= 1.0L) v = 1.0L;
    return static_cast<float>(1.0L / v);
  };
  const auto step = [](float power, float t, float coef) {
    const long double t2 = static_cast<long double>(t) * t;
    return static_cast<float>((1.0L - coef) * power + coef * t2);
  };
  int mismatches = 0;
  const auto check = [&](float got, float want, const char* what, float a) {
    if (got != want && mismatches++ < 5) ADD_FAILURE() << what << std::hexfloat << "(" << a << "): " << got << ", defined " << want;
  };
  // Roots: every 61st float of [1/4, 1), both parities of the exponent.
  for (uint32_t bits = 0x3E800000u; bits < 0x3F800000u; bits += 61) {
    float p;
    std::memcpy(&p, &bits, 4);
    check(ConvLimiterRoot(p), root(p), "root", p);
  }
  // Targets: peaks from silence to far beyond full scale (where peak + 0.005 is no longer exact),
  // and an infinite one.
  for (float peak = 0.0f; peak < 1e12f; peak = peak * 1.0001f + 1e-6f) check(ConvLimiterTarget(peak), target(peak), "target", peak);
  const float inf = std::numeric_limits<float>::infinity();
  check(ConvLimiterTarget(inf), target(inf), "target", inf);
  // Steps of both speeds from random powers toward random targets, from a power of 0.
  const float coefs[] = {Limiter(2, 44100).lim.falling, Limiter(2, 44100).lim.rising, 0.5f, 1e-7f};
  uint32_t seed = 99;
  for (int k = 0; k < 200000; ++k) {
    seed = seed * 1103515245u + 12345u;
    const float power = k == 0 ? 0.0f : static_cast<float>((seed >> 8) & 0xFFFFFF) * 0x1p-24f;
    const float t = static_cast<float>((seed * 2654435761u) >> 8) * 0x1p-24f;
    const float coef = coefs[k % 4];
    check(ConvLimiterStep(power, t, coef), step(power, t, coef), "step", power);
  }
}
