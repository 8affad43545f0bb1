/*
 * Wraps one conversion handle for tests: a block is fed, the frames it announces are read back,
 * and the delivered bytes gather in one growing output. Opening, feeding and reading keep their
 * result codes instead of asserting, so refusals and failures can be tested too. The helpers at
 * the end replay an open or a whole stream with the first, second, third allocation failing, until
 * a pass meets no failure, and compare results and live allocations along the way.
 */
#include "tests/support/conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/test_hooks.h"

ConvFormat PcmFormatOf(uint16_t channels, uint16_t bits, uint32_t rate, uint32_t mask) {
  return ConvFormat{mask ? kConvTagExtensible : kConvTagPcm, channels, rate, bits, 0, mask};
}

ConvFormat FloatFormatOf(uint16_t channels, uint32_t rate) {
  return ConvFormat{kConvTagFloat, channels, rate, 32, 0, 0};
}

std::vector<uint8_t> FloatBytes(const std::vector<float>& samples) {
  std::vector<uint8_t> bytes(samples.size() * sizeof(float));
  if (!bytes.empty()) std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

std::vector<float> BytesAsFloats(const std::vector<uint8_t>& bytes) {
  std::vector<float> samples(bytes.size() / sizeof(float));
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

uint32_t FrameBytes(const ConvFormat& f) {
  // 20-bit samples take three bytes, where 20 / 8 would give 2; a stereo 20-bit frame is 6 bytes.
  return f.channels * (f.tag == kConvTagFloat ? 4u : f.bitsPerSample == 20 ? 3u : f.bitsPerSample / 8u);
}

Conversion::Conversion(const ConvFormat& in, const ConvFormat& out, ConvOptions options, uint32_t preset)
    : in_(in), out_(out) {
  opened_ = ConvOpen(&handle_, preset, &in_, &out_, &options);
}

Conversion::~Conversion() { ConvClose(&handle_); }

Conversion::Step Conversion::Feed(const uint8_t* data, uint32_t frames, uint32_t room, bool mark, uint32_t tagA,
                                  uint32_t tagB) {
  Step step;
  void* cell = const_cast<uint8_t*>(data);
  const ConvBuffer input{&cell, frames, frames, 1};
  step.fed = ConvFeed(handle_, &input, tagA, tagB, mark ? 1 : 0, 0, &step.predicted);
  // A failed feed returns before any read, so the gathered output stays as it was and the caller
  // can feed the same block again.
  if (step.fed != kConvOk) return step;
  return ReadAfter(room == kPredicted ? static_cast<uint32_t>(step.predicted) : room, step);
}

Conversion::Step Conversion::ReadAfter(uint32_t room, Step step) {
  // The extra byte keeps the pointer non-null when room is 0.
  std::vector<uint8_t> block(static_cast<size_t>(room) * FrameBytes(out_) + 1);
  void* cell = block.data();
  ConvBuffer output{&cell, 0, room, 0};
  // Marker values show whether the read wrote the tags; a stream tagged with exactly this pair
  // would count as unreported.
  uint32_t tags[2] = {0xDEAD, 0xBEEF};
  uint8_t more = 2;
  step.read = ConvRead(handle_, &output, tags, &more);
  step.delivered = output.frames;
  step.reported = tags[0] != 0xDEAD || tags[1] != 0xBEEF;
  step.tags[0] = tags[0];
  step.tags[1] = tags[1];
  step.morePending = more == 1;
  output_.insert(output_.end(), block.begin(), block.begin() + static_cast<size_t>(output.frames) * FrameBytes(out_));
  return step;
}

// Cycles through the block sizes, cutting the last to fit: 3000 frames with {500, 1500} go in as
// 500, 1500, 500, 500. The list must not be empty or all zeros. The result also holds the output
// of earlier runs on this object.
const std::vector<uint8_t>& Conversion::Run(const std::vector<uint8_t>& input, const std::vector<uint32_t>& blocks) {
  const uint32_t frameBytes = FrameBytes(in_);
  const uint32_t frames = static_cast<uint32_t>(input.size() / frameBytes);
  for (uint32_t at = 0, k = 0; at < frames; ++k) {
    const uint32_t n = std::min(blocks[k % blocks.size()], frames - at);
    Feed(input.data() + static_cast<size_t>(at) * frameBytes, n);
    at += n;
  }
  return output_;
}

int ExpectOpenSurvivesEveryAllocationFailure(const ConvFormat& in, const ConvFormat& out, ConvOptions options,
                                             uint32_t preset) {
  const int live = ConvTestLiveAllocations();
  for (int nth = 1;; ++nth) {
    ConvTestFailAllocation(nth);
    Conversion c(in, out, options, preset);
    ConvTestFailAllocation(0);
    if (c.opened() == kConvOk) return nth;
    EXPECT_EQ(c.opened(), kConvNoMemory) << "allocation " << nth;
    // Counted while the conversion still exists, so the failed open itself must have released
    // everything.
    EXPECT_EQ(ConvTestLiveAllocations(), live) << "allocation " << nth;
  }
}

std::vector<uint8_t> RunFailingAt(const FailureStream& stream, int nth, bool* failed) {
  Conversion c(stream.in, stream.out, stream.options, stream.preset);
  EXPECT_EQ(c.opened(), kConvOk);
  const uint32_t frameBytes = FrameBytes(stream.in);
  size_t at = 0;
  for (const StreamStep& step : stream.steps) {
    void* cell = const_cast<uint8_t*>(stream.input.data() + at * frameBytes);
    const ConvBuffer block{&cell, step.frames, step.frames, 1};
    uint64_t predicted = 0;
    for (bool retry = false;; retry = true) {
      // Only the first attempt is armed; the retry passes the same block, so the bytes match only
      // if the failed feed consumed nothing.
      ConvTestFailAllocation(retry ? 0 : nth);
      const ConvResult fed = ConvFeed(c.handle(), &block, 1, 2, step.mark ? 1 : 0, step.end ? 1 : 0, &predicted);
      ConvTestFailAllocation(0);
      if (fed == kConvOk) break;
      EXPECT_EQ(fed, kConvNoMemory);
      EXPECT_FALSE(retry) << "a feed without failures must succeed";
      if (retry) return c.output();
      *failed = true;
    }
    const uint32_t room = step.room == Conversion::kPredicted ? static_cast<uint32_t>(predicted) : step.room;
    ConvTestFailAllocation(nth);
    const Conversion::Step read = c.Read(room);
    ConvTestFailAllocation(0);
    if (read.read != kConvOk) {
      EXPECT_EQ(read.read, kConvNoMemory);
      EXPECT_EQ(read.delivered, 0u);
      *failed = true;
      EXPECT_EQ(c.Read(room).read, kConvOk);
    }
    at += step.frames;
  }
  // Collects frames that reads with a smaller room left behind.
  while (c.Read(8000).delivered > 0) {
  }
  return c.output();
}

int ExpectStreamSurvivesEveryAllocationFailure(const FailureStream& stream) {
  const int live = ConvTestLiveAllocations();
  bool failed = false;
  const std::vector<uint8_t> expected = RunFailingAt(stream, 0, &failed);
  EXPECT_FALSE(failed);
  for (int nth = 1;; ++nth) {
    SCOPED_TRACE(::testing::Message() << "allocation " << nth << " of each call failing");
    failed = false;
    EXPECT_TRUE(RunFailingAt(stream, nth, &failed) == expected);
    EXPECT_EQ(ConvTestLiveAllocations(), live);
    // The count restarts at each call, so this is one more than the most allocations any single
    // feed or read makes.
    if (!failed) return nth;
  }
}
