// The resampling stage inside the engine: counts, histories, block handling, the end of input,
// failures, and the routine tables against each other and against the oracle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/conv.h"
#include "engine/conv_state.h"
#include "engine/dispatch.h"
#include "engine/test_hooks.h"
#include "platform/fpu.h"
#include "tests/support/conversion.h"
#include "tests/support/forced_table.h"
#include "tests/support/host_modes.h"
#include "tests/support/oracle_resample.h"
#include "tests/support/precision.h"
#include "tests/support/signals.h"

namespace {

// A float-to-float handle with a forced routine table.
class Handle {
 public:
  Handle(uint32_t in, uint32_t out, uint16_t channels, uint32_t quality = 0,
         const ConvDispatch* table = nullptr) {
    const ConvFormat fin = {kConvTagFloat, channels, in, 32, 0, 0};
    const ConvFormat fout = {kConvTagFloat, channels, out, 32, 0, 0};
    const ConvOptions options = {0, quality, 0};
    const ForcedTable forced(table);
    result_ = ConvOpen(&state_, kConvLevelUnity, &fin, &fout, &options);
    channels_ = channels;
  }
  ~Handle() { ConvClose(&state_); }
  ConvResult result() const { return result_; }
  ConvState* state() { return state_; }

  // One feed and one read into a block of `room` frames (0: as many as predicted). Appends what
  // the read delivers; returns the feed's prediction, or ~0 on a failed feed.
  uint64_t Step(const float* in, size_t frames, bool endOfInput, std::vector<float>* out, uint32_t room = 0) {
    void* cell = const_cast<float*>(in);
    const ConvBuffer input = {&cell, static_cast<uint32_t>(frames), static_cast<uint32_t>(frames), 1};
    uint64_t predicted = 0;
    if (ConvFeed(state_, &input, 0, 0, 0, endOfInput ? 1 : 0, &predicted) != kConvOk) return ~0ull;
    const uint32_t capacity = room ? room : static_cast<uint32_t>(predicted);
    std::vector<float> block(size_t{capacity} * channels_ + 1);
    void* outCell = block.data();
    ConvBuffer output = {&outCell, 0, capacity, 0};
    uint32_t tags[2];
    uint8_t more;
    EXPECT_EQ(ConvRead(state_, &output, tags, &more), kConvOk);
    out->insert(out->end(), block.begin(), block.begin() + size_t{output.frames} * channels_);
    return predicted;
  }

  // The whole stream in blocks cycling through `sizes`, the last one with the end of input.
  std::vector<float> Run(const std::vector<float>& in, std::initializer_list<size_t> sizes) {
    std::vector<float> out;
    const size_t frames = in.size() / channels_;
    size_t at = 0;
    for (auto s = sizes.begin(); at < frames; s = (s + 1 == sizes.end()) ? sizes.begin() : s + 1) {
      const size_t n = std::min(*s, frames - at);
      Step(in.data() + at * channels_, n, at + n == frames, &out);
      at += n;
    }
    return out;
  }

