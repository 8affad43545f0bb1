// The renderers work on the stage's record and a rate alone: designed on a record of their own,
// they give the paths of a handle's stage, and the largest of the measures they return is the
// design peak that the stage divides its gains by. The loudspeaker paths' vector form gives the
// bits of the recursion as written.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/spatial/binaural.h"
#include "engine/spatial/crosstalk.h"
#include "engine/spatial/room.h"
#include "engine/spatial/spatial.h"
#include "platform/fpu.h"
#include "tests/spatial/spatial_fixture.h"
#include "tests/support/forced_table.h"
#include "tests/support/precision.h"

TEST(SpatialRenderers, DesignFromTheirRecordAndRate) {
  for (const uint32_t mode : {8u, 10u}) {
    for (const uint32_t rate : {44100u, 96000u}) {
      SCOPED_TRACE(::testing::Message() << "mode " << mode << " at " << rate);
      SurroundHandle h(mode, 0x63F, rate);
      ASSERT_EQ(h.opened(), kConvOk);
      const ConvSpatialState& stage = h.sp();
      ConvSpatialState own{};
      own.channels = stage.channels;
      long double peak = 0.0L;
      for (uint32_t c = 0; c < stage.channels; ++c) {
        const long double theta = ConvSpatialAngle(stage.preset->direction[stage.position[c]]);
        long double measure = 0.0L;
        if (mode == 10) {
          ASSERT_EQ(ConvCrosstalkDesign(&own, c, theta, rate, &measure), kConvOk);
        } else {
          measure = ConvBinauralDesign(&own, c, theta, rate);
        }
        if (measure > peak) peak = measure;
      }
      EXPECT_EQ(static_cast<float>(peak), stage.designPeak);
      for (ConvSparseWindow& w : own.windows) ConvCrosstalkRelease(&w);
      for (uint32_t p = 0; p < 2 * stage.channels; ++p) {
        if (mode == 10) {
          EXPECT_EQ(std::memcmp(&own.sparse[p].taps, &stage.sparse[p].taps, sizeof(ConvSparseTaps)), 0) << p;
          EXPECT_EQ(own.sparse[p].span, stage.sparse[p].span) << p;
        } else {
          EXPECT_EQ(own.earDelay[p], stage.earDelay[p]) << p;
          EXPECT_EQ(std::memcmp(&own.shelf[p], &stage.shelf[p], sizeof(ConvShelfFilter)), 0) << p;
        }
      }
    }
  }
}

namespace {

// The recursion as written, one path at a time on a ring of its own: y stays a float after every
// step, each step adds an exact product of two floats in double precision.
struct DefinedPath {
  ConvSparseTaps t;
  uint32_t span;
  std::vector<float> in, out;
  uint64_t position = 0;

  explicit DefinedPath(const ConvSparseFilter& f) : t(f.taps), span(f.span), in(f.span), out(f.span) {}

