// Raw audio caps as the engine sees them, and the element's caps negotiation: which formats one
// side's caps allow on the other, and which of them to settle on.
#pragma once

#include <gst/audio/audio.h>

#include <cstdint>
#include <string>

#include "engine/conv.h"

namespace rawconv::gst {

// The formats of the pad templates: interleaved U8, S16LE, S24LE, S24_32LE, S32LE and F32LE, any
// rate, 1 to 8 channels.
extern const char kCapsTemplate[];

// One side of the conversion.
struct SideFormat {
  ConvFormat engine{};               // what the engine reads or writes
  GstAudioFormat buffers{};          // the format of the buffers on the pad
  GstAudioFormat engineBytes{};      // the engine's bytes as a GStreamer format (S24LE for S24_32LE)
  uint32_t bufferFrameBytes = 0;     // bytes of one frame on the pad
  uint32_t engineFrameBytes = 0;     // and in the engine
  bool reorder = false;              // the pad's channel order differs from the engine's
  GstAudioChannelPosition padOrder[8]{};     // the pad's channels, by position
  GstAudioChannelPosition engineOrder[8]{};  // the same positions in the engine's order
};

// Describes fixed raw audio caps for the engine: the sample format, the rate, and the speaker mask
// from GStreamer's channel positions (unpositioned caps get the engine's default layout). False,
// with the reason in *error, for caps it cannot describe (a position without a speaker bit).
bool DescribeCaps(GstCaps* caps, SideFormat* side, std::string* error);

// The caps that `caps` allow on the other pad: the same ones first, then any rate, format,
// channel count and layout; limited to `templ` and to `filter` (may be null). A new reference.
GstCaps* TransformCaps(GstCaps* caps, GstCaps* templ, GstCaps* filter);

// Settles `othercaps` (taken) on one format as close to the fixed `caps` as they allow: the same
// format when possible, else the nearest rate, channel count and sample format; a new channel
// count gets the engine's default layout. `channels` (0: none) is the count that the mixing mode
// needs (2 for virtual surround, 1 to pick one speaker), preferred where the other side allows it.
GstCaps* FixateCaps(GstCaps* caps, GstCaps* othercaps, int channels);

// GStreamer's channel mask for a speaker mask (the positions of its bits); 0 for none.
uint64_t GstChannelMask(uint32_t speakerMask);

}  // namespace rawconv::gst
