// How rawconv sizes a job: the blocks it hands over and the output size it expects.
#include <gtest/gtest.h>

#include "tools/rawconv/convert.h"

namespace {

using rawconv::Job;

// A reader that only knows its format and length.
class Header : public rawconv::AudioReader {
 public:
  Header(const wav::Format& f, uint64_t frames) : format_(f), frames_(frames) {}
  const wav::Format& format() const override { return format_; }
  uint64_t frames() const override { return frames_; }
  const char* container() const override { return "WAV"; }
  uint32_t Read(void*, uint32_t) override { return 0; }
  bool failed() const override { return false; }

 private:
  wav::Format format_;
  uint64_t frames_;
};

wav::Format Format(uint32_t rate, uint16_t channels, uint16_t bits, bool isFloat) {
  wav::Format f;
  f.sampleRate = rate, f.channels = channels, f.containerBits = f.validBits = bits, f.isFloat = isFloat;
  return f;
}

TEST(Job, OneBlockOutputStaysWithinAFewMegabytesWhateverTheRatio) {
  struct Case {
    uint32_t inRate, outRate;
    uint16_t channels, bits;
    uint32_t block;  // what BlockFrames must give for --block 4096
  } cases[] = {
      {44100, 48000, 2, 16, 4096},   // ordinary ratios keep --block
      {8000, 192000, 8, 32, 4096},   // 24 times as many frames, still small
      {1, 48000, 8, 32, 2},          // 8-channel float at 1 Hz to 48 kHz: 2 frames make 3 MB
      {1, 4294967295u, 8, 32, 1},    // never less than one frame
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.inRate) + " -> " + std::to_string(c.outRate));
    rawconv::Options o;
    const wav::Format in = Format(c.inRate, c.channels, c.bits, c.bits == 32);
    Header reader(in, 1000);
    Job job{&o, &reader, rawconv::EngineInput(in), {}, Format(c.outRate, c.channels, c.bits, c.bits == 32)};
    job.out = job.in;
    job.out.sampleRate = c.outRate;
    EXPECT_EQ(rawconv::BlockFrames(job), c.block);
    o.block = 1;
    EXPECT_EQ(rawconv::BlockFrames(job), 1u);
  }
}

TEST(Job, ExpectedOutputFollowsTheRatioAndKnowsNothingOfAStream) {
  rawconv::Options o;
  const wav::Format in = Format(44100, 2, 16, false);
  Header file(in, 44101), stream(in, rawconv::kUnknownLength);
  Job job{&o, &file, rawconv::EngineInput(in), {}, Format(48000, 2, 32, true)};
  job.out = job.in;
  job.out.sampleRate = 48000;
  EXPECT_EQ(rawconv::ExpectedOutputBytes(job), uint64_t(48002) * 8);  // 48001.09 frames, rounded up
  job.reader = &stream;
  EXPECT_EQ(rawconv::ExpectedOutputBytes(job), rawconv::kUnknownLength);
}

}  // namespace
