// The audio files rawconv reads and writes. WAV and RF64 go through its own reader and writer
// (wav_io.*), so that 20 valid bits in 24 and every speaker mask survive; FLAC, AIFF, AIFF-C, CAF,
// Wave64, MP3, Ogg Vorbis and Ogg Opus go through libsndfile (sndfile_io.*), and so do the WAV
// codings that rawconv's reader leaves to it (u-law, A-law, ADPCM, 64-bit float). Whatever the container, samples travel as the
// little-endian bytes that a WAV file of the same wav::Format would hold, as the engine takes them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tools/rawconv/file_format.h"

namespace rawconv {

enum class Container { kWav, kFlac, kAiff, kAifc, kCaf, kWave64, kMp3, kVorbis, kOpus };

struct Metadata;

// "WAV", "FLAC", "AIFF", "AIFF-C", "CAF", "Wave64", "MP3", "Ogg Vorbis", "Ogg Opus".
const char* ContainerName(Container c);
// A -t name (wav, flac, aiff, aifc, caf, w64, mp3, vorbis, opus) or any extension of one (ogg,
// aif, ...); false when unknown.
bool ParseContainer(const std::string& type, Container* c);
// The container a file name asks for by its extension (as sox chooses); WAV when it names none.
Container ContainerOfPath(const std::string& path);
// The output's container: from `type` (-t) when given, else from the extension of `path`; WAV for
// a name without one and for "-". False, with the list of what is known, for an unknown type or
// extension.
bool OutputContainer(const std::string& path, const std::string& type, Container* c, std::string* error);
// "wav, flac, ..." (the -t names) and ".wav .wave ..." (the extensions).
std::string KnownTypes();
std::string KnownExtensions();
// Whether the container's coding is lossy (its encoder takes float samples and a quality).
bool IsLossy(Container c);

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
  // Why a read failed (the system's reason where it gave one).
  virtual std::string ReadError() const { return "read error"; }
  // How the samples were coded in the file when the reader decoded them ("IMA ADPCM", "MP3",
  // "64-bit float, narrowed to 32-bit float"); empty for samples taken as they are.
  virtual std::string coding() const { return {}; }
  // Something odd about the file that the user should know, in one line; else empty.
  virtual std::string warning() const { return {}; }
  // The file's tags and markers (cue positions in input frames).
  virtual const Metadata& metadata() const;
};

class AudioWriter {
 public:
  virtual ~AudioWriter() = default;  // an uncommitted output is removed
  virtual bool Write(const void* data, uint32_t frames) = 0;
  // Completes the file and gives it its name.
  virtual bool Commit(std::string* error) = 0;
  // Why a write failed (the system's reason: "No space left on device").
  virtual std::string WriteError() const { return "write error"; }
  // The tags and markers to write (cue positions in output frames). Tags count from a call before
  // the first Write; the markers as last given before Commit. What the container cannot hold
  // (Unheld) is left out.
  virtual void SetMetadata(const Metadata&) {}
  // Whether this output can hold tags and markers at all (a WAV stream cannot: its data runs to
  // its end).
  virtual bool HoldsMetadata() const { return true; }
};

// Opens `path` ("-": a WAV stream on standard input), choosing the reader by the file's first bytes.
// A WAV file whose coding rawconv's reader does not take goes to libsndfile.
std::unique_ptr<AudioReader> OpenInput(const std::string& path, std::string* error);

// Why `container` cannot hold `f`, or about `dataBytes` of samples (kUnknownLength: not known
// yet), in one line; empty when it can.
std::string CannotHold(Container container, const wav::Format& f, uint64_t dataBytes);

// The lossy encoders' quality (-C), as sox spells it: MP3 a bit rate in kbit/s (32-320), Vorbis
// a quality (-1 to 10), Opus a bit rate in kbit/s (6-256); FLAC a compression level (0-8). NaN: the
// library's default.
struct Encoding {
  double compression;
};
// Why `compression` is out of range for `container`, or empty.
std::string CompressionRange(Container container, double compression);

// Opens `path` ("-": a WAV stream on standard output) for `f` in `container`; `dataBytes` is the
// expected size of the samples (kUnknownLength when not known), which decides the WAV header's form.
// A regular file is written through a temporary one, anything else directly (output_path.h).
std::unique_ptr<AudioWriter> OpenOutput(const std::string& path, Container container,
                                        const wav::Format& f, uint64_t dataBytes, std::string* error);
std::unique_ptr<AudioWriter> OpenOutput(const std::string& path, Container container,
                                        const wav::Format& f, uint64_t dataBytes, const Encoding& encoding,
                                        std::string* error);

}  // namespace rawconv
