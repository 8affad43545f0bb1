// Feeding and reading: block-size independence, predictions, reads smaller than predicted,
// markers at the right frames, reset, and the same bytes from every routine table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/dispatch.h"
#include "engine/test_hooks.h"
#include "tests/support/conversion.h"
#include "tests/support/signals.h"

namespace {

struct Pair {
  const char* what;
  ConvFormat in, out;
  uint32_t flags;
};

const Pair kPairs[] = {
    {"16 -> 24 stereo", PcmFormatOf(2, 16), PcmFormatOf(2, 24), 0},
    {"float -> 16, shaped", FloatFormatOf(2), PcmFormatOf(2, 16), kConvFlagShape1},
    {"24 -> 20, shaped", PcmFormatOf(3, 24), PcmFormatOf(3, 20), kConvFlagShape2},
    {"8 -> 16, dither and shaping", PcmFormatOf(2, 8), PcmFormatOf(2, 16), 7},
    {"24 -> 8, 5 channels, dither", PcmFormatOf(5, 24), PcmFormatOf(5, 8), kConvFlagDither},
    {"32 -> 8, 6 channels, shaped", PcmFormatOf(6, 32), PcmFormatOf(6, 8), kConvFlagShape1},
    {"20 -> float", PcmFormatOf(4, 20), FloatFormatOf(4), 0},
    {"float -> 32, 8 channels", FloatFormatOf(8), PcmFormatOf(8, 32), 0},
};

// Input of `frames` frames: random bytes, or noise somewhat beyond full scale for float input.
std::vector<uint8_t> Input(const ConvFormat& in, uint32_t frames, uint32_t seed) {
  if (in.tag != kConvTagFloat) return signals::Bytes(static_cast<size_t>(frames) * FrameBytes(in), seed);
  const std::vector<float> x = signals::Noise(static_cast<size_t>(frames) * in.channels, seed, 1.2f);
  std::vector<uint8_t> bytes(x.size() * 4);
  std::memcpy(bytes.data(), x.data(), bytes.size());
  return bytes;
}

std::vector<uint8_t> Convert(const Pair& p, const std::vector<uint8_t>& input, const std::vector<uint32_t>& blocks) {
  ConvTestSeekDither(77);
  Conversion c(p.in, p.out, ConvOptions{0, 0, p.flags});
  EXPECT_EQ(c.opened(), kConvOk) << p.what;
  return c.Run(input, blocks);
}

// The shaping state carries across blocks exactly, and a converter that draws dither alone takes
// the draws of each sample by its position in the stream.
TEST(Stream, BlockSizeIndependence) {
  for (const Pair& p : kPairs) {
    const std::vector<uint8_t> input = Input(p.in, 9000, 5);
    const std::vector<uint8_t> whole = Convert(p, input, {4096});
    EXPECT_EQ(whole.size(), size_t{9000} * FrameBytes(p.out)) << p.what;
    EXPECT_EQ(Convert(p, input, {1}), whole) << p.what;
    EXPECT_EQ(Convert(p, input, {7}), whole) << p.what;
    EXPECT_EQ(Convert(p, input, {5, 1, 4096, 333}), whole) << p.what;
  }
}

// Every table gives the same bytes where the arithmetic is exact (the avx table's coding loops
// are other code than the rest's); where the rate changes, the vector tables still agree.
TEST(Stream, TablesGiveTheSameBytes) {
  for (const Pair& p : kPairs) {
    for (const uint32_t rate : {48000u, 44100u}) {
      Pair changed = p;
      changed.out.sampleRate = rate;
      const std::vector<uint8_t> input = Input(p.in, 3000, 6);
      std::vector<uint8_t> first;
      for (const char* table : {"sse", "avx", "avx512", "x87"}) {
        if (rate != p.in.sampleRate && std::strcmp(table, "x87") == 0) continue;  // rounds otherwise
        if (ConvForceTable(table) != kConvOk) continue;  // not on this processor
        const std::vector<uint8_t> got = Convert(changed, input, {1000});
        ASSERT_FALSE(got.empty());
        if (first.empty()) first = got;
        EXPECT_EQ(got, first) << p.what << ", " << table << ", to " << rate << " Hz";
      }
      ConvForceTable(nullptr);
    }
  }
}

// The bytes are the same on every target: these hashes hold on both.
TEST(Stream, SameBytesOnEveryTarget) {
  const Pair dithered{"float -> 8, dither and shaping", FloatFormatOf(2), PcmFormatOf(2, 8), 3};
  const Pair shaped20{"float -> 20, dither and shaping", FloatFormatOf(3), PcmFormatOf(3, 20), 5};
  uint64_t hashes[4];
  int k = 0;
  for (const Pair& p : {dithered, shaped20, kPairs[2], kPairs[4]}) {
    hashes[k++] = signals::Hash(Convert(p, Input(p.in, 5000, 13), {1000}));
  }
  EXPECT_EQ(hashes[0], 815787049232603506u);
  EXPECT_EQ(hashes[1], 14747544530899846190u);
  EXPECT_EQ(hashes[2], 15362238358875482834u);
  EXPECT_EQ(hashes[3], 14900938929317688325u);
}

TEST(Stream, PredictsWhatTheReadDelivers) {
  const ConvFormat f = PcmFormatOf(2, 16);
  Conversion c(f, f);
  const std::vector<uint8_t> input = Input(f, 1000, 7);
  const Conversion::Step step = c.Feed(input.data(), 1000);
  EXPECT_EQ(step.predicted, 1000u);
  EXPECT_EQ(step.delivered, 1000u);
  EXPECT_EQ(c.output(), input);
}

TEST(Stream, SmallReadsLoseNothing) {
  const Pair& p = kPairs[1];
  const std::vector<uint8_t> input = Input(p.in, 3000, 8);
  const std::vector<uint8_t> expected = Convert(p, input, {1000});
  Conversion c(p.in, p.out, ConvOptions{0, 0, p.flags});
  const uint32_t frameBytes = FrameBytes(p.in);
  Conversion::Step s = c.Feed(input.data(), 1000, 600);
  EXPECT_EQ(s.predicted, 1000u);
  EXPECT_EQ(s.delivered, 600u);
  s = c.Feed(input.data() + 1000 * frameBytes, 1000, 1);
  EXPECT_EQ(s.predicted, 1400u);
  EXPECT_EQ(s.delivered, 1u);
  s = c.Feed(input.data() + 2000 * frameBytes, 1000, 5000);
  EXPECT_EQ(s.predicted, 2399u);
  EXPECT_EQ(s.delivered, 2399u);
  EXPECT_EQ(c.output(), expected);
}

TEST(Stream, ReadBeforeFeedDeliversNothing) {
  const ConvFormat f = PcmFormatOf(1, 24);
  Conversion c(f, f);
  const Conversion::Step s = c.Read(100);
  EXPECT_EQ(s.read, kConvOk);
  EXPECT_EQ(s.delivered, 0u);
  EXPECT_FALSE(s.morePending);
}

// Blocks of various sizes, some tagged, read with the predicted room or with a small fixed one:
// each tag must come out with the read whose output starts at the tagged block's first frame.
TEST(Stream, MarkersComeOutAtTheirFrames) {
  const ConvFormat f = PcmFormatOf(2, 16);
  const uint32_t sizes[] = {300, 50, 0, 700, 1, 120, 999, 64, 250, 40};
  for (uint32_t room : {Conversion::kPredicted, 97u, 1u}) {
    SCOPED_TRACE(room);
    Conversion c(f, f);
    const std::vector<uint8_t> input = Input(f, 3000, 9);
    std::vector<uint32_t> taggedAt, reportedAt;
    uint32_t fed = 0, delivered = 0;
    auto note = [&](const Conversion::Step& s) {
      if (s.reported) {
        EXPECT_EQ(s.tags[1], s.tags[0] * 3);
        reportedAt.push_back(delivered);
        EXPECT_EQ(s.tags[0], reportedAt.size());  // in order, none lost
      }
      delivered += s.delivered;
    };
    for (size_t k = 0; k < sizeof(sizes) / sizeof(sizes[0]); ++k) {
      const bool mark = k != 2 && k % 2 == 0;  // not the empty block: its tag would share a frame
      if (mark) taggedAt.push_back(fed);
      const uint32_t tag = static_cast<uint32_t>(taggedAt.size());
      note(c.Feed(input.data() + static_cast<size_t>(fed) * 4, sizes[k], room, mark, tag, tag * 3));
      fed += sizes[k];
    }
    for (int k = 0; k < 3000 && delivered < fed; ++k) note(c.Read(room == Conversion::kPredicted ? 500 : room));
    EXPECT_EQ(delivered, fed);
    EXPECT_EQ(reportedAt, taggedAt);
    EXPECT_EQ(c.output(), std::vector<uint8_t>(input.begin(), input.begin() + static_cast<size_t>(fed) * 4));
  }
}

TEST(Stream, FirstMarkerComesWithTheFirstFrames) {
  const ConvFormat f = PcmFormatOf(1, 16);
  Conversion c(f, f);
  const std::vector<uint8_t> input = Input(f, 10, 10);
  Conversion::Step s = c.Feed(input.data(), 10, Conversion::kPredicted, true, 5, 6);
  EXPECT_TRUE(s.reported);
  EXPECT_EQ(s.tags[0], 5u);
  EXPECT_EQ(s.tags[1], 6u);
  EXPECT_FALSE(s.morePending);
}

TEST(Stream, ResetStartsOver) {
  const Pair& p = kPairs[1];
  const std::vector<uint8_t> input = Input(p.in, 2000, 11);
  Conversion fresh(p.in, p.out, ConvOptions{0, 0, p.flags});
  fresh.Feed(input.data(), 2000);
  Conversion used(p.in, p.out, ConvOptions{0, 0, p.flags});
  used.Feed(input.data() + 8, 1500, 200, true, 1, 1);  // leaves frames queued, a marker and shaping state
  ASSERT_EQ(ConvReset(used.handle()), kConvOk);
  const size_t before = used.output().size();
  const Conversion::Step s = used.Feed(input.data(), 2000);
  EXPECT_EQ(s.predicted, 2000u);
  EXPECT_FALSE(s.reported);
  EXPECT_EQ(std::vector<uint8_t>(used.output().begin() + before, used.output().end()), fresh.output());
}

}  // namespace

