/*
 * Maps type names, extensions and paths to rows of one table of containers, and opens the reader
 * or writer that serves a file. An input is chosen by its first four bytes: RIFF and RF64 go to
 * the WAV reader, the rest to libsndfile, which also takes over codings the WAV reader leaves. An
 * output is chosen by the type asked for, else by its extension. The checks answer with one line
 * of text, where empty means no objection. OpenOutput does not repeat them, so CannotHold and
 * CompressionRange have to be asked first.
 */
#include "tools/rawconv/audio_file.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tools/rawconv/metadata.h"
#include "tools/rawconv/report.h"
#include "tools/rawconv/sndfile_io.h"
#include "tools/rawconv/wav_io.h"

namespace rawconv {
namespace {

// The lookups and the lists of known names all read these rows, so a new container needs a row as
// well as an enumerator.
struct ContainerInfo {
  Container container;
  const char* name;
  const char* type;          // the -t name
  // Unused slots are nullptr, which ByExtension and KnownExtensions step over; a fourth extension
  // needs a longer array.
  const char* extensions[3]; // as sox knows them
  bool holdsFloat;
  uint64_t limit;            // bytes of samples a file can hold (0: no limit that matters)
  bool lossy;
};

// AIFF's chunk sizes are 32 bits; the others' 64 (WAV by becoming RF64), or FLAC's frames as many
// as anyone records.
constexpr uint64_t kAiffLimit = 0xFFFFFFFFu - 64;

// The WAV row stays first because Info falls back to it. Row order is also the order in which the
// known types and extensions are listed to the user.
constexpr ContainerInfo kContainers[] = {
    {Container::kWav, "WAV", "wav", {"wav", "wave", "rf64"}, true, 0, false},
    {Container::kFlac, "FLAC", "flac", {"flac", nullptr, nullptr}, false, 0, false},
    {Container::kAiff, "AIFF", "aiff", {"aiff", "aif", nullptr}, false, kAiffLimit, false},
    {Container::kAifc, "AIFF-C", "aifc", {"aifc", nullptr, nullptr}, true, kAiffLimit, false},
    {Container::kCaf, "CAF", "caf", {"caf", nullptr, nullptr}, true, 0, false},
    {Container::kWave64, "Wave64", "w64", {"w64", nullptr, nullptr}, true, 0, false},
    {Container::kMp3, "MP3", "mp3", {"mp3", nullptr, nullptr}, true, 0, true},
    {Container::kVorbis, "Ogg Vorbis", "vorbis", {"ogg", "oga", nullptr}, true, 0, true},
    {Container::kOpus, "Ogg Opus", "opus", {"opus", nullptr, nullptr}, true, 0, true},
};

// The sample rates that the encoders take.
constexpr uint32_t kMp3Rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
// 48000 stands in both rate lists, so the advice "-r 48k" in RateRefusal suits either encoder.
constexpr uint32_t kOpusRates[] = {8000, 12000, 16000, 24000, 48000};

const ContainerInfo& Info(Container c) {
  for (const ContainerInfo& i : kContainers) {
    if (i.container == c) return i;
  }
  return kContainers[0];
}

std::string Lower(std::string s) {
  // tolower is undefined for a negative char, so bytes above 0x7F go through unsigned char first.
  for (char& ch : s) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", v);
  return text;
}

// The extension of a file name, lower case; empty when it has none.
std::string Extension(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  // In "take.1/mix" the dot at 4 lies before the slash at 6, so it belongs to the folder and the
  // file has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size() ||
      dot == (slash == std::string::npos ? 0 : slash + 1)) {
    return {};  // no dot in the last component, a trailing dot, or a hidden file's leading one
  }
  return Lower(path.substr(dot + 1));
}

// Expects `ext` in lower case. *c is written only on a match; ContainerOfPath relies on that to
// keep its preset WAV.
bool ByExtension(const std::string& ext, Container* c) {
  for (const ContainerInfo& i : kContainers) {
    for (const char* e : i.extensions) {
      if (e && ext == e) return *c = i.container, true;
    }
  }
  return false;
}

// Empty when the rate is in the list, else the whole refusal. Opus at 44100 gives "Ogg Opus holds
// the sample rates 8000 12000 16000 24000 48000 Hz, not 44100 (say -r 48k)".
template <size_t N>
std::string RateRefusal(const char* name, const uint32_t (&rates)[N], uint32_t rate) {
  for (uint32_t r : rates) {
    if (r == rate) return {};
  }
  std::string list;
  for (uint32_t r : rates) list += (list.empty() ? "" : " ") + std::to_string(r);
  return std::string(name) + " holds the sample rates " + list + " Hz, not " + std::to_string(rate) +
         " (say -r 48k)";
}

}  // namespace

