// Speaker positions and layouts. Channel masks use the speaker bits of the standard extensible
// wave format; the interleaved channels of a frame follow ascending bit order.
#pragma once

#include <cstdint>

// The nine positions the engine knows, in the index order of every position table. The standard's
// bits 0x40 and 0x80 (front left and right of centre) and every bit above 0x400 have no position.
enum SpeakerPosition : uint8_t {
  kSpeakerFL,   // front left,   mask bit 0x1
  kSpeakerFR,   // front right,  0x2
  kSpeakerFC,   // front centre, 0x4
  kSpeakerLFE,  // low-frequency effects, 0x8
  kSpeakerBL,   // back left,    0x10
  kSpeakerBR,   // back right,   0x20
  kSpeakerBC,   // back centre,  0x100
  kSpeakerSL,   // side left,    0x200
  kSpeakerSR,   // side right,   0x400
  kSpeakerPositions
};

// Mask bit of each position, indexed by SpeakerPosition.
extern const uint32_t kSpeakerBits[kSpeakerPositions];

// Channel index of each position in a layout (0-based), or -1 where the layout lacks it.
using SpeakerTable = int32_t[kSpeakerPositions];

// Unit direction of a speaker: y to the front, x to the right (azimuth atan2(x, y), clockwise).
struct SpeakerCoord {
  float x;
  float y;
};

// For each of the fifteen known layouts (see speakers.cpp), writes all nine entries; for any other
// mask writes nothing, so the caller's fill (by convention zeros: every position on channel 0) stays.
// A mask of 0 is a known layout with every entry -1.
void ConvSpeakerTable(uint32_t mask, SpeakerTable table /*out*/);

// Default mask of a channel count: withLfe counts as true only when it is 1. 0 for counts outside
// 1..8 and for 8 channels without LFE. The engine asks with LFE for 6 and 8 channels.
uint32_t ConvDefaultMask(uint16_t channels, uint8_t withLfe);

// Set bits among all 32, including bits without a position.
uint16_t ConvChannelCount(uint32_t mask);

// Writes the direction of each present position, in table order, to coords[0], coords[1], ...
// (at most nine pairs): pair k describes channel k when every set bit is a position. Back left and
// back right point further back (+-140 degrees) when the mask also has the side speaker, else
// +-110 degrees.
void ConvSpeakerCoords(uint32_t mask, SpeakerCoord* coords /*out*/);
