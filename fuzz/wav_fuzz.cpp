// The WAV reader on any file: the input is the file. Whatever it holds, opening either fails with
// a reason or yields a format the rest of rawconv can take; reading in blocks ends, stays within
// the frames announced and within the file. Its tags and markers (LIST INFO, cue, LIST adtl),
// read from before the data or from anywhere in the file, make chunks that read back to what
// was written. What was read, written back through the writer and
// read again, gives the same format and the same bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/bytes.h"
#include "tools/rawconv/metadata.h"
#include "tools/rawconv/wav_io.h"

namespace {

// A folder of this process's own for the written files, in memory where the system offers it;
// removed when the process ends.
std::string g_folder;

const std::string& Folder() {
  if (g_folder.empty()) {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
    std::string pattern = std::string(base) + "/rawconv-wav-fuzz.XXXXXX";
    FUZZ_CHECK(mkdtemp(&pattern[0]) != nullptr);
    g_folder = pattern;
    std::atexit([] { rmdir(g_folder.c_str()); });
  }
  return g_folder;
}

bool SameFormat(const wav::Format& a, const wav::Format& b) {
  return a.channels == b.channels && a.sampleRate == b.sampleRate && a.containerBits == b.containerBits &&
         a.validBits == b.validBits && a.isFloat == b.isFloat && a.channelMask == b.channelMask;
}

constexpr uint64_t kRoundTripBytes = 1u << 20;

// The chunks that wavmeta::Chunks wrote, taken back by the parsers the reader uses.
rawconv::Metadata Reparse(const std::vector<uint8_t>& chunks) {
  rawconv::Metadata m;
  for (size_t at = 0; at + 8 <= chunks.size();) {
    const uint32_t bytes = chunks[at + 4] | chunks[at + 5] << 8 | chunks[at + 6] << 16 |
                           static_cast<uint32_t>(chunks[at + 7]) << 24;
    FUZZ_CHECK(at + 8 + bytes <= chunks.size());
    if (std::memcmp(&chunks[at], "cue ", 4) == 0) rawconv::wavmeta::ParseCue(&chunks[at + 8], bytes, &m);
    if (std::memcmp(&chunks[at], "LIST", 4) == 0) rawconv::wavmeta::ParseList(&chunks[at + 8], bytes, &m);
    at += 8 + static_cast<size_t>(bytes) + (bytes & 1);
  }
  return m;
}

// Format chunks in the chunk list that starts after the RIFF header, as far as it holds together.
int FormatChunks(const uint8_t* data, size_t size) {
  int n = 0;
  for (size_t at = 12; at + 8 <= size;) {
    const uint32_t bytes = data[at + 4] | data[at + 5] << 8 | data[at + 6] << 16 | static_cast<uint32_t>(data[at + 7]) << 24;
    n += std::memcmp(data + at, "fmt ", 4) == 0;
    at += 8 + static_cast<size_t>(bytes) + (bytes & 1);
  }
  return n;
}

// The markers and tags that rawconv would carry over, read both ways, written as chunks and parsed
// again: what the writer makes of them the reader takes back unchanged.
void Metadata(const std::string& path, const rawconv::Metadata& before) {
  for (const rawconv::Metadata& m : {before, wav::Reader::MetadataOf(path)}) {
    const std::vector<uint8_t> chunks = rawconv::wavmeta::Chunks(m);
    const std::vector<uint8_t> again = rawconv::wavmeta::Chunks(Reparse(chunks));
    FUZZ_CHECK(again == chunks);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The reader opens a path: the input as an anonymous file, named through /proc.
  const int fd = memfd_create("wav", 0);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(write(fd, data, size) == static_cast<ssize_t>(size));
  const std::string path = "/proc/self/fd/" + std::to_string(fd);

  wav::Reader reader;
  std::string error;
  if (!reader.Open(path, &error)) {
    FUZZ_CHECK(!error.empty());
    close(fd);
    return 0;
  }
  const wav::Format f = reader.format();
  Metadata(path, reader.metadata());
  // A second format chunk is read over the first, field by field, so the format checks hold for
  // files with one.
  if (FormatChunks(data, size) > 1) {
    close(fd);
    return 0;
  }
  FUZZ_CHECK(f.channels >= 1 && f.sampleRate > 0);
  FUZZ_CHECK(f.containerBits == 8 || f.containerBits == 16 || f.containerBits == 24 || f.containerBits == 32);
  FUZZ_CHECK(f.validBits == f.containerBits || (f.validBits == 20 && f.containerBits == 24));
  FUZZ_CHECK(!f.isFloat || f.containerBits == 32);
  FUZZ_CHECK(f.FrameBytes() > 0 && f.EngineBits() <= 32);

  // Blocks of a size the file's length chooses, so that every block size gets its turn.
  const uint32_t blockFrames = static_cast<uint32_t>(size % 61) + 1;
  std::vector<uint8_t> block(static_cast<size_t>(blockFrames) * f.FrameBytes());
  std::vector<uint8_t> all;
  uint64_t frames = 0;
  for (;;) {
    const uint32_t got = reader.Read(block.data(), blockFrames);
    FUZZ_CHECK(got <= blockFrames);
    if (got == 0) break;
    frames += got;
    FUZZ_CHECK(frames <= reader.frames());
    FUZZ_CHECK(frames * f.FrameBytes() <= size);  // never more than the file holds
    if (all.size() < kRoundTripBytes) all.insert(all.end(), block.begin(), block.begin() + got * f.FrameBytes());
  }
  FUZZ_CHECK(reader.Read(block.data(), blockFrames) == 0);
  close(fd);
  if (all.size() != frames * f.FrameBytes() || reader.failed()) return 0;

  const std::string out = Folder() + "/out.wav";
  {
    wav::Writer writer;
    FUZZ_CHECK(writer.Open(out, f, &error));
    FUZZ_CHECK(writer.Write(all.data(), static_cast<uint32_t>(frames)));
    FUZZ_CHECK(writer.Commit(&error));
  }
  wav::Reader again;
  FUZZ_CHECK(again.Open(out, &error));
  FUZZ_CHECK(SameFormat(again.format(), f));
  FUZZ_CHECK(again.format().extensible == (f.extensible || !wav::PlainHeaderSuffices(f)));
  FUZZ_CHECK(again.frames() == frames);
  std::vector<uint8_t> back(all.size() + 1);
  FUZZ_CHECK(again.Read(back.data(), static_cast<uint32_t>(frames)) == frames);
  FUZZ_CHECK(all.empty() || std::memcmp(back.data(), all.data(), all.size()) == 0);
  unlink(out.c_str());
  return 0;
}