const Metadata& AudioReader::metadata() const {
  // Readers without tags share this one empty object; being static, it outlives the reader that
  // handed out the reference. The body sits here because the header only forward-declares
  // Metadata.
  static const Metadata none;
  return none;
}

const char* ContainerName(Container c) { return Info(c).name; }

bool IsLossy(Container c) { return Info(c).lossy; }

// Type names are tried before extensions, so "ogg", which is no type name, still finds Vorbis. *c
// is left alone when neither matches.
bool ParseContainer(const std::string& type, Container* c) {
  const std::string t = Lower(type);
  for (const ContainerInfo& i : kContainers) {
    if (t == i.type) return *c = i.container, true;
  }
  return ByExtension(t, c);
}

// An unknown extension gives WAV here without complaint, whereas OutputContainer refuses it.
Container ContainerOfPath(const std::string& path) {
  Container c = Container::kWav;
  ByExtension(Extension(path), &c);
  return c;
}

std::string KnownTypes() {
  std::string list;
  for (const ContainerInfo& i : kContainers) list += (list.empty() ? "" : ", ") + std::string(i.type);
  return list;
}

std::string KnownExtensions() {
  std::string list;
  for (const ContainerInfo& i : kContainers) {
    for (const char* e : i.extensions) {
      if (e) list += (list.empty() ? "." : " .") + std::string(e);
    }
  }
  return list;
}

bool OutputContainer(const std::string& path, const std::string& type, Container* c, std::string* error) {
  // A given type settles the matter without a look at the path, so "-t flac" with "-" passes here
  // and is refused later by OpenOutput.
  if (!type.empty()) {
    if (ParseContainer(type, c)) return true;
    return *error = "unknown output type '" + type + "' (known: " + KnownTypes() + ")", false;
  }
  *c = Container::kWav;
  const std::string ext = Extension(path);
  if (path == "-" || ext.empty() || ByExtension(ext, c)) return true;
  return *error = "no writer for '." + ext + "' files (known: " + KnownExtensions() + "; or say -t TYPE: " +
                  KnownTypes() + ")",
         false;
}

std::unique_ptr<AudioReader> OpenInput(const std::string& path, std::string* error) {
  struct stat st;
  if (path != "-" && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return *error = "is a folder", nullptr;
  // A pipe carries WAV, and peeking at it would consume its first bytes.
  const bool regular = path != "-" && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  // A path that stat cannot find counts as WAV too, so the error for a missing file comes from the
  // WAV reader's Open.
  bool riff = !regular;
  if (regular) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return *error = std::strerror(errno), nullptr;
    char magic[4] = {};
    const size_t n = std::fread(magic, 1, 4, f);
    std::fclose(f);
    // A file shorter than four bytes is not taken for WAV and goes to libsndfile.
    riff = n == 4 && (std::memcmp(magic, "RIFF", 4) == 0 || std::memcmp(magic, "RF64", 4) == 0);
  }
  if (riff) {
    auto reader = std::make_unique<wav::Reader>();
    if (reader->Open(path, error)) return reader;
    // u-law, A-law, ADPCM and 64-bit float: libsndfile decodes them, from a file.
    if (!reader->foreignCoding()) return nullptr;
    // The stream's first bytes are already consumed, so there is no second try; the hint is
    // appended to the WAV reader's own message.
    if (!regular) return *error += " (libsndfile decodes it from a file, not from a stream)", nullptr;
  }
  auto reader = std::make_unique<SndReader>();
  if (!reader->Open(path, error)) return nullptr;
  return reader;
}