 private:
  ConvState* state_ = nullptr;
  ConvResult result_;
  uint16_t channels_;
};

bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(Resampler, CountsAndPositionsFromAReset) {
  Handle h(44100, 48000, 1);
  ASSERT_EQ(h.result(), kConvOk);
  ConvState* s = h.state();
  uint64_t n = 7;
  EXPECT_EQ(ConvResampleFrames(s, 50, 0, &n), kConvOk);
  EXPECT_EQ(n, 0u);  // 50 < K + 1
  EXPECT_EQ(ConvResampleFrames(s, 100, 1, &n), kConvOk);
  EXPECT_EQ(n, 109u);
  EXPECT_EQ(ConvResampleFrames(s, 100, 0, &n), kConvOk);
  EXPECT_EQ(n, 28u);

  ConvReset(s);
  const std::vector<float> in = signals::Noise(100, 1);
  std::vector<float> out;
  EXPECT_EQ(h.Step(in.data(), 100, false, &out), 28u);
  EXPECT_EQ(out.size(), 28u);
  EXPECT_EQ(s->resampler.phase, 28 * 147 % 160);  // 116
  EXPECT_EQ(s->resampler.available, 75);          // 100 - 25 consumed
  EXPECT_EQ(s->resampler.history[0].frames, 75u);
}

// Refusals at the count: a count or a history past the engine's block limit is refused, never
// wrapped, and the next kernel run takes nothing.
TEST(Resampler, RefusesCountsPastTheBlockLimit) {
  Handle h(8000, 384000, 2);  // 48 outputs per input frame
  ASSERT_EQ(h.result(), kConvOk);
  uint64_t n = 7;
  EXPECT_EQ(ConvResampleFrames(h.state(), 1u << 23, 0, &n), kConvTooLarge);  // 4e8 frames x 2
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(ConvResampleFrames(h.state(), 0xFFFFFFFFu, 1, &n), kConvTooLarge);
  EXPECT_EQ(h.state()->resampler.pending, 0);
  EXPECT_EQ(h.state()->resampler.accepted, 0u);
}

struct PairCase {
  uint32_t in, out, quality;
  uint16_t channels;
  size_t frames;
};
const PairCase kPairs[] = {
    {44100, 48000, 0, 2, 9001}, {48000, 44100, 0, 2, 8999}, {96000, 8000, 0, 1, 12001},
    {22050, 44100, 1, 3, 3001}, {44100, 32000, 1, 1, 5003},
};

// Blocks of 1, 7 and 4096 frames give the bytes of the whole stream in one block, with every
// table, and the x87 table gives exactly the oracle's bytes.
TEST(Resampler, BlockSizeIndependenceAndTheOracle) {
  for (const PairCase& p : kPairs) {
    SCOPED_TRACE(testing::Message() << p.in << " -> " << p.out << " q" << p.quality);
    const std::vector<float> in = signals::Noise(p.frames * p.channels, p.in + p.out);
    for (const ConvDispatch* t : TablesThatRun()) {
      SCOPED_TRACE(ConvDispatchName(t));
      Handle whole(p.in, p.out, p.channels, p.quality, t);
      ASSERT_EQ(whole.result(), kConvOk);
      const std::vector<float> one = whole.Run(in, {p.frames});
      for (std::initializer_list<size_t> sizes : {std::initializer_list<size_t>{1},
                                                  std::initializer_list<size_t>{7},
                                                  std::initializer_list<size_t>{4096, 5, 1000}}) {
        Handle h(p.in, p.out, p.channels, p.quality, t);
        EXPECT_TRUE(SameBits(h.Run(in, sizes), one)) << "first block size " << *sizes.begin();
      }
      if (std::strcmp(ConvDispatchName(t), "x87") == 0) {
        const ConvResampler& r = whole.state()->resampler;
        EXPECT_TRUE(SameBits(one, OracleResample(r.shape, r.coefs, in, p.channels, true)));
      }
    }
  }
}

// Float arithmetic in a fixed order: the same bytes on every target (the x87 table is left out,
// as valgrind runs x87 arithmetic at 53 bits).
TEST(Resampler, SameBytesOnEveryTarget) {
  const std::vector<float> in = signals::Noise(5000 * 2, 77);
  for (uint32_t out : {48000u, 32000u}) {
    Handle h(44100, out, 2, 0, ConvDispatchNamed("sse"));
    const std::vector<float> got = h.Run(in, {4096});
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(got.data());
    EXPECT_EQ(signals::Hash(std::vector<uint8_t>(bytes, bytes + got.size() * sizeof(float))),
              out == 48000 ? 16661810886504048742ull : 10365197925368069601ull)
        << out;
  }
}

// After a down-mix the resampler takes the mix stage's output: still independent of the blocks.
TEST(Resampler, RunsAfterTheMixStage) {
  const std::vector<uint8_t> in = signals::Bytes(6000 * 6 * 2, 21);
  Conversion whole(PcmFormatOf(6, 16, 48000), PcmFormatOf(2, 16, 44100));
  ASSERT_EQ(whole.opened(), kConvOk);
  ASSERT_FALSE(whole.handle()->resampleFirst);
  Conversion pieces(PcmFormatOf(6, 16, 48000), PcmFormatOf(2, 16, 44100));
  const std::vector<uint8_t>& a = whole.Run(in, {6000});
  EXPECT_GT(a.size(), 4000u * 2 * 2);  // less what the limiter and the resampler hold back
  EXPECT_EQ(pieces.Run(in, {7, 1000, 1}), a);
}

// The vector tables against the extended-precision one: within the rounding of a float sum of
// 2K terms; the avx table gives the sse table's bytes.
TEST(Resampler, TablesAgree) {
  for (const PairCase& p : kPairs) {
    SCOPED_TRACE(testing::Message() << p.in << " -> " << p.out << " q" << p.quality);
    const std::vector<float> in = signals::Noise(p.frames * p.channels, p.in ^ p.out);
    Handle x87(p.in, p.out, p.channels, p.quality, ConvDispatchNamed("x87"));
    const std::vector<float> want = x87.Run(in, {4096});
    const ConvResampler& r = x87.state()->resampler;
    std::vector<float> sse;
    for (const ConvDispatch* t : TablesThatRun()) {
      const std::string name = ConvDispatchName(t);
      if (name == "x87") continue;
      Handle h(p.in, p.out, p.channels, p.quality, t);
      const std::vector<float> got = h.Run(in, {4096});
      ASSERT_EQ(got.size(), want.size()) << name;
      if (name == "sse") sse = got;
      if (name != "sse") {  // the vector tables: the sse table's bits
        EXPECT_TRUE(SameBits(got, sse));
      }
      for (size_t i = 0; i < got.size(); ++i) {
        const long double scale =
            OracleAbsSum(r.shape, r.coefs, in, p.channels, static_cast<int64_t>(i / p.channels), int(i % p.channels));
        const long double bound = (r.shape.taps + 1) * 0x1p-24L * scale + std::fabs(want[i]) * 0x1p-24L;
        ASSERT_LE(std::fabs(static_cast<long double>(got[i]) - want[i]), bound) << name << " sample " << i;
      }
    }
  }
}

// A handle keeps the table it was opened with: a forced x87 handle and an automatic one, opened
// after it and fed in turn, each give the bytes they give alone (where the vector table runs and
// rounds differently from x87).
// Handles of one filter shape read one table, designed by the first of them: a second handle of
// an open pair makes every block but the table, the table outlives the handle that designed it,
// and the last handle releases it. Another quality or other rates get a table of their own.
TEST(Resampler, HandlesOfOneShapeShareTheirTable) {
  const std::vector<float> in = signals::Noise(5000 * 2, 21);
  const int live = ConvTestLiveAllocations();
  std::vector<float> want;
  {
    Handle alone(44100, 48000, 2);
    want = alone.Run(in, {4096});
  }
  EXPECT_EQ(ConvTestLiveAllocations(), live);
  auto first = std::make_unique<Handle>(44100, 48000, 2);
  const int one = ConvTestLiveAllocations() - live;
  Handle second(44100, 48000, 2);
  EXPECT_EQ(ConvTestLiveAllocations() - live, 2 * one - 1);
  const float* shared = first->state()->resampler.coefs;
  EXPECT_EQ(second.state()->resampler.coefs, shared);
  Handle mono(44100, 48000, 1), fine(44100, 48000, 2, 1), down(48000, 44100, 2);
  EXPECT_EQ(mono.state()->resampler.coefs, shared);  // the shape does not depend on the channels
  EXPECT_NE(fine.state()->resampler.coefs, shared);
  EXPECT_NE(down.state()->resampler.coefs, shared);
  first.reset();
  EXPECT_TRUE(SameBits(second.Run(in, {4096}), want));
}

TEST(Resampler, EachHandleKeepsItsTable) {
  const std::vector<float> in = signals::Noise(6000 * 2, 12);
  Handle x87Alone(44100, 48000, 2, 0, ConvDispatchNamed("x87"));
  const std::vector<float> x87 = x87Alone.Run(in, {1500});
  Handle autoAlone(44100, 48000, 2);
  const std::vector<float> automatic = autoAlone.Run(in, {1500});
  if (ConvDispatchName(autoAlone.state()->table) == std::string("x87")) GTEST_SKIP() << "no vector table here";
  ASSERT_FALSE(SameBits(x87, automatic));

  Handle forced(44100, 48000, 2, 0, ConvDispatchNamed("x87"));
  Handle chosen(44100, 48000, 2);
  std::vector<float> got[2];
  for (size_t at = 0; at < 6000; at += 1500) {
    forced.Step(in.data() + at * 2, 1500, at + 1500 == 6000, &got[0]);
    chosen.Step(in.data() + at * 2, 1500, at + 1500 == 6000, &got[1]);
  }
  EXPECT_TRUE(SameBits(got[0], x87));
  EXPECT_TRUE(SameBits(got[1], automatic));
}

// The histories follow the handle's channel count: a mono handle holds one and no more.
TEST(Resampler, OneHistoryPerChannel) {
  Handle h(44100, 48000, 1);
  ASSERT_EQ(h.result(), kConvOk);
  const std::vector<float> in = signals::Noise(3000, 3);
  std::vector<float> out;
  h.Step(in.data(), in.size(), true, &out);
  const ConvResampler& r = h.state()->resampler;
  EXPECT_NE(r.history[0].holder, nullptr);
  for (int c = 1; c < kConvResampleSlots; ++c) EXPECT_EQ(r.history[c].holder, nullptr) << c;
}

// A host that narrowed the x87 precision to 53 bits gets the same bytes.
TEST(Resampler, X87TableIgnoresTheHostsPrecisionControl) {
  if (!X87PrecisionControlWorks()) GTEST_SKIP() << "x87 precision control not honoured here";
  const std::vector<float> in = signals::Noise(3000 * 2, 5);
  ExpectTheSameAtEveryX87Precision([&] {
    Handle h(44100, 48000, 2, 0, ConvDispatchNamed("x87"));
    return FloatBytes(h.Run(in, {1000}));
  });
}

// Reads into blocks smaller than the prediction lose nothing: the rest waits and comes first.
TEST(Resampler, SmallReadBlocksLoseNothing) {
  const std::vector<float> in = signals::Noise(20000 * 2, 9);
  Handle ref(48000, 44100, 2);
  const std::vector<float> want = ref.Run(in, {4096});
  Handle h(48000, 44100, 2);
  std::vector<float> got;
  for (size_t at = 0; at < 20000; at += 4096) {
    const size_t n = std::min<size_t>(4096, 20000 - at);
    h.Step(in.data() + at * 2, n, at + n == 20000, &got, 1000);
  }
  while (got.size() < want.size()) {
    const size_t before = got.size();
    h.Step(nullptr, 0, false, &got, 1000);
    ASSERT_GT(got.size(), before);
  }
  EXPECT_TRUE(SameBits(got, want));
}

// The end of input releases the held-back tail: every output frame up to the last input frame.
TEST(Resampler, EndOfInputReleasesTheTail) {
  const std::vector<float> in = signals::Noise(10000, 3);
  Handle held(44100, 48000, 1);
  std::vector<float> out;
  held.Step(in.data(), in.size(), false, &out);
  const size_t withoutEnd = out.size();
  held.Step(nullptr, 0, true, &out);
  // Frames i with i * 147 / 160 < 10000: ceil(10000 * 160 / 147).
  EXPECT_EQ(out.size(), (10000u * 160 + 146) / 147);
  EXPECT_LT(withoutEnd, out.size() - 75);  // about K input samples were held back
  Handle whole(44100, 48000, 1);
  EXPECT_TRUE(SameBits(whole.Run(in, {10000}), out));
}

// A steep ratio's tail (the filter's reach past the last input frame, times the ratio) comes out
// in bounded pieces over further feeds with the end of input, and the pieces together are the
// whole stream.
TEST(Resampler, SteepUpsamplingLetsTheTailOutInPieces) {
  const std::vector<float> in = signals::Noise(24, 12);
  for (const ConvDispatch* t : TablesThatRun()) {
    SCOPED_TRACE(ConvDispatchName(t));
    Handle h(8, 48000, 1, 0, t);
    ASSERT_EQ(h.result(), kConvOk);
    const ConvResampler& r = h.state()->resampler;
    ASSERT_GT(r.shape.K, 24);  // the whole input is in the tail: three pieces
    std::vector<float> out;
    int pieces = 0;
    for (uint64_t predicted = h.Step(in.data(), in.size(), true, &out); predicted != 0;
         predicted = h.Step(nullptr, 0, true, &out), ++pieces) {
      ASSERT_LE(predicted, kConvTailPieceFrames);
      ASSERT_LT(pieces, 100);
    }
    EXPECT_GE(pieces, 3);
    EXPECT_EQ(out.size(), 24u * 6000);
    if (std::strcmp(ConvDispatchName(t), "x87") == 0) {
      EXPECT_TRUE(SameBits(out, OracleResample(r.shape, r.coefs, in, 1, true)));
    }
  }
}

// Down-sampling steps more than one input sample per output, so the last output before the
// silence can step past the last input sample; input fed after that still goes on, behind the
// silence passed over.
TEST(Resampler, InputAfterTheEndOfInputGoesOn) {
  const std::vector<float> in = signals::Noise(1000, 6);
  for (uint32_t out : {44100u, 8000u}) {
    SCOPED_TRACE(out);
    Handle h(96000, out, 1);
    std::vector<float> got;
    for (size_t at = 0; at < 1000; at += 100) {
      ASSERT_NE(h.Step(in.data() + at, 100, true, &got), ~0ull) << at;
      ASSERT_LE(h.state()->resampler.history[0].frames, 100u);
    }
    EXPECT_GT(got.size(), 1000u * out / 96000 - 2);
  }
}

TEST(Resampler, ChannelsNeverMixAndResetStartsOver) {
  std::vector<float> in = signals::Noise(4000 * 2, 4);
  for (size_t f = 0; f < 4000; ++f) in[f * 2 + 1] = 0.0f;
  Handle h(48000, 44100, 2);
  const std::vector<float> first = h.Run(in, {4096});
  for (size_t f = 0; f < first.size() / 2; ++f) ASSERT_EQ(first[f * 2 + 1], 0.0f) << f;
  ConvReset(h.state());
  EXPECT_TRUE(SameBits(h.Run(in, {333}), first));
}

// Down-sampling filters even phase 0: an impulse at input frame 0 gives tap K-1 of row 0.
TEST(Resampler, DownsamplingFiltersPhaseZero) {
  std::vector<float> in(1000, 0.0f);
  in[0] = 1.0f;
  Handle h(48000, 44100, 1);
  const std::vector<float> out = h.Run(in, {1000});
  const ConvResampler& r = h.state()->resampler;
  EXPECT_EQ(out[0], r.coefs[r.shape.K - 1]);
  EXPECT_NEAR(out[0], 0.8636, 1e-3);
}

// A 1 kHz sine through 44.1 -> 48 kHz keeps its frequency and level: the fit of a 1 kHz sine at
// the output rate leaves a residual 100 dB down, at the input's amplitude.
TEST(Resampler, SineKeepsFrequencyAndLevel) {
  const double pi = 3.141592653589793, amp = 0.891;
  std::vector<float> in(44100);
  for (size_t f = 0; f < in.size(); ++f) in[f] = static_cast<float>(amp * std::sin(2 * pi * 1000 * f / 44100));
  Handle h(44100, 48000, 1);
  const std::vector<float> out = h.Run(in, {4096});
  double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
  for (size_t i = 1000; i + 1000 < out.size(); ++i) {  // away from both ends
    const double w = 2 * pi * 1000 * i / 48000, s = std::sin(w), c = std::cos(w);
    ss += s * s, sc += s * c, cc += c * c, xs += out[i] * s, xc += out[i] * c;
  }
  const double det = ss * cc - sc * sc, a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
  double res = 0, n = 0;
  for (size_t i = 1000; i + 1000 < out.size(); ++i, ++n) {
    const double w = 2 * pi * 1000 * i / 48000, e = out[i] - (a * std::sin(w) + b * std::cos(w));
    res += e * e;
  }
  EXPECT_NEAR(std::hypot(a, b), amp, amp * 1e-4);
  EXPECT_LT(std::sqrt(res / n) / amp, 1e-5);
}

// Every allocation of an open and of a feed can fail: the open or the feed reports it, nothing
// leaks, and a feed that failed took nothing, so the stream goes on unharmed.
TEST(Resampler, AllocationFailuresFailCleanly) {
  const ConvFormat in = FloatFormatOf(2, 44100), out = FloatFormatOf(2, 48000);
  // Table, scratch, resampled, 8 histories and the rest.
  EXPECT_GT(ExpectOpenSurvivesEveryAllocationFailure(in, out, {}, kConvLevelUnity), 10);
  // The second, larger block grows the decode buffer; the end of input drains the tail.
  const FailureStream stream{in, out, {}, kConvLevelUnity, FloatBytes(signals::Noise(6000 * 2, 8)),
                             {{2000}, {4000, Conversion::kPredicted, true}}};
  EXPECT_GT(ExpectStreamSurvivesEveryAllocationFailure(stream), 1);
}

TEST(Resampler, RefusesTablesPastTheLimitAtOpen) {
  const int live = ConvTestLiveAllocations();
  Handle big(44100, 44101, 1, 1);
  EXPECT_EQ(big.result(), kConvTooLarge);
  EXPECT_EQ(ConvTestLiveAllocations(), live);
}

}  // namespace
