// Every public failure: null records, blocks too large, and memory that runs out at each
// allocation in turn, after which nothing is lost and nothing leaks.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/conv_state.h"
#include "engine/test_hooks.h"
#include "tests/support/conversion.h"
#include "tests/support/signals.h"

namespace {

class Failures : public testing::Test {
 protected:
  void TearDown() override { ConvTestFailAllocation(0); }
};

TEST(Memory, BlocksAreAlignedAndFindTheirStart) {
  for (size_t bytes : {0, 1, 3, 16, 1000}) {
    char* block = static_cast<char*>(ConvAlloc(bytes, 1));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    uint32_t distance;
    std::memcpy(&distance, block - 4, 4);
    EXPECT_GE(distance, 5u);
    EXPECT_LE(distance, 20u);
    std::memset(block, 0x5A, bytes);
    ConvFree(block);
  }
  ConvFree(nullptr);
  EXPECT_EQ(ConvAlloc(SIZE_MAX / 2, 4), nullptr);  // the product overflows: refused, not wrapped
  EXPECT_EQ(ConvAlloc(SIZE_MAX - 8, 1), nullptr);  // so does the reservation's slack
}

TEST_F(Failures, ResizeKeepsTheBlockWhenItFails) {
  float* block = static_cast<float*>(ConvAlloc(4, sizeof(float)));
  for (int i = 0; i < 4; ++i) block[i] = static_cast<float>(i);
  ConvTestFailAllocation(1);
  EXPECT_EQ(ConvResize(block, 4, 100, sizeof(float)), nullptr);
  EXPECT_EQ(block[3], 3.0f);
  float* grown = static_cast<float*>(ConvResize(block, 4, 100, sizeof(float)));
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(grown[3], 3.0f);
  float* shrunk = static_cast<float*>(ConvResize(grown, 100, 2, sizeof(float)));
  EXPECT_EQ(shrunk[1], 1.0f);
  ConvFree(shrunk);
  ConvFree(ConvResize(nullptr, 0, 8, 4));
}

TEST(Errors, NullArguments) {
  const ConvFormat f = PcmFormatOf(2, 16);
  const ConvOptions o{};
  EXPECT_EQ(ConvOpen(nullptr, 1, &f, &f, &o), kConvBadArgument);
  ConvState* handle = nullptr;
  EXPECT_EQ(ConvOpen(&handle, 1, nullptr, &f, &o), kConvRefused);
  EXPECT_EQ(handle, nullptr);

  Conversion c(f, f);
  ConvState* s = c.handle();
  uint8_t data[8] = {};
  void* cell = data;
  void* nullCell = nullptr;
  const ConvBuffer good{&cell, 2, 2, 1}, noHolder{nullptr, 2, 2, 1}, noArray{&nullCell, 2, 2, 1};
  uint64_t frames = 0;
  EXPECT_EQ(ConvFeed(nullptr, &good, 0, 0, 0, 0, &frames), kConvBadArgument);
  EXPECT_EQ(ConvFeed(s, nullptr, 0, 0, 0, 0, &frames), kConvBadArgument);
  EXPECT_EQ(ConvFeed(s, &good, 0, 0, 0, 0, nullptr), kConvBadArgument);
  EXPECT_EQ(ConvFeed(s, &noHolder, 0, 0, 0, 0, &frames), kConvBadArgument);
  EXPECT_EQ(ConvFeed(s, &noArray, 0, 0, 0, 0, &frames), kConvBadArgument);
  const ConvBuffer empty{nullptr, 0, 0, 1}, noArrays{nullptr, 2, 2, 0};
  EXPECT_EQ(ConvFeed(s, &empty, 0, 0, 0, 0, &frames), kConvOk);
  EXPECT_EQ(ConvFeed(s, &noArrays, 0, 0, 0, 0, &frames), kConvOk);  // two frames of silence

  uint32_t tags[2];
  uint8_t more;
  ConvBuffer out{&cell, 0, 2, 0}, outNoHolder{nullptr, 0, 2, 0}, outNoArray{&nullCell, 0, 2, 0};
  EXPECT_EQ(ConvRead(nullptr, &out, tags, &more), kConvBadArgument);
  EXPECT_EQ(ConvRead(s, nullptr, tags, &more), kConvBadArgument);
  EXPECT_EQ(ConvRead(s, &out, nullptr, &more), kConvBadArgument);
  EXPECT_EQ(ConvRead(s, &out, tags, nullptr), kConvBadArgument);
  EXPECT_EQ(ConvRead(s, &outNoHolder, tags, &more), kConvBadArgument);
  EXPECT_EQ(ConvRead(s, &outNoArray, tags, &more), kConvBadArgument);
  EXPECT_EQ(ConvRead(s, &out, tags, &more), kConvOk);
  EXPECT_EQ(out.frames, 2u);
  EXPECT_EQ(std::memcmp(data, "\0\0\0\0\0\0\0\0", 8), 0);
  EXPECT_EQ(ConvReset(nullptr), kConvBadArgument);
}

// A read with no room may come without a holder or an array: it delivers nothing, touches
// nothing, and the frames wait for the next read.
TEST(Errors, ReadsWithoutRoomNeedNoArray) {
  for (const ConvFormat& f : {PcmFormatOf(2, 16), FloatFormatOf(2)}) {
    Conversion c(f, f);
    uint8_t data[4 * 8] = {1, 2, 3, 4, 5, 6, 7, 8};
    void* cell = data;
    void* nullCell = nullptr;
    const ConvBuffer input{&cell, 4, 4, 1};
    uint64_t frames = 0;
    ASSERT_EQ(ConvFeed(c.handle(), &input, 0, 0, 0, 0, &frames), kConvOk);
    uint32_t tags[2];
    uint8_t more;
    ConvBuffer noHolder{nullptr, 0, 0, 0}, noArray{&nullCell, 0, 0, 0};
    EXPECT_EQ(ConvRead(c.handle(), &noHolder, tags, &more), kConvOk);
    EXPECT_EQ(ConvRead(c.handle(), &noArray, tags, &more), kConvOk);
    EXPECT_EQ(noHolder.frames + noArray.frames, 0u);
    uint8_t out[4 * 8] = {};
    void* outCell = out;
    ConvBuffer room{&outCell, 0, 4, 0};
    EXPECT_EQ(ConvRead(c.handle(), &room, tags, &more), kConvOk);
    EXPECT_EQ(room.frames, 4u);
    EXPECT_EQ(std::memcmp(out, data, 4u * (f.tag == kConvTagFloat ? 8 : 4)), 0);
  }
}

TEST(Errors, OversizedBlocksAreRefusedAndNotTaken) {
  const ConvFormat f = PcmFormatOf(8, 16);
  Conversion c(f, f);
  uint8_t data[16 * 4] = {};
  void* cell = data;
  uint64_t frames = 0;
  for (uint32_t n : {kConvMaxBlockSamples / 8 + 1, 0xFFFFFFFFu}) {
    const ConvBuffer huge{&cell, n, n, 1};
    EXPECT_EQ(ConvFeed(c.handle(), &huge, 0, 0, 0, 0, &frames), kConvTooLarge);
  }
  const Conversion::Step s = c.Feed(data, 4);
  EXPECT_EQ(s.predicted, 4u);
  EXPECT_EQ(s.delivered, 4u);
}

// Opening fails cleanly at every allocation it makes, leaving the handle variable and the heap as
// they were.
TEST_F(Failures, OpenFailsCleanlyAtEveryAllocation) {
  const ConvFormat in = PcmFormatOf(2, 16), out = PcmFormatOf(2, 8);
  const ConvOptions o{0, 0, 7};
  const int live = ConvTestLiveAllocations();
  for (int nth = 1;; ++nth) {
    ConvTestFailAllocation(nth);
    ConvState* handle = nullptr;
    const ConvResult r = ConvOpen(&handle, 1, &in, &out, &o);
    ConvTestFailAllocation(0);
    if (r == kConvOk) {
      EXPECT_GT(nth, 4);  // state, decode buffer and holder, encoder input and holder, ring buffer
      ConvClose(&handle);
      break;
    }
    EXPECT_EQ(r, kConvNoMemory) << nth;
    EXPECT_EQ(handle, nullptr) << nth;
    EXPECT_EQ(ConvTestLiveAllocations(), live) << nth;
  }
  EXPECT_EQ(ConvTestLiveAllocations(), live);
}

// A feed or read that runs out of memory reports it and takes or loses nothing: after the failure
// the same calls again give exactly the bytes of a run without failures. The rooms leave frames
// queued, so that the ring buffer and the encoder input have to grow as well.
TEST_F(Failures, StreamSurvivesEveryFailure) {
  const FailureStream stream{PcmFormatOf(2, 16), PcmFormatOf(2, 24), {}, 1, signals::Bytes(4 * 6000, 12),
                             // a marker further on would cut the reads short
                             {{500, 400, false, true}, {3000, 3300}, {2500, 2600}}};
  // The feeds grow the decode buffer and queue the marker, the reads the ring buffer and the
  // encoder input: every call makes up to two allocations.
  EXPECT_EQ(ExpectStreamSurvivesEveryAllocationFailure(stream), 3);
}

// A final feed that is refused for want of memory took nothing, its end of input included: the
// read after it delivers what a read without that feed would (the limiter keeps its look-ahead),
// and the feed given again ends the stream as if it had never failed.
TEST_F(Failures, ARefusedFinalFeedLeavesTheEndOfInputUnrecorded) {
  const ConvFormat in = FloatFormatOf(6, 48000), out = PcmFormatOf(2, 16, 48000);
  const std::vector<uint8_t> input = FloatBytes(signals::Noise(6 * 3000, 4, 1.5f));
  auto feed = [&](Conversion& c, uint32_t at, uint32_t frames, uint8_t end) {
    void* cell = const_cast<uint8_t*>(input.data() + size_t{at} * 24);
    const ConvBuffer block{&cell, frames, frames, 1};
    uint64_t predicted = 0;
    return ConvFeed(c.handle(), &block, 0, 0, 0, end, &predicted);
  };
  Conversion reference(in, out), refused(in, out);
  for (Conversion* c : {&reference, &refused}) {
    ASSERT_EQ(feed(*c, 0, 1000, 0), kConvOk);
    c->Read(4000);
  }
  ConvTestFailAllocation(1);  // the larger block must grow the decode buffer
  EXPECT_EQ(feed(refused, 1000, 2000, 1), kConvNoMemory);
  ConvTestFailAllocation(0);
  EXPECT_EQ(refused.Read(4000).delivered, 0u);
  reference.Read(4000);
  EXPECT_EQ(refused.output(), reference.output());

  for (Conversion* c : {&reference, &refused}) {
    ASSERT_EQ(feed(*c, 1000, 2000, 1), kConvOk);
    c->Read(8000);
  }
  EXPECT_GE(refused.output().size(), size_t{3000} * 4) << "the end of input drains everything";
  EXPECT_EQ(refused.output(), reference.output());
}

}  // namespace
