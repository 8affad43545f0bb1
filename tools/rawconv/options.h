// The command line of rawconv.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/names.h"

namespace rawconv {

struct Options {
  std::string input, output;     // one file's conversion (batch mode sets them per file)
  std::vector<std::string> inputs;  // batch mode (-o): the files and folders named
  std::string outputDir;         // -o: batch mode's output folder ("": one file)
  bool recursive = false;        // -R: a folder given as input converts its tree
  uint32_t jobs = 0;             // -j: files at once (0: the processor count)
  bool skipExisting = false;     // an output newer than its input is kept
  uint32_t rate = 0;        // 0: the input's
  uint16_t bits = 0;        // 0: the input's
  bool isFloat = false;     // 32-bit float output
  bool wideFloat = false;   // -b 64: float output, held as 64-bit float in the file
  uint16_t channels = 0;    // 0: the input's
  bool maskGiven = false;
  uint32_t mask = 0;        // with maskGiven; 0 asks for the standard layout of the count
  uint32_t mode = 0;
  uint32_t quality = 0;
  uint32_t dither = kDitherNone;  // a Dither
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

// The most files converted at once (-j).
constexpr uint32_t kMaxJobs = 64;
// The level presets that --level takes: 1 (unit gain) to 6 (the lowest input gain).
constexpr uint32_t kMaxLevel = 6;

extern const char kUsage[];

}  // namespace rawconv
