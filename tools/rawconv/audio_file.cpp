/*
 * Picks the reader or writer for an audio file and says what each container can hold. Input is
 * chosen by content: standard input, pipes and files that begin with RIFF or RF64 go to the WAV
 * reader, other files to SndReader. Output is chosen by the Container passed in, which the caller
 * can get from a type name or a path's extension. OpenOutput does not call CannotHold, so asking
 * it first is left to the caller.
 */
#include "tools/rawconv/audio_file.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/rawconv/report.h"
#include "tools/rawconv/sndfile_io.h"
#include "tools/rawconv/wav_io.h"

namespace rawconv {
namespace {

struct ContainerInfo {
  Container container;
  const char* name;
  const char* type;          // the -t name
  const char* extensions[3]; // as sox knows them
  bool holdsFloat;
  uint64_t limit;            // bytes of samples a file can hold (0: no limit that matters)
};

// AIFF's chunk sizes are 32 bits; the others' 64 (WAV by becoming RF64), or FLAC's frames as many
// as anyone records.
constexpr uint64_t kAiffLimit = 0xFFFFFFFFu - 64;

// WAV must stay the first row, since Info falls back to it for a container not listed. Unused
// extension places are null and are skipped in the search.
constexpr ContainerInfo kContainers[] = {
    {Container::kWav, "WAV", "wav", {"wav", "wave", "rf64"}, true, 0},
    {Container::kFlac, "FLAC", "flac", {"flac", nullptr, nullptr}, false, 0},
    {Container::kAiff, "AIFF", "aiff", {"aiff", "aif", nullptr}, false, kAiffLimit},
    {Container::kAifc, "AIFF-C", "aifc", {"aifc", nullptr, nullptr}, true, kAiffLimit},
    {Container::kCaf, "CAF", "caf", {"caf", nullptr, nullptr}, true, 0},
    {Container::kWave64, "Wave64", "w64", {"w64", nullptr, nullptr}, true, 0},
};

const ContainerInfo& Info(Container c) {
  for (const ContainerInfo& i : kContainers) {
    if (i.container == c) return i;
  }
  return kContainers[0];
}

std::string Lower(std::string s) {
  for (char& ch : s) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", v);
  return text;
}

}  // namespace

const char* ContainerName(Container c) { return Info(c).name; }

// Matches the type name only, in either case: "FLAC" is found, but "aif" is not, though it is a
// known extension. When nothing matches, *c is left as it was.
bool ParseContainer(const std::string& type, Container* c) {
  for (const ContainerInfo& i : kContainers) {
    if (Lower(type) == i.type) return *c = i.container, true;
  }
  return false;
}

// A slash after the last dot means the dot belongs to a directory, so "out.d/take" has no
// extension and becomes WAV, as does an unknown extension; "take.AIF" gives AIFF.
Container ContainerOfPath(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return Container::kWav;
  const std::string ext = Lower(path.substr(dot + 1));
  for (const ContainerInfo& i : kContainers) {
    for (const char* e : i.extensions) {
      if (e && ext == e) return i.container;
    }
  }
  return Container::kWav;
}

std::unique_ptr<AudioReader> OpenInput(const std::string& path, std::string* error) {
  // A pipe carries WAV, and peeking at it would consume its first bytes.
  struct stat st;
  // A path that stat cannot find leaves this false, so the fopen below fails and supplies the
  // error text.
  bool riff = path == "-" || (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode));
  if (!riff) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return *error = std::strerror(errno), nullptr;
    char magic[4] = {};
    const size_t n = std::fread(magic, 1, 4, f);
    std::fclose(f);
    riff = n == 4 && (std::memcmp(magic, "RIFF", 4) == 0 || std::memcmp(magic, "RF64", 4) == 0);
  }
  if (riff) {
    auto reader = std::make_unique<wav::Reader>();
    if (!reader->Open(path, error)) return nullptr;
    return reader;
  }
  auto reader = std::make_unique<SndReader>();
  if (!reader->Open(path, error)) return nullptr;
  return reader;
}

// Returns the reason for a refusal, or an empty string when the format fits.
std::string CannotHold(Container container, const wav::Format& f, uint64_t dataBytes) {
  if (container == Container::kWav) return {};
  const ContainerInfo& info = Info(container);
  const std::string name = info.name;
  if (f.isFloat && !info.holdsFloat) {
    return name + " cannot hold float samples" +
           (container == Container::kAiff ? " (AIFF-C can: -t aifc)" : "");
  }
  if (container == Container::kFlac && f.containerBits > 24) return "FLAC holds at most 24 bits per sample";
  const uint32_t implied = ImpliedMask(container, f.channels);
  // The file cannot carry the mask, so only the one implied by the channel count would survive; a
  // different one is refused rather than lost.
  if (f.channelMask != implied) {
    return name + " files record no speaker mask: " + std::to_string(f.channels) + " channels are " +
           Hex(implied) + " (" + SpeakerNames(implied) + "), not " + Hex(f.channelMask) +
           " (say -m " + Hex(implied) + ", or write WAV)";
  }
  // An unknown length passes unchecked. For AIFF and AIFF-C the limit is 4294967295 - 64, so
  // 4294967231 bytes are accepted and one more is refused.
  if (info.limit && dataBytes != AudioReader::kUnknownLength && dataBytes > info.limit) {
    return "the output (" + std::to_string(dataBytes) + " bytes of samples) would not fit the 4 GiB an " +
           name + " file holds";
  }
  return {};
}

std::unique_ptr<AudioWriter> OpenOutput(const std::string& path, Container container,
                                        const wav::Format& f, uint64_t dataBytes, std::string* error) {
  if (container == Container::kWav) {
    auto writer = std::make_unique<wav::Writer>();
    if (!writer->Open(path, f, error, dataBytes)) return nullptr;
    return writer;
  }
  if (path == "-") return *error = "standard output carries WAV only", nullptr;
  auto writer = std::make_unique<SndWriter>();
  if (!writer->Open(path, container, f, error)) return nullptr;
  return writer;
}

}  // namespace rawconv
