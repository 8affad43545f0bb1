// What rawconv tells the user: format descriptions, speaker names and peak levels.
#pragma once

#include <cstdint>
#include <string>

#include "tools/rawconv/file_format.h"

namespace rawconv {

// "FL FR FC LFE BL BR" for a WAVEFORMATEXTENSIBLE channel mask; "none" for 0.
std::string SpeakerNames(uint32_t mask);
// "44100 Hz, 16-bit PCM, 2 channels"
std::string Describe(const wav::Format& f);

// "361,200": a count with thousands separated.
std::string Thousands(uint64_t n);

// Tracks the largest absolute sample value of interleaved blocks, in full-scale units.
class PeakMeter {
 public:
  void Add(const void* data, uint32_t frames, const wav::Format& f);
  double Peak() const { return peak_; }
  // "-6.02 dBFS", or "silent"
  std::string Text() const;

 private:
  double peak_ = 0;
};

}  // namespace rawconv
