/*
 * Runs one conversion over a stream of buffers and stamps the results. Open fixes the formats;
 * Convert then turns a buffer into the engine's layout where the pad's differs, feeds it, and lets
 * TakeOutput wrap the result. Drain fetches what the engine still holds and ends the timeline, as
 * a discontinuity, a format change or the end of the stream requires. Timestamps come from
 * counting output frames from the timeline's start, not from the input buffers that follow the
 * first.
 */
#include "gstreamer/stream.h"

#include <cstring>

#include "frontend/names.h"

namespace rawconv::gst {
namespace {

// Decides whether a renegotiation can keep the open conversion, so it covers the engine format,
// the pad's sample format and the channel order.
bool SameSide(const SideFormat& a, const SideFormat& b) {
  return std::memcmp(&a.engine, &b.engine, sizeof a.engine) == 0 && a.buffers == b.buffers &&
         std::memcmp(a.padOrder, b.padOrder, sizeof a.padOrder) == 0;
}

// 24-bit samples in 32-bit words (the low three bytes, little-endian) to three-byte samples, and
// back with the sign extended into the top byte.
void PackS24(const uint8_t* from, size_t samples, uint8_t* to) {
  // In little-endian order the low three bytes come first, so copying three and skipping the
  // fourth drops only the padding byte.
  for (size_t k = 0; k < samples; ++k, from += 4, to += 3) std::memcpy(to, from, 3);
}
void UnpackS24(const uint8_t* from, size_t samples, uint8_t* to) {
  for (size_t k = 0; k < samples; ++k, from += 3, to += 4) {
    std::memcpy(to, from, 3);
    // Bit 7 of the third byte is the sample's sign: 00 00 80 becomes 00 00 80 FF, which is
    // -8388608 in both widths.
    to[3] = (from[2] & 0x80) ? 0xFF : 0x00;
  }
}

// Feeds of at most a gibiframe, so that a frame count always fits the conversion's argument.
constexpr size_t kMaxFeedFrames = size_t(1) << 30;

}  // namespace

// `level` is not part of the options; Open hands it to the conversion as a separate argument.
ConvOptions Settings::Options() const {
  // Dither is the triangular form, as rawconv's --dither.
  return ConvOptions{mode, quality, rawconv::CodingFlags(dither ? rawconv::kDitherTriangular : rawconv::kDitherNone, shaping)};
}

bool Settings::Neutral() const {
  // `quality` plays no part, as it selects the resampling filter and equal formats have equal
  // rates. Virtual surround changes even stereo into stereo, so it is excluded.
  return level == kConvLevelUnity && !dither && shaping == 0 &&
         !(mode >= kConvModeSurroundFirst && mode <= kConvModeSurroundLast);
}

int Settings::Channels() const {
  if (mode >= kConvModeSurroundFirst && mode <= kConvModeSurroundLast) return 2;
  if (mode >= kConvModePickFirst && mode <= kConvModePickLast) return 1;
  return 0;
}

bool Settings::operator==(const Settings& o) const {
  return quality == o.quality && mode == o.mode && dither == o.dither && shaping == o.shaping && level == o.level;
}

bool Stream::Open(const SideFormat& in, const SideFormat& out, const Settings& settings, const PushFn& push,
                  std::string* error) {
  // The drain has to run before `in_` and `out_` are replaced, because TakeOutput reads `out_` for
  // the layout and rate of the old frames.
  if (IsOpen()) {
    if (SameSide(in, in_) && SameSide(out, out_) && settings == settings_) return true;
    Drain(push, error);  // what the old formats still hold goes out in them
  }
  // Cleared before the attempt, so a refused open reports no delay.
  latency_ = 0;
  started_ = false;
  if (!conversion_) conversion_ = std::make_unique<AlignedConversion>();
  if (conversion_->Open(settings.level, in.engine, out.engine, settings.Options(), error) != kConvOk) return false;
  in_ = in;
  out_ = out;
  settings_ = settings;
  // Output frames turned into nanoseconds: a delay of 48 frames at 48000 Hz gives 1000000, or 1
  // ms.
  latency_ = gst_util_uint64_scale_int_round(conversion_->Latency(), GST_SECOND, int(out.engine.sampleRate));
  return true;
}

// Drops whatever is held; a caller that wants those frames must call Drain first.
void Stream::Close() {
  conversion_.reset();
  started_ = false;
  latency_ = 0;
}

void Stream::Start(GstBuffer* first) {
  started_ = true;
  discont_ = true;
  framesOut_ = 0;
  // A stream that starts without a timestamp goes on where the output so far ends.
  base_ = GST_BUFFER_PTS_IS_VALID(first) ? GST_BUFFER_PTS(first) : next_;
  // The start time as a frame number at the output rate: a base of 1 s at 48000 Hz gives offset
  // 48000.
  baseOffset_ = GST_CLOCK_TIME_IS_VALID(base_)
                    ? gst_util_uint64_scale_int_round(base_, int(out_.engine.sampleRate), GST_SECOND)
                    : 0;
}

GstFlowReturn Stream::Convert(GstBuffer* in, GstBuffer** out, const PushFn& push, std::string* error) {
  *out = nullptr;
  if (!IsOpen()) return *error = "the formats are not negotiated", GST_FLOW_NOT_NEGOTIATED;
  // The first buffer of a stream often carries this flag too, but nothing is held then, so
  // `started_` skips the drain. After a drain `started_` is false and Start opens a new timeline
  // at this buffer.
  if (started_ && GST_BUFFER_IS_DISCONT(in)) {
    const GstFlowReturn drained = Drain(push, error);
    // A flow other than OK from downstream, such as flushing, ends the call before `in` is
    // converted, with no error text set by the push itself.
    if (drained != GST_FLOW_OK) return drained;
  }
  if (!started_) Start(in);
  GstMapInfo map;
  if (!gst_buffer_map(in, &map, GST_MAP_READ)) return *error = "an input buffer cannot be read", GST_FLOW_ERROR;
  if (map.size % in_.bufferFrameBytes) {
    gst_buffer_unmap(in, &map);
    return *error = "an input buffer does not hold whole frames", GST_FLOW_ERROR;
  }
  const size_t frames = map.size / in_.bufferFrameBytes;
  const uint8_t* data = map.data;
  // The buffer is mapped for reading only, so packing and reordering work on a copy in `input_`;
  // otherwise the engine reads the mapped bytes directly. Stereo 24-bit samples in 32-bit words
  // shrink from 8 to 6 bytes a frame.
  if (in_.buffers != in_.engineBytes || in_.reorder) {
    input_.resize(frames * in_.engineFrameBytes);
    if (in_.buffers == GST_AUDIO_FORMAT_S24_32LE) {
      PackS24(map.data, frames * in_.engine.channels, input_.data());
    } else {
      std::memcpy(input_.data(), map.data, map.size);
    }
    if (in_.reorder) {
      gst_audio_reorder_channels(input_.data(), input_.size(), in_.engineBytes, in_.engine.channels,
                                 in_.padOrder, in_.engineOrder);
    }
    data = input_.data();
  }
  output_.clear();
  bool more = false;
  ConvResult code = kConvOk;
  // A buffer of 2^31 + 5 frames would go in as two feeds of 2^30 and one of 5; an empty buffer
  // makes no feed at all.
  for (size_t at = 0; at < frames && code == kConvOk; at += kMaxFeedFrames) {
    const size_t n = frames - at < kMaxFeedFrames ? frames - at : kMaxFeedFrames;
    code = conversion_->Convert(data + at * in_.engineFrameBytes, uint32_t(n), false, &output_, &more, error);
  }
  // Unmapping waits until the feeds are over, since `data` may point into the mapping.
  gst_buffer_unmap(in, &map);
  if (code != kConvOk) return GST_FLOW_ERROR;
  *out = TakeOutput();
  return GST_FLOW_OK;
}

GstFlowReturn Stream::Drain(const PushFn& push, std::string* error) {
  if (!IsOpen() || !started_) return GST_FLOW_OK;
  GstFlowReturn flow = GST_FLOW_OK;
  bool more = false;
  // Each pass asks for final output with no input, until the engine has no more. A pass that
  // yields nothing pushes nothing. A downstream flow other than OK stops the loop, and the
  // remaining frames are dropped by the Reset below, which runs on failure too.
  do {
    output_.clear();
    if (conversion_->Convert(nullptr, 0, true, &output_, &more, error) != kConvOk) {
      flow = GST_FLOW_ERROR;
      break;
    }
    if (GstBuffer* b = TakeOutput()) flow = push(b);
  } while (more && flow == GST_FLOW_OK);
  Reset();
  return flow;
}

// The conversion stays open for the same formats. `next_` is kept, so a following stream without a
// timestamp can continue from it.
void Stream::Reset() {
  if (IsOpen()) conversion_->Reset();
  started_ = false;
}

GstBuffer* Stream::TakeOutput() {
  // Returning early leaves `discont_` set, so the mark waits for the first buffer that really
  // carries frames.
  if (output_.empty()) return nullptr;
  const uint32_t channels = out_.engine.channels;
  // Counted before the bytes are moved, because the swap below leaves `output_` empty.
  const uint64_t frames = output_.size() / out_.engineFrameBytes;
  if (out_.reorder) {
    gst_audio_reorder_channels(output_.data(), output_.size(), out_.engineBytes, int(channels), out_.engineOrder,
                               out_.padOrder);
  }
  GstBuffer* b;
  if (out_.buffers == GST_AUDIO_FORMAT_S24_32LE) {
    b = gst_buffer_new_allocate(nullptr, frames * out_.bufferFrameBytes, nullptr);
    GstMapInfo map;
    gst_buffer_map(b, &map, GST_MAP_WRITE);
    UnpackS24(output_.data(), frames * channels, map.data);
    gst_buffer_unmap(b, &map);
  } else {
    // The bytes become the buffer's memory as they are.
    auto* bytes = new std::vector<uint8_t>();
    bytes->swap(output_);
    // The vector itself is the owner handed to GStreamer, and the callback deletes it once the
    // memory is released, so the samples are not copied.
    b = gst_buffer_new_wrapped_full(GstMemoryFlags(0), bytes->data(), bytes->size(), 0, bytes->size(), bytes,
                                    [](gpointer p) { delete static_cast<std::vector<uint8_t>*>(p); });
  }
  output_.clear();
  // Every timestamp is the timeline's start plus the frames before it at the output rate, so the
  // durations add up to the timeline exactly.
  const int rate = int(out_.engine.sampleRate);
  // Rounding both ends from the running count keeps errors from piling up. At 44100 Hz, one-frame
  // buffers end at 22676, 45351 and 68027 ns, so they last 22676, 22675 and 22676 ns and meet
  // without gaps.
  const GstClockTime start = gst_util_uint64_scale_int_round(framesOut_, GST_SECOND, rate);
  const GstClockTime end = gst_util_uint64_scale_int_round(framesOut_ + frames, GST_SECOND, rate);
  GST_BUFFER_PTS(b) = GST_CLOCK_TIME_IS_VALID(base_) ? base_ + start : GST_CLOCK_TIME_NONE;
  next_ = GST_CLOCK_TIME_IS_VALID(base_) ? base_ + end : GST_CLOCK_TIME_NONE;
  GST_BUFFER_DURATION(b) = end - start;
  GST_BUFFER_OFFSET(b) = baseOffset_ + framesOut_;
  GST_BUFFER_OFFSET_END(b) = baseOffset_ + framesOut_ + frames;
  if (discont_) GST_BUFFER_FLAG_SET(b, GST_BUFFER_FLAG_DISCONT);
  discont_ = false;
  framesOut_ += frames;
  return b;
}

}  // namespace rawconv::gst
