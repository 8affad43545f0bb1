// Drives an engine handle as a caller does: each block is fed, then read once into a block of the
// predicted size (or of a room the test chooses), and what comes out is collected.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/conv.h"

// Formats in one line: integer PCM (extensible when a mask is given) and 32-bit float.
ConvFormat PcmFormatOf(uint16_t channels, uint16_t bits, uint32_t rate = 48000, uint32_t mask = 0);
ConvFormat FloatFormatOf(uint16_t channels, uint32_t rate = 48000);
// Working samples as the bytes of a float block, and back.
std::vector<uint8_t> FloatBytes(const std::vector<float>& samples);
std::vector<float> BytesAsFloats(const std::vector<uint8_t>& bytes);

// Bytes of one frame.
uint32_t FrameBytes(const ConvFormat& format);

// Opens in -> out with the nth allocation failing, for n = 1, 2, ... until the open succeeds:
// every failed open must answer kConvNoMemory and leave nothing allocated. Answers the n that
// succeeded (the open's allocations, plus one).
int ExpectOpenSurvivesEveryAllocationFailure(const ConvFormat& in, const ConvFormat& out,
                                             ConvOptions options = {}, uint32_t preset = 1);

// What one feed and the read after it gave.
struct ConversionStep {
  ConvResult fed = kConvOk, read = kConvOk;
  uint64_t predicted = 0;
  uint32_t delivered = 0;
  bool reported = false;  // a marker's tags came out with this read
  uint32_t tags[2] = {0, 0};
  bool morePending = false;
};

class Conversion {
 public:
  using Step = ConversionStep;
  static constexpr uint32_t kPredicted = UINT32_MAX;  // read with room for the predicted frames

  Conversion(const ConvFormat& in, const ConvFormat& out, ConvOptions options = {}, uint32_t preset = 1);
  ~Conversion();
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;

  ConvResult opened() const { return opened_; }
  ConvState* handle() const { return handle_; }
  // Everything delivered so far.
  const std::vector<uint8_t>& output() const { return output_; }

  // Feeds `frames` frames from `data` (tagged when `mark`), then reads once with room for `room`
  // frames, appending what comes out to output().
  Step Feed(const uint8_t* data, uint32_t frames, uint32_t room = kPredicted, bool mark = false,
            uint32_t tagA = 0, uint32_t tagB = 0);
  // Reads once without feeding.
  Step Read(uint32_t room) { return ReadAfter(room, Step()); }
  // Feeds all of `input` in blocks of the given sizes, cycling through them, and returns output().
  const std::vector<uint8_t>& Run(const std::vector<uint8_t>& input, const std::vector<uint32_t>& blocks);

 private:
  Step ReadAfter(uint32_t room, Step step);

  ConvFormat in_, out_;
  ConvState* handle_ = nullptr;
  ConvResult opened_;
  std::vector<uint8_t> output_;
};

// One step of a stream: a feed of `frames` frames (with end of input when `end`, with a marker
// tagged 1, 2 when `mark`), then one read with room for `room` frames (kPredicted: the feed's
// prediction).
struct StreamStep {
  uint32_t frames;
  uint32_t room = Conversion::kPredicted;
  bool end = false;
  bool mark = false;
};

// A conversion and a stream through it, for the allocation-failure loop below.
struct FailureStream {
  ConvFormat in, out;
  ConvOptions options;
  uint32_t preset;
  std::vector<uint8_t> input;  // the steps' frames, one after the other
  std::vector<StreamStep> steps;
};

// Runs the stream with the nth allocation of every feed and of every read failing (0: none), and
// reads after the last step until nothing more comes. A failed call must answer kConvNoMemory,
// take nothing and deliver nothing; it is made again without failures. Answers the output, and
// in *failed whether any call failed.
std::vector<uint8_t> RunFailingAt(const FailureStream& stream, int nth, bool* failed);

// Memory that runs out at any allocation of a feed or a read loses nothing and leaks nothing: the
// stream with n = 1, 2, ... gives the bytes of a run without failures, until n passes every
// allocation of every call. Answers that last n (how many allocations the busiest call makes,
// plus one).
int ExpectStreamSurvivesEveryAllocationFailure(const FailureStream& stream);