namespace {

// Feeds `frames` frames of `data` (none: nullptr) and reads what was predicted into `out`.
uint64_t FeedAndRead(ConvState* h, const uint8_t* data, uint32_t frames, bool endOfInput,
                     uint32_t frameBytes, std::vector<uint8_t>* out) {
  void* cell = const_cast<uint8_t*>(data);
  const ConvBuffer input = {&cell, frames, frames, 1};
  uint64_t predicted = 0;
  EXPECT_EQ(ConvFeed(h, &input, 0, 0, 0, endOfInput ? 1 : 0, &predicted), kConvOk);
  std::vector<uint8_t> block(size_t(predicted) * frameBytes + 1);
  void* outCell = block.data();
  ConvBuffer output = {&outCell, 0, uint32_t(predicted), 1};
  uint32_t tags[2];
  uint8_t more = 0;
  EXPECT_EQ(ConvRead(h, &output, tags, &more), kConvOk);
  EXPECT_EQ(output.frames, predicted);
  out->insert(out->end(), block.begin(), block.begin() + size_t(output.frames) * frameBytes);
  return predicted;
}

}  // namespace

// At a steep ratio the resampler's tail comes out in pieces over several feeds with the end of
// input, and the stages after it end with the last piece: the limiter takes the pieces as any
// blocks (the frames of a stream that goes on past them) and lets its look-ahead out once, at the
// very end.
TEST(Stream, StagesAfterATailInPiecesEndWithItsLastPiece) {
  const ConvFormat in = PcmFormatOf(2, 16, 8);
  const ConvFormat out = PcmFormatOf(2, 16, 48000);
  const std::vector<uint8_t> input = signals::Bytes(30 * FrameBytes(in), 5);
  const std::vector<uint8_t> silence(100 * FrameBytes(in), 0);
  const uint32_t outBytes = FrameBytes(out);
  ConvState* ended = nullptr;
  ConvState* going = nullptr;
  const ConvOptions options = {};
  ASSERT_EQ(ConvOpen(&ended, 2, &in, &out, &options), kConvOk);  // preset 2 always limits
  ASSERT_EQ(ConvOpen(&going, 2, &in, &out, &options), kConvOk);
  uint32_t delay = 0;
  ConvDelayFrames(ended, &delay);
  ASSERT_GT(delay, 0u);

  std::vector<uint8_t> got, want;
  int pieces = 0;
  for (uint64_t p = FeedAndRead(ended, input.data(), 30, true, outBytes, &got); p != 0;
       p = FeedAndRead(ended, nullptr, 0, true, outBytes, &got), ++pieces) {
    ASSERT_LE(p, kConvTailPieceFrames + delay);
    ASSERT_LT(pieces, 100);
  }
  EXPECT_GE(pieces, 3);
  EXPECT_EQ(got.size(), (size_t{delay} + 30 * 6000) * outBytes);  // one look-ahead, at the end

  // The same input followed by silence, never ended: all that gives is the same.
  FeedAndRead(going, input.data(), 30, false, outBytes, &want);
  FeedAndRead(going, silence.data(), 100, false, outBytes, &want);
  ASSERT_GE(want.size(), got.size());
  want.resize(got.size());
  EXPECT_TRUE(want == got);
  ConvClose(&ended);
  ConvClose(&going);
}
