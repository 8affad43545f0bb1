// One file's conversion from start to end: open the input, check the pair, write the output,
// report. The single-file command line runs it once; batch mode runs it per file.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "tools/rawconv/options.h"

namespace rawconv {

struct FileOutcome {
  int exit = 0;                      // an Exit code
  uint64_t framesIn = 0, framesOut = 0;
  uint32_t rate = 0;                 // the input's sample rate (0: it did not open)
  uint64_t clipped = 0;              // output samples clipped at full scale
};

// Converts o.input to o.output as the options ask, or prints the input's description (-i). Every
// failure is one line on standard error ("rawconv: FILE: reason"), and so is a warning of samples
// clipped. `audioMicros`, when given, follows the input read so far, in microseconds of audio (for
// a progress display over several files). `named` puts the input's name before the warnings.
FileOutcome ConvertFile(const Options& o, std::atomic<uint64_t>* audioMicros = nullptr, bool named = false);

}  // namespace rawconv
