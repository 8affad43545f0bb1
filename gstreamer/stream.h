// The element's stream: one aligned conversion between the two pads' formats, the buffers'
// samples handed to it and taken back in the pads' layouts, and the output's timeline.
#pragma once

#include <gst/gst.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frontend/aligned.h"
#include "gstreamer/caps.h"

namespace rawconv::gst {

// The element's properties, as the engine takes them.
struct Settings {
  uint32_t quality = 0;  // ConvOptions::quality: 0 normal, 1 high
  uint32_t mode = kConvModeAuto;
  bool dither = false;
  uint32_t shaping = 0;  // 0 none, 1 or 2: the noise-shaping filter
  uint32_t level = kConvLevelUnity;

  ConvOptions Options() const;
  // Whether equal formats leave the samples as they are (no gain, dither or rendering asked).
  bool Neutral() const;
  // The output channel count that the mode needs (2 for virtual surround, 1 for a pick), or 0.
  int Channels() const;
  bool operator==(const Settings& o) const;
};

// Sends a buffer downstream (taking it) and answers the flow.
using PushFn = std::function<GstFlowReturn(GstBuffer*)>;

class Stream {
 public:
  // Opens the conversion, draining the one open through `push` first unless it is the same one
  // (then it stays, with everything it holds). False, with the engine's reason, when refused.
  bool Open(const SideFormat& in, const SideFormat& out, const Settings& settings, const PushFn& push,
            std::string* error);
  void Close();
  bool IsOpen() const { return conversion_ && conversion_->IsOpen(); }

  // Converts one input buffer (not taken). *out receives the output that is due, or null. A
  // discontinuity first drains the stream through `push` and starts a new timeline at the buffer.
  GstFlowReturn Convert(GstBuffer* in, GstBuffer** out, const PushFn& push, std::string* error);
  // Sends everything still held through `push` (the end of a stream), then starts a new one.
  GstFlowReturn Drain(const PushFn& push, std::string* error);
  // Drops everything held and starts a new stream (a flush).
  void Reset();
  // The delay that the conversion adds (0 when none is open); safe from any thread.
  GstClockTime Latency() const { return latency_.load(); }

 private:
  void Start(GstBuffer* first);
  GstBuffer* TakeOutput();

  std::unique_ptr<AlignedConversion> conversion_;
  SideFormat in_, out_;
  Settings settings_;
  bool started_ = false;  // a buffer came since the open, the last drain or reset
  bool discont_ = false;  // the next output buffer starts a new timeline
  GstClockTime base_ = GST_CLOCK_TIME_NONE;  // the timeline's start: the first input's timestamp
  uint64_t baseOffset_ = 0;                  // and its sample offset at the output rate
  uint64_t framesOut_ = 0;                   // output frames since the timeline started
  GstClockTime next_ = GST_CLOCK_TIME_NONE;  // where the output so far ends
  std::vector<uint8_t> input_, output_;      // the engine's bytes where they differ from the pad's
  std::atomic<GstClockTime> latency_{0};
};

}  // namespace rawconv::gst
