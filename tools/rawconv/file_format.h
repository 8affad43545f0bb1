// The sample format of an audio file as rawconv describes every container: the layout its samples
// have in a WAV file, which is also what the engine takes.
#pragma once

#include <cstdint>

namespace wav {

constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagFloat = 3;
constexpr uint16_t kTagExtensible = 0xFFFE;

struct Format {
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  uint16_t containerBits = 0;  // 8, 16, 24 or 32
  uint16_t validBits = 0;      // equal to containerBits, or 20 in a 24-bit container
  bool isFloat = false;        // 32-bit IEEE float samples
  bool extensible = false;     // the header is WAVE_FORMAT_EXTENSIBLE
  uint32_t channelMask = 0;    // from an extensible header; 0 for a plain one
  bool wide = false;           // 32-bit float samples that the file holds as 64-bit float
  bool lossy = false;          // float samples decoded from a lossy coding (MP3, Vorbis, Opus):
                               // written as 16-bit integers unless asked otherwise

  uint32_t FrameBytes() const { return uint32_t(containerBits / 8) * channels; }
  // The sample width as the engine counts it: 8, 16, 20, 24 or 32.
  uint16_t EngineBits() const { return validBits == 20 ? 20 : containerBits; }
};

// Whether a plain (non-extensible) header can describe `f` without losing anything: no mask beyond
// what one or two channels imply, and valid bits equal to the container.
bool PlainHeaderSuffices(const Format& f);

}  // namespace wav
