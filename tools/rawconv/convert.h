// The conversion jobs of rawconv: the formats of a job, and the two ways of running it (the
// engine directly, or the plug-in library as a host drives it).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/conv.h"
#include "tools/rawconv/audio_file.h"
#include "tools/rawconv/options.h"
#include "tools/rawconv/report.h"

namespace rawconv {

// Exit codes, as users of sox expect.
enum Exit { kExitOk = 0, kExitUsage = 1, kExitFile = 2, kExitRefused = 3 };

struct Job {
  const Options* options;
  AudioReader* reader;
  ConvFormat in, out;  // as handed to the engine
  wav::Format outFile;  // the output file's header
  std::atomic<uint64_t>* audioMicros = nullptr;  // when given, raised by the input read, in µs of audio
};

// The engine's description of the input file, and of the output the options ask for.
ConvFormat EngineInput(const wav::Format& f);
ConvFormat EngineOutput(const Options& o, const wav::Format& in);
// The same for a file of `container`: float for a lossy encoder unless -b gives a width.
ConvFormat EngineOutput(const Options& o, const wav::Format& in, Container container);
// The output file's format: the engine output with its working mask (a zero mask replaced by the
// engine's default for the count).
wav::Format FileFormat(const ConvFormat& out);

struct Result {
  int exit = kExitOk;
  std::string error;  // the reason, when exit is not 0
  uint64_t framesIn = 0, framesOut = 0;
  PeakMeter peakIn, peakOut;
  uint64_t clipped = 0;  // output samples clipped at full scale (the engine's count)
  // The output frame of each of job.marks, as the engine tracks it (AlignedConversion's markers);
  // for the plug-in, which tracks none, the position scaled by the ratio.
  std::vector<uint64_t> markOut;
};

// Whether the output holds its float samples as 64-bit float: -b 64, or a 64-bit float input
// with no other width asked for.
bool WideOutput(const Options& o, const wav::Format& in);

// Input frame `frame` at `inRate` as an output frame at `outRate`, rounded down.
uint64_t ScaledFrame(uint64_t frame, uint32_t inRate, uint32_t outRate);

// Runs the job through the engine, or through the plug-in library `options->host`, writing
// everything the conversion delivers to `writer`.
Result RunEngine(const Job& job, AudioWriter* writer);
Result RunHost(const Job& job, AudioWriter* writer);
// The same, following the input frames `marks` (the file's markers) to the output (Result::markOut).
Result RunEngine(const Job& job, AudioWriter* writer, const std::vector<uint64_t>& marks);
Result RunHost(const Job& job, AudioWriter* writer, const std::vector<uint64_t>& marks);

// The expected size of the output's samples, from the input's length; kUnknownLength for a stream.
uint64_t ExpectedOutputBytes(const Job& job);
// The frames of input handed over at once: --block, or fewer where the output of one block would
// pass a few megabytes (up-sampling by a large ratio).
uint32_t BlockFrames(const Job& job);

// Where -v and other messages go: standard output, unless the audio goes there.
inline std::FILE* MessageStream(const Options& o) { return o.output == "-" ? stderr : stdout; }

}  // namespace rawconv
