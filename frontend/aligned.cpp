#include "frontend/aligned.h"

#include <cstring>

namespace rawconv {

uint32_t FrameBytes(const ConvFormat& f) {
  const uint32_t bytes = f.tag == kConvTagFloat ? 4u : f.bitsPerSample == 20 ? 3u : f.bitsPerSample / 8u;
  return bytes * f.channels;
}

uint64_t OutputFramesOf(uint64_t inFrames, uint32_t inRate, uint32_t outRate) {
  const unsigned __int128 out = (static_cast<unsigned __int128>(inFrames) * outRate + inRate - 1) / inRate;
  return out > UINT64_MAX ? UINT64_MAX : uint64_t(out);
}

AlignedConversion::~AlignedConversion() { Close(); }

void AlignedConversion::Close() {
  ConvClose(&engine_);
  framesIn_ = framesOut_ = engineOut_ = 0;
  latency_ = -1;
  SetMarks({});
}

ConvResult AlignedConversion::Open(uint32_t levelPreset, const ConvFormat& in, const ConvFormat& out,
                                   const ConvOptions& options, std::string* error) {
  Close();
  const ConvResult code = ConvOpen(&engine_, levelPreset, &in, &out, &options);
  if (code != kConvOk) {
    ConvReason reason;
    const char* why = "not enough memory";
    if (code != kConvNoMemory) ConvExplain(levelPreset, &in, &out, &options, &reason, &why);
    *error = why;
    return code;
  }
  level_ = levelPreset;
  in_ = in;
  out_ = out;
  options_ = options;
  outFrameBytes_ = FrameBytes(out);
  ConvDelayFrames(engine_, &delay_);
  skip_ = delay_;
  return kConvOk;
}

// A feed's output stays within this many bytes whatever the ratio (a 1 Hz input up-sampled to
// 48 kHz makes 48,000 frames of every input frame), and its input within 65,536 frames: the
// blocks then stay in the caches (a stereo 44.1 to 48 kHz array goes about 40 % faster in
// feeds of 65,536 frames than of 262,144).
constexpr uint64_t kFeedOutputBytes = uint64_t(4) << 20;
constexpr uint32_t kFeedFrames = 1u << 16;

ConvResult AlignedConversion::Convert(const void* data, uint32_t frames, bool endOfInput,
                                      std::vector<uint8_t>* out, bool* more, std::string* error) {
  *more = false;
  if (!engine_) return *error = "the conversion is not open", kConvBadArgument;
  const size_t start = out->size();
  const uint64_t fit = kFeedOutputBytes * in_.sampleRate / (uint64_t(outFrameBytes_) * out_.sampleRate);
  const uint32_t step = fit < 1 ? 1 : fit < kFeedFrames ? uint32_t(fit) : kFeedFrames;
  const auto* bytes = static_cast<const uint8_t*>(data);
  const uint32_t inFrameBytes = FrameBytes(in_);
  uint32_t done = 0;
  do {
    bool mark = false;
    uint32_t tag = 0;
    const uint32_t n = NextFeed(frames - done < step ? frames - done : step, &mark, &tag);
    const bool last = endOfInput && done + n == frames;
    const ConvResult code = Feed(bytes ? bytes + size_t(done) * inFrameBytes : nullptr, n, last, mark, tag, out, more);
    if (code != kConvOk) {
      out->resize(start);
      *error = code == kConvNoMemory ? "not enough memory" : "the engine could not convert a block";
      return code;
    }
    done += n;
  } while (done < frames);
  return kConvOk;
}

void AlignedConversion::SetMarks(std::vector<uint64_t> inputFrames) {
  marks_ = std::move(inputFrames);
  markOut_.assign(marks_.size(), kMarkNotReached);
  nextMark_ = 0;
}

uint32_t AlignedConversion::NextFeed(uint32_t frames, bool* mark, uint32_t* tag) {
  // Markers on one frame (or out of order, behind it) share the engine's tag of the first.
  if (nextMark_ < marks_.size() && marks_[nextMark_] <= framesIn_ && frames > 0) {
    *mark = true;
    *tag = uint32_t(nextMark_);
    while (nextMark_ < marks_.size() && marks_[nextMark_] <= framesIn_) ++nextMark_;
  }
  if (nextMark_ < marks_.size() && marks_[nextMark_] - framesIn_ < frames) {
    return uint32_t(marks_[nextMark_] - framesIn_);
  }
  return frames;
}

ConvResult AlignedConversion::Feed(const uint8_t* data, uint32_t frames, bool endOfInput, bool mark,
                                   uint32_t tag, std::vector<uint8_t>* out, bool* more) {
  void* cell = const_cast<uint8_t*>(data);
  ConvBuffer input{&cell, frames, frames, 1};
  uint64_t predicted = 0;
  uint32_t delivered = 0;
  do {  // a piece of the tail may go entirely to the frames dropped at the start
    // tagB 1 tells a marker's report from the untouched markOut of a read without one.
    ConvResult code = ConvFeed(engine_, &input, tag, 1, mark ? 1 : 0, endOfInput ? 1 : 0, &predicted);
    if (code != kConvOk) return code;
    mark = false;
    framesIn_ += input.frames;
    input.frames = input.capacity = 0;
    const size_t at = out->size();
    out->resize(at + size_t(predicted) * outFrameBytes_);
    void* outCell = out->data() + at;
    ConvBuffer output{&outCell, 0, uint32_t(predicted), 1};
    uint32_t tags[2] = {0, 0};
    uint8_t pendingTags = 0;
    code = ConvRead(engine_, &output, tags, &pendingTags);
    if (code != kConvOk) return code;
    if (tags[1] == 1 && tags[0] < marks_.size()) {
      for (size_t i = tags[0]; i < marks_.size() && marks_[i] <= marks_[tags[0]]; ++i) markOut_[i] = engineOut_;
    }
    engineOut_ += output.frames;
    const uint32_t dropped = output.frames < skip_ ? output.frames : skip_;
    if (dropped) {
      std::memmove(out->data() + at, out->data() + at + size_t(dropped) * outFrameBytes_,
                   size_t(output.frames - dropped) * outFrameBytes_);
      skip_ -= dropped;
    }
    delivered = output.frames - dropped;
    out->resize(at + size_t(delivered) * outFrameBytes_);
    framesOut_ += delivered;
  } while (endOfInput && delivered == 0 && predicted > 0);
  *more = endOfInput && delivered > 0;
  return kConvOk;
}

ConvResult AlignedConversion::ConvertAll(const void* data, uint32_t frames, bool endOfInput,
                                         std::vector<uint8_t>* out, std::string* error) {
  const size_t start = out->size();
  bool more = false;
  ConvResult code = Convert(data, frames, endOfInput, out, &more, error);
  while (code == kConvOk && more) code = Convert(nullptr, 0, true, out, &more, error);
  if (code != kConvOk) out->resize(start);
  return code;
}

ConvResult AlignedConversion::Reset() {
  if (!engine_) return kConvBadArgument;
  skip_ = delay_;
  framesIn_ = framesOut_ = engineOut_ = 0;
  SetMarks({});
  return ConvReset(engine_);
}

uint64_t AlignedConversion::Pending() const {
  if (!engine_) return 0;
  const uint64_t due = OutputFramesOf(framesIn_, in_.sampleRate, out_.sampleRate);
  return due > framesOut_ ? due - framesOut_ : 0;
}

uint32_t AlignedConversion::Latency() {
  if (latency_ >= 0 || !engine_) return latency_ < 0 ? 0 : uint32_t(latency_);
  // A second of silence (at least 16,384 frames) takes every stage past its start-up. Dither and
  // noise shaping change no delay; without them the probe takes no draws from the process's
  // dither sequence, which the conversion itself would then not continue where it should.
  AlignedConversion probe;
  std::string error;
  latency_ = 0;
  ConvOptions quiet = options_;
  quiet.flags = 0;
  if (probe.Open(level_, in_, out_, quiet, &error) != kConvOk) return 0;
  const uint32_t frames = in_.sampleRate > 16384 ? in_.sampleRate : 16384;
  std::vector<uint8_t> silence(size_t(frames) * FrameBytes(in_), 0), out;
  if (in_.tag != kConvTagFloat && in_.bitsPerSample == 8) std::memset(silence.data(), 0x80, silence.size());
  bool more = false;
  if (probe.Convert(silence.data(), frames, false, &out, &more, &error) == kConvOk) latency_ = int64_t(probe.Pending());
  return uint32_t(latency_);
}

const char* AlignedConversion::TableName() const {
  const char* name = "";
  if (engine_) ConvTableName(engine_, &name);
  return name;
}

}  // namespace rawconv
