// The command line of rawconv.
#pragma once

#include <cstdint>
#include <string>

#include "frontend/names.h"

namespace rawconv {

struct Options {
  std::string input, output;
  uint32_t rate = 0;        // 0: the input's
  uint16_t bits = 0;        // 0: the input's
  bool isFloat = false;     // 32-bit float output
  bool wideFloat = false;   // -b 64: float output, held as 64-bit float in the file
  uint16_t channels = 0;    // 0: the input's
  bool maskGiven = false;
  uint32_t mask = 0;        // with maskGiven; 0 asks for the standard layout of the count
  uint32_t mode = 0;
  uint32_t quality = 0;
  bool dither = false;
  uint32_t shape = 0;       // 0, 1 or 2
  uint32_t level = 1;
  uint32_t block = 4096;    // frames per block handed to the engine
  bool flush = true;
  std::string kernel;       // "", or the name of a routine table
  std::string host;         // plug-in library for --host
  std::string type;         // -t: the output's container ("": by the output's extension)
  bool compressionGiven = false;
  double compression = 0;   // -C: the encoder's quality as sox spells it (CompressionRange)
  bool info = false;
  bool showProgress = false;
  bool quiet = false;
  bool verbose = false;
  bool help = false;
  bool version = false;
};

// Parses argv; on failure returns false with a one-line reason in `error`.
bool ParseOptions(int argc, char** argv, Options* o, std::string* error);

// "48000", "48k" or "44.1k" to a rate in Hz; false for anything else or 0.
bool ParseRate(const std::string& text, uint32_t* hz);

extern const char kUsage[];

}  // namespace rawconv
