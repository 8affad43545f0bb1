// One conversion through the engine whose output lines up with its input, as every front end
// delivers it: the stages' fixed delay (the limiter's look-ahead) is dropped from the start, so
// that output frame k belongs to input frame k, and the end of input lets everything out, the
// tail of a steep up-sampling in bounded pieces.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/conv.h"

namespace rawconv {

class AlignedConversion {
 public:
  AlignedConversion() = default;
  ~AlignedConversion();
  AlignedConversion(const AlignedConversion&) = delete;
  AlignedConversion& operator=(const AlignedConversion&) = delete;

  // Opens the conversion (closing one that is open). On failure returns the engine's result and
  // puts a one-line reason in *error: the sentence of ConvExplain for a refusal.
  ConvResult Open(uint32_t levelPreset, const ConvFormat& in, const ConvFormat& out,
                  const ConvOptions& options, std::string* error);
  bool IsOpen() const { return engine_ != nullptr; }

  // Converts `frames` frames of input samples (in the input format) and appends what comes out
  // (in the output format) to *out. With `endOfInput` the stages let their held frames go; a long
  // tail comes in pieces, and *more then tells that the caller should call again (no frames, with
  // the end of input) for the next piece. Without the end of input *more is false. Any number of
  // frames may be given: they go to the engine in feeds whose output stays within a few
  // megabytes, which gives the same bytes as any other cut. On failure *out is as it was, *error
  // says what failed, and the stream's state is unknown (reset or close it).
  ConvResult Convert(const void* data, uint32_t frames, bool endOfInput, std::vector<uint8_t>* out,
                     bool* more, std::string* error);
  // Convert, then every piece of the tail, all appended to *out.
  ConvResult ConvertAll(const void* data, uint32_t frames, bool endOfInput, std::vector<uint8_t>* out,
                        std::string* error);

  // Forgets every frame held and starts aligned again, as a new stream.
  ConvResult Reset();
  // Output frames that the input so far calls for and the engine still holds back (the
  // resampler's reach past the latest input frame, the up-mix's and the limiter's look-ahead):
  // ceil(input frames x output rate / input rate) less the frames delivered, 0 at the start.
  uint64_t Pending() const;
  // The steady value of Pending once a stream runs: the latency that this conversion adds, in
  // output frames. Measured once, on a second handle fed with silence, and kept.
  uint32_t Latency();
  // The routine table the conversion runs on ("sse", "avx", ...).
  const char* TableName() const;
  ConvState* engine() { return engine_; }

  // Markers: input frame positions, ascending, to follow to the output; given after Open or Reset,
  // before the first Convert. Feeds are cut so that each marked frame starts one, tagged through
  // the engine (ConvFeed's mark), and each marker lands on the output frame at which the engine
  // reports the output reaching it (ConvRead's markOut): the engine's count of output frames then,
  // which leaves out the fixed delay that this class drops, so that it counts as the aligned
  // output does. MarkOutputs() has one position per marker, kMarkNotReached for a marker the
  // output has not reached (yet, or at all: one at or past the end of the input).
  static constexpr uint64_t kMarkNotReached = ~uint64_t(0);
  void SetMarks(std::vector<uint64_t> inputFrames);
  const std::vector<uint64_t>& MarkOutputs() const { return markOut_; }

 private:
  void Close();
  ConvResult Feed(const uint8_t* data, uint32_t frames, bool endOfInput, bool mark, uint32_t tag,
                  std::vector<uint8_t>* out, bool* more);
  // Frames of the next feed from the current input position, at most `frames`, so that a marked
  // frame starts a feed; *mark and *tag say whether this feed's first frame is marked, and by which.
  uint32_t NextFeed(uint32_t frames, bool* mark, uint32_t* tag);

  ConvState* engine_ = nullptr;
  ConvFormat out_{};
  uint32_t outFrameBytes_ = 0;
  uint32_t delay_ = 0;  // the stages' fixed delay
  uint32_t skip_ = 0;   // of it, the frames still to drop
  uint64_t framesIn_ = 0, framesOut_ = 0;  // since the start or the latest reset
  int64_t latency_ = -1;                   // -1: not measured yet
  uint32_t level_ = 0;
  ConvFormat in_{};
  ConvOptions options_{};
  std::vector<uint64_t> marks_, markOut_;
  size_t nextMark_ = 0;    // the first marker not fed yet
  uint64_t engineOut_ = 0;  // output frames the engine delivered, the dropped ones too
};

// The bytes of one frame of `f` as the engine reads and writes it (20 bits take three bytes).
uint32_t FrameBytes(const ConvFormat& f);
// The output frames that `inFrames` input frames give once the end of input lets everything out:
// ceil(inFrames x outRate / inRate), as the resampler delivers a partial output step at the end;
// UINT64_MAX where that does not fit.
uint64_t OutputFramesOf(uint64_t inFrames, uint32_t inRate, uint32_t outRate);

}  // namespace rawconv