  float Step(float x) {
    const uint32_t mask = span - 1;
    const uint32_t p = static_cast<uint32_t>(position++) & mask;
    in[p] = x;
    float y = static_cast<float>(in[(p - t.dn[0]) & mask] * static_cast<double>(t.num[0]));
    for (uint32_t j = 1; j < kConvSparseTaps; ++j) {
      y = static_cast<float>(y + in[(p - t.dn[j]) & mask] * static_cast<double>(t.num[j]));
      y = static_cast<float>(y - t.den[j] * static_cast<double>(out[(p - t.dd[j]) & mask]));
    }
    out[p] = y;
    return y;
  }
};

// The bits of a float, every NaN as one: which of two NaN operands a sum passes on is the
// compiler's choice of operand order, in the form as written too.
uint32_t Bits(float v) {
  if (v != v) return 0x7FC00000u;
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// A test sample: mostly ordinary, now and then one that tests the rounding (signed zeros,
// subnormals, the float above 1); once `wild`, also values near the float limit, infinities and
// NaNs, which a recursion carries on for ever, so that a test takes them last.
float Sample(uint32_t& seed, bool wild) {
  static const float kHard[] = {0.0f, -0.0f, 1e-45f, -1e-40f, 1.17549435e-38f, 1.0f + 0x1p-23f, 0.5f, -1.0f};
  static const float kWild[] = {3.4e38f, -3.4e38f, std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity()};
  seed = seed * 1664525u + 1013904223u;
  const uint32_t pick = seed >> 24;
  if (pick < 16) return kHard[pick % 8];
  if (wild && pick < 20) return kWild[pick % 4];
  if (wild && pick < 23) {
    const uint32_t nan = 0x7FC00000u | (seed & 0x3FFFFF) | (pick & 1 ? 0x80000000u : 0);
    float x;
    std::memcpy(&x, &nan, sizeof x);
    return x;
  }
  return static_cast<float>(static_cast<int32_t>(seed) >> 8) * 0x1p-23f;
}

}  // namespace

// The loudspeaker renderer runs a channel's two paths in the two lanes of a vector (the avx512
// table: every channel's paths in one register, fused, each step checked): every path gives the
// bits of the recursion as written, block after block, on samples that test the rounding
// (subnormals, signed zeros, values near the float limit, infinities, NaNs), on every table.
TEST(SpatialRenderers, LoudspeakerPathsGiveTheDefinedBits) {
  for (const ConvDispatch* table : TablesThatRun()) {
  for (const uint32_t rate : {8000u, 44100u, 48000u}) {
    for (const bool sameDelays : {true, false}) {
      SCOPED_TRACE(::testing::Message() << ConvDispatchName(table) << ", " << rate
                                        << (sameDelays ? "" : ", a pair with delays of its own"));
      ConvSpatialState sp{};
      sp.preset = &kConvSpeakerPreset;
      sp.sparsePairs = ConvFormsOf(table)->sparsePairs;
      sp.channels = 6;
      // Panned (ahead), both sides, behind, and two more: a register's lanes beyond the first eight.
      const long double thetas[] = {0.0L, -1.92L, 1.31L, 3.14159L, -0.3L, 2.2L};
      long double measure = 0.0L;
      for (uint32_t c = 0; c < sp.channels; ++c) {
        ASSERT_EQ(ConvCrosstalkDesign(&sp, c, thetas[c], rate, &measure), kConvOk);
        sp.directGain[c] = 0.75f;
      }
      ASSERT_EQ(ConvRoomDesign(&sp, rate), kConvOk);
      // The design gives both paths of a channel the same denominator delays; a pair whose delays
      // differ takes each lane's own.
      if (!sameDelays) sp.sparse[5].taps.dd[4] = sp.sparse[5].taps.dd[4] > 3 ? 3 : 7;
      std::vector<DefinedPath> defined;
      for (uint32_t p = 0; p < 2 * sp.channels; ++p) defined.emplace_back(sp.sparse[p]);

      uint32_t seed = 7;
      for (const uint32_t n : {1u, 7u, 300u, 4096u, 64u, 255u, 1u, 513u}) {
        const bool wild = n == 513;
        std::vector<float> bus(n, 0.0f), planar(sp.channels * n), paths(2 * sp.channels * n), output(2 * n, 0.0f);
        sp.roomBus = bus.data();
        sp.planar = planar.data();
        sp.paths = paths.data();
        for (float& x : planar) x = Sample(seed, wild);
        const std::vector<float> source = planar;
        ConvCrosstalkRender(&sp, output.data(), n);
        for (uint32_t p = 0; p < 2 * sp.channels; ++p) {
          for (uint32_t i = 0; i < n; ++i) {
            const float x = source[(p / 2) * n + i] * 0.75f;
            ASSERT_EQ(Bits(paths[p * n + i]), Bits(defined[p].Step(x))) << "path " << p << " frame " << i;
          }
        }
        sp.renderPosition += n;
      }
      sp.roomBus = sp.planar = sp.paths = nullptr;
      for (ConvSparseWindow& w : sp.windows) ConvCrosstalkRelease(&w);
      for (float* block : {sp.sendLines, sp.combIn, sp.combOut}) ConvFree(block);
    }
  }
  }
}

// A step whose sum, rounded to double, is a float midpoint that the exact sum is not: one rounding
// to float gives the float above, the recursion as written (double, then float) the even one. Each
// table gives the latter, the fused one too (its check finds the step and the pair form runs).
TEST(SpatialRenderers, LoudspeakerPathsRoundTwiceAsWritten) {
  const float num1 = -0x1p-12f * (1 + 0x1p-23f), xBefore = 0x1p-12f * (1 - 0x1p-23f), x = 1 + 0x1p-23f;
  // x + num1 xBefore = 1 + 2^-24 + 2^-70: above the midpoint 1 + 2^-24, which double rounds it to.
  ASSERT_NE(std::fma(num1, xBefore, x), static_cast<float>(x + num1 * static_cast<double>(xBefore)));
  for (const ConvDispatch* table : TablesThatRun()) {
    SCOPED_TRACE(ConvDispatchName(table));
    ConvSpatialState sp{};
    sp.preset = &kConvSpeakerPreset;
    sp.sparsePairs = ConvFormsOf(table)->sparsePairs;
    sp.channels = 2;
    long double measure = 0.0L;
    for (uint32_t c = 0; c < sp.channels; ++c) {
      ASSERT_EQ(ConvCrosstalkDesign(&sp, c, c ? 2.0L : -2.0L, 48000, &measure), kConvOk);
      sp.directGain[c] = 1.0f;
    }
    ASSERT_EQ(ConvRoomDesign(&sp, 48000), kConvOk);
    ConvSparseTaps& t = sp.sparse[0].taps;  // y = x[n] + num1 x[n - 1], the rest as designed
    t.num[0] = 1.0f;
    t.dn[0] = 0;
    t.num[1] = num1;
    t.dn[1] = 1;
    std::vector<DefinedPath> defined;
    for (uint32_t p = 0; p < 2 * sp.channels; ++p) defined.emplace_back(sp.sparse[p]);
    constexpr uint32_t n = 64;
    std::vector<float> bus(n, 0.0f), planar(sp.channels * n), paths(2 * sp.channels * n), output(2 * n, 0.0f);
    sp.roomBus = bus.data();
    sp.planar = planar.data();
    sp.paths = paths.data();
    for (uint32_t i = 0; i < sp.channels * n; ++i) planar[i] = i % 2 ? x : xBefore;
    const std::vector<float> source = planar;
    ConvCrosstalkRender(&sp, output.data(), n);
    for (uint32_t p = 0; p < 2 * sp.channels; ++p) {
      for (uint32_t i = 0; i < n; ++i) {
        ASSERT_EQ(Bits(paths[p * n + i]), Bits(defined[p].Step(source[(p / 2) * n + i]))) << "path " << p << " frame " << i;
      }
    }
    sp.roomBus = sp.planar = sp.paths = nullptr;
    for (ConvSparseWindow& w : sp.windows) ConvCrosstalkRelease(&w);
    for (float* block : {sp.sendLines, sp.combIn, sp.combOut}) ConvFree(block);
  }
}

namespace {

// The room's combs as written: ring indices per delay, every product and sum in extended precision.
struct DefinedRoom {
  const ConvSpatialState& sp;
  std::vector<float> in, out;
  uint64_t position = 0;