std::string CannotHold(Container container, const wav::Format& f, uint64_t dataBytes) {
  const ContainerInfo& info = Info(container);
  // After these exceptions, FLAC, AIFF and AIFF-C are left to refuse.
  if (f.wide && container != Container::kWav && container != Container::kCaf && container != Container::kWave64 &&
      !info.lossy) {
    return std::string(info.name) + " cannot hold 64-bit float samples (WAV, CAF and Wave64 can)";
  }
  // The tests below are for the other containers: WAV stores a speaker mask of its own and, as
  // RF64, can outgrow 4 GiB.
  if (container == Container::kWav) return {};
  const std::string name = info.name;
  if (f.isFloat && !info.holdsFloat) {
    return name + " cannot hold float samples" +
           (container == Container::kAiff ? " (AIFF-C can: -t aifc)" : "");
  }
  if (container == Container::kFlac && f.containerBits > 24) return "FLAC holds at most 24 bits per sample";
  if (container == Container::kMp3 && f.channels > 2) return "MP3 holds one or two channels (say -c 2)";
  if (container == Container::kMp3) {
    const std::string why = RateRefusal("MP3", kMp3Rates, f.sampleRate);
    if (!why.empty()) return why;
  }
  if (container == Container::kOpus) {
    const std::string why = RateRefusal("Ogg Opus", kOpusRates, f.sampleRate);
    if (!why.empty()) return why;
  }
  const uint32_t implied = ImpliedMask(container, f.channels);
  if (f.channelMask != implied) {
    return name + " files record no speaker mask: " + std::to_string(f.channels) + " channels are " +
           Hex(implied) + " (" + SpeakerNames(implied) + "), not " + Hex(f.channelMask) +
           " (say -m " + Hex(implied) + ", or write WAV)";
  }
  // kUnknownLength is the largest 64-bit value and would exceed the limit, so it is excluded by
  // name. AIFF's limit comes to 4294967231 bytes; one more is refused.
  if (info.limit && dataBytes != AudioReader::kUnknownLength && dataBytes > info.limit) {
    return "the output (" + std::to_string(dataBytes) + " bytes of samples) would not fit the 4 GiB an " +
           name + " file holds";
  }
  return {};
}

std::string CompressionRange(Container container, double c) {
  // NaN must leave here: both comparisons below are false for it, so it would be refused as out of
  // range.
  if (std::isnan(c)) return {};
  struct Range {
    Container container;
    double lo, hi;
    const char* what;
  } ranges[] = {
      {Container::kMp3, 32, 320, "an MP3 bit rate in kbit/s, 32 to 320"},
      {Container::kVorbis, -1, 10, "a Vorbis quality, -1 to 10"},
      {Container::kOpus, 6, 256, "an Opus bit rate in kbit/s, 6 to 256"},
      {Container::kFlac, 0, 8, "a FLAC compression level, 0 to 8"},
  };
  // Both ends are allowed: MP3 takes 320 and refuses 321. A container with no row, such as WAV,
  // falls out of the loop and refuses whatever number was given.
  for (const Range& r : ranges) {
    if (r.container != container) continue;
    if (c >= r.lo && c <= r.hi) return {};
    char text[32];
    std::snprintf(text, sizeof text, "%g", c);
    return std::string("bad value for --compression: ") + text + " (" + r.what + ")";
  }
  return std::string("--compression: ") + Info(container).name + " output has no compression to choose";
}

std::unique_ptr<AudioWriter> OpenOutput(const std::string& path, Container container,
                                        const wav::Format& f, uint64_t dataBytes, std::string* error) {
  return OpenOutput(path, container, f, dataBytes, Encoding{NAN}, error);
}

std::unique_ptr<AudioWriter> OpenOutput(const std::string& path, Container container, const wav::Format& f,
                                        uint64_t dataBytes, const Encoding& encoding, std::string* error) {
  if (container == Container::kWav) {
    auto writer = std::make_unique<wav::Writer>();
    if (!writer->Open(path, f, error, dataBytes)) return nullptr;
    return writer;
  }
  // WAV has already returned above, so this refuses "-" only for the containers that libsndfile
  // writes.
  if (path == "-") return *error = "standard output carries WAV only", nullptr;
  auto writer = std::make_unique<SndWriter>();
  if (!writer->Open(path, container, f, encoding.compression, error)) return nullptr;
  return writer;
}

}  // namespace rawconv
