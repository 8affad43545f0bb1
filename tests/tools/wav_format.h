// A WAV format at 44100 Hz, written the way the tests' tables read.
#pragma once

#include "tools/rawconv/wav_io.h"

inline wav::Format WavFormat(uint16_t channels, uint16_t container, uint16_t valid, bool isFloat,
                             uint32_t mask) {
  wav::Format f;
  f.channels = channels;
  f.sampleRate = 44100;
  f.containerBits = container;
  f.validBits = valid;
  f.isFloat = isFloat;
  f.channelMask = mask;
  return f;
}
