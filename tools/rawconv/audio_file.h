// The audio files rawconv reads and writes. WAV and RF64 go through its own reader and writer
// (wav_io.*), so that 20 valid bits in 24 and every speaker mask survive; FLAC, AIFF, AIFF-C, CAF
// and Wave64 go through libsndfile (sndfile_io.*). Whatever the container, samples travel as the
// little-endian bytes that a WAV file of the same wav::Format would hold, as the engine takes them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tools/rawconv/file_format.h"

namespace rawconv {

enum class Container { kWav, kFlac, kAiff, kAifc, kCaf, kWave64 };

// "WAV", "FLAC", "AIFF", "AIFF-C", "CAF", "Wave64".
const char* ContainerName(Container c);
// A -t name (wav, flac, aiff, aifc, caf, w64); false when unknown.
bool ParseContainer(const std::string& type, Container* c);
// The container a file name asks for by its extension (as sox chooses); WAV when it names none.
Container ContainerOfPath(const std::string& path);

// A length not known before the end: a stream's.
constexpr uint64_t kUnknownLength = ~uint64_t(0);

class AudioReader {
 public:
  static constexpr uint64_t kUnknownLength = rawconv::kUnknownLength;
  virtual ~AudioReader() = default;
  virtual const wav::Format& format() const = 0;
  // The frames the file holds, or kUnknownLength for a stream that runs to its end.
  virtual uint64_t frames() const = 0;
  // The frames the header promises, when it promises more than frames() (a file cut short); else
  // 0. A stream cut short shows it only at its end: compare with the frames read.
  virtual uint64_t promised() const { return 0; }
  // "WAV", "RF64", "FLAC", ...
  virtual const char* container() const = 0;
  // Reads up to `frames` frames into `out`; fewer only at the end of the data (or on an error).
  virtual uint32_t Read(void* out, uint32_t frames) = 0;
  virtual bool failed() const = 0;
};

class AudioWriter {
 public:
  virtual ~AudioWriter() = default;  // an uncommitted output is removed
  virtual bool Write(const void* data, uint32_t frames) = 0;
  // Completes the file and gives it its name.
  virtual bool Commit(std::string* error) = 0;
};

// Opens `path` ("-": a WAV stream on standard input), choosing the reader by the file's first bytes.
std::unique_ptr<AudioReader> OpenInput(const std::string& path, std::string* error);

// Why `container` cannot hold `f`, or about `dataBytes` of samples (kUnknownLength: not known
// yet), in one line; empty when it can.
std::string CannotHold(Container container, const wav::Format& f, uint64_t dataBytes);

// Opens `path` ("-": a WAV stream on standard output) for `f` in `container`; `dataBytes` is the
// expected size of the samples (kUnknownLength when not known), which decides the WAV header's form.
std::unique_ptr<AudioWriter> OpenOutput(const std::string& path, Container container,
                                        const wav::Format& f, uint64_t dataBytes, std::string* error);

}  // namespace rawconv