  explicit DefinedRoom(const ConvSpatialState& s)
      : sp(s), in(s.combIn, s.combIn + kConvRoomCombs * s.combLength),
        out(s.combOut, s.combOut + kConvRoomCombs * s.combLength) {}

  float Step(float x) {
    const uint32_t L = sp.combLength;
    const uint32_t at = static_cast<uint32_t>(position++ % L);
    float sum = 0.0f;
    for (uint32_t k = 0; k < kConvRoomCombs; ++k) {
      float* A = in.data() + k * L;
      float* B = out.data() + k * L;
      uint32_t back[5];
      for (int j = 0; j < 5; ++j) back[j] = (at + L - static_cast<uint32_t>(sp.combs[k].delay[j]) % L) % L;
      const float* w = sp.combInput[k];
      const float* fb = sp.combFeedback[k];
      const long double u = A[back[4]] * static_cast<long double>(w[1]) + A[back[3]] * static_cast<long double>(w[0]);
      A[at] = x;
      const long double v = fb[1] * static_cast<long double>(B[back[1]]) + fb[0] * static_cast<long double>(B[back[0]]) +
                            fb[2] * static_cast<long double>(B[back[2]]) + fb[3] * static_cast<long double>(B[back[3]]) +
                            fb[4] * static_cast<long double>(B[back[4]]);
      const long double y = u - v;
      B[at] = static_cast<float>(y);
      sum = static_cast<float>(sum + y);
    }
    return sum;
  }
};

}  // namespace

// The room takes its products in double ahead of the sums, in runs without a ring wrap: the same
// bits as the combs as written, block after block, on hard samples, down to rates at which the
// shortest delay is a few frames.
TEST(SpatialRenderers, RoomGivesTheDefinedBits) {
  const platform::ArithmeticScope arithmetic;  // as the stage runs it, whatever the host left
  for (const uint32_t rate : {1000u, 8000u, 48000u, 0u}) {
    SCOPED_TRACE(rate);
    ConvSpatialState sp{};
    sp.preset = &kConvHeadphonePreset;
    sp.channels = 2;
    ASSERT_EQ(ConvRoomDesign(&sp, rate ? rate : 48000), kConvOk);
    if (rate == 0) {
      // Delays of the design's form whose wraps are few, so that runs of frames outgrow the
      // shortest delay beyond the one frame back, within the rings of a design at 48 kHz.
      for (ConvRoomComb& comb : sp.combs) comb = ConvRoomComb{{1, 3, 4, 200, 203}};
      sp.combLength = 203;
    }
    DefinedRoom defined(sp);
    uint32_t seed = 3;
    for (const uint32_t n : {1u, 5u, 700u, 64u, 3000u, 129u}) {
      std::vector<float> bus(n);
      for (float& x : bus) x = Sample(seed, n == 129);
      std::vector<float> want(n);
      for (uint32_t i = 0; i < n; ++i) want[i] = defined.Step(bus[i]);
      ConvRoomRun(&sp, sp.renderPosition, bus.data(), n);
      sp.renderPosition += n;
      for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(Bits(bus[i]), Bits(want[i])) << "frame " << i;
    }
    for (float* block : {sp.sendLines, sp.combIn, sp.combOut}) ConvFree(block);
  }
}

namespace {

// A sample as a 16-bit source gives it, now and then a hard one (or, once `wild`, a non-finite).
float SixteenBit(uint32_t& seed, bool wild) {
  seed = seed * 1664525u + 1013904223u;
  if ((seed >> 24) < 8) return Sample(seed, wild);
  return static_cast<float>(static_cast<int32_t>(seed) >> 16) * 0x1p-15f;
}

// One step of a headphone shelf as written.
float ShelfAsWritten(ConvShelfFilter& f, float x) {
  f.lastOut = static_cast<float>(f.b0 * static_cast<long double>(x) + f.b1 * static_cast<long double>(f.lastIn) -
                                 f.a1 * static_cast<long double>(f.lastOut));
  f.lastIn = x;
  return f.lastOut;
}

}  // namespace

// The headphone shelves run in double, a channel's two paths side by side, wherever that is shown
// to round alike, else as written: either way every path gives the bits of the shelf as written,
// on 16-bit samples (the double form) and on full-width and hard ones (the written form too).
TEST(SpatialRenderers, HeadphoneShelvesGiveTheDefinedBits) {
  const platform::ArithmeticScope arithmetic;
  for (const bool sixteen : {true, false}) {
    SCOPED_TRACE(sixteen ? "16-bit samples" : "full-width samples");
    ConvSpatialState sp{};
    sp.preset = &kConvHeadphonePreset;
    sp.channels = 3;
    const long double thetas[] = {0.0L, -2.4L, 1.1L};
    for (uint32_t c = 0; c < sp.channels; ++c) {
      ConvBinauralDesign(&sp, c, thetas[c], 48000);
      sp.directGain[c] = 0.5f;
    }
    ASSERT_EQ(ConvRoomDesign(&sp, 48000), kConvOk);
    sp.earLineLength = 40;
    std::vector<float> earLines(2 * sp.channels * sp.earLineLength, 0.0f);
    sp.earLines = earLines.data();
    ConvShelfFilter defined[2 * kConvSpatialChannels];
    std::memcpy(defined, sp.shelf, sizeof defined);

    uint32_t seed = 11;
    for (const uint32_t n : {1u, 9u, 4096u, 2u, 333u, 1u, 257u}) {
      const bool wild = n == 257;
      std::vector<float> bus(n, 0.0f), planar(sp.channels * n), paths(2 * sp.channels * n), output(2 * n, 0.0f);
      sp.roomBus = bus.data();
      sp.planar = planar.data();
      sp.paths = paths.data();
      for (float& x : planar) x = sixteen ? SixteenBit(seed, wild) : Sample(seed, wild);
      ConvBinauralRender(&sp, output.data(), n);
      for (uint32_t p = 0; p < 2 * sp.channels; ++p) {
        ConvShelfFilter& f = defined[p];
        for (uint32_t i = 0; i < n; ++i) {
          const float x = planar[(p / 2) * n + i];
          ASSERT_EQ(Bits(paths[p * n + i]), Bits(ShelfAsWritten(f, x))) << "path " << p << " frame " << i;
        }
      }
      sp.renderPosition += n;
    }
    if (sixteen) {
      // One frame at a time from states set by hand, where the double form would round otherwise:
      // b0 x + b1 x' not exact in double, with a1 y' cancelling most of b0 x; and b0 x a float
      // midpoint with a1 y' too small for a double step of it but not for an extended one.
      uint32_t otherwise[2] = {0, 0};  // frames that plain double arithmetic rounds otherwise
      for (uint32_t t = 0; t < 4000; ++t) {
        const bool cancel = t % 2 == 0;
        std::vector<float> bus(1, 0.0f), planar(sp.channels), paths(2 * sp.channels), output(2, 0.0f);
        sp.roomBus = bus.data();
        sp.planar = planar.data();
        sp.paths = paths.data();
        for (uint32_t c = 0; c < sp.channels; ++c) {
          planar[c] = 1.0f;
          // A 16-bit sample whose product with the left path's b0 is a float midpoint.
          for (int32_t k = 3 + t % 50; !cancel && k < 32768; k += 2) {
            const double P = sp.shelf[2 * c].b0 * (k * 0x1p-15);
            if (static_cast<float>(P * (1 + 0x1p-52)) != static_cast<float>(P * (1 - 0x1p-52))) {
              planar[c] = static_cast<float>(k * 0x1p-15);
              break;
            }
          }
        }
        for (uint32_t p = 0; p < 2 * sp.channels; ++p) {
          ConvShelfFilter& f = sp.shelf[p];
          seed = seed * 1664525u + 1013904223u;
          const long double P = f.b0 * static_cast<long double>(planar[p / 2]);
          if (cancel) {
            f.lastIn = static_cast<float>(static_cast<int32_t>(seed) | 1) * 0x1p-50f;
            f.lastOut = static_cast<float>(P * (1 + static_cast<int32_t>(seed) * 0x1p-52L) / f.a1);
          } else {
            f.lastIn = 0.0f;
            f.lastOut = static_cast<float>(P * (0x1p-62L + (seed >> 8) * 0x1p-86L) / f.a1);
          }
          defined[p] = f;
        }
        ConvBinauralRender(&sp, output.data(), 1);
        for (uint32_t p = 0; p < 2 * sp.channels; ++p) {
          ConvShelfFilter& f = defined[p];
          const float x = planar[p / 2];
          const float naive = static_cast<float>(static_cast<double>(f.b0) * x + static_cast<double>(f.b1) * f.lastIn -
                                                 static_cast<double>(f.a1) * f.lastOut);
          ASSERT_EQ(Bits(paths[p]), Bits(ShelfAsWritten(f, x))) << "trial " << t << " path " << p;
          otherwise[cancel ? 0 : 1] += Bits(naive) != Bits(f.lastOut) ? 1 : 0;
        }
        sp.renderPosition += 1;
      }
      // Where x87 arithmetic runs at 53 bits (valgrind), the written form is plain double too.
      if (X87KeepsSixtyFourBits()) {
        EXPECT_GT(otherwise[0], 0u) << "no cancelling state tested the exact sum's check";
        EXPECT_GT(otherwise[1], 0u) << "no midpoint tested the rounding's check";
      }
    }
    sp.roomBus = sp.planar = sp.paths = sp.earLines = nullptr;
    for (float* block : {sp.sendLines, sp.combIn, sp.combOut}) ConvFree(block);
  }
}

// The room bus: the plain sum in float gives the extended sums' bits (a NaN as it comes, a frame
// of two NaNs taken as written), and a fifth of the sum stays as written.
TEST(SpatialRenderers, RoomBusGivesTheDefinedBits) {
  const platform::ArithmeticScope arithmetic;
  uint32_t seed = 5;
  for (const uint32_t channels : {1u, 2u, 6u, 8u}) {
    for (const bool plain : {true, false}) {
      SCOPED_TRACE(::testing::Message() << channels << (plain ? " plain" : " a fifth"));
      const uint32_t n = 2000;
      std::vector<float> in(channels * n), bus(n);
      for (uint32_t i = 0; i < channels * n; ++i) in[i] = Sample(seed, i >= channels * (n - 200));
      ConvSpatialRoomBus(in.data(), channels, plain, bus.data(), n);
      const float w = plain ? 1.0f : 0.2f;
      for (uint32_t i = 0; i < n; ++i) {
        float sum = 0.0f;
        for (uint32_t c = 0; c < channels; ++c) {
          sum = static_cast<float>(sum + w * static_cast<long double>(in[i * channels + c]));
        }
        ASSERT_EQ(Bits(bus[i]), Bits(sum)) << "frame " << i;
      }
    }
  }
}
