#include "tools/rawconv/wav_io.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "tools/rawconv/wav_layout.h"

namespace wav {
namespace {

std::string Errno() { return std::strerror(errno); }

// Tags and markers above this size are not believed (a damaged size field).
constexpr uint32_t kMetadataMax = 1u << 20;
constexpr uint64_t kWrap = uint64_t(1) << 32;

// Reads the "fmt " chunk body into `f`; an empty result means it is acceptable. *foreign tells a
// coding that libsndfile may take.
std::string ParseFmt(const uint8_t* b, uint32_t size, Format* f, bool* foreign) {
  if (size < 16) return "format chunk too short";
  uint16_t tag = Le16(b);
  f->channels = Le16(b + 2);
  f->sampleRate = Le32(b + 4);
  uint16_t blockAlign = Le16(b + 12);
  f->containerBits = Le16(b + 14);
  f->validBits = f->containerBits;
  if (tag == kTagExtensible) {
    if (size < 40 || Le16(b + 16) < 22) return "extensible format chunk too short";
    f->extensible = true;
    f->validBits = Le16(b + 18);
    f->channelMask = Le32(b + 20);
    if (std::memcmp(b + 26, kSubformatTail, sizeof kSubformatTail) != 0) return "unknown subformat";
    tag = Le16(b + 24);
  }
  if (tag == kTagFloat) {
    *foreign = f->containerBits == 64;
    if (f->containerBits != 32) return "float samples of " + std::to_string(f->containerBits) + " bits";
    f->isFloat = true;
  } else if (tag != kTagPcm) {
    *foreign = true;
    return "compressed or unknown sample format " + std::to_string(tag);
  }
  if (f->channels < 1) return "no channels";
  if (f->sampleRate == 0) return "sample rate 0";
  const uint16_t c = f->containerBits;
  if (c != 8 && c != 16 && c != 24 && c != 32) return std::to_string(c) + "-bit samples";
  if (f->validBits == 0 || f->validBits > c) f->validBits = c;
  if (f->validBits != 20 || c != 24) f->validBits = c;  // other padding: left-justified samples
  if (blockAlign != f->FrameBytes()) return "block size does not match the sample format";
  return {};
}

}  // namespace

bool PlainHeaderSuffices(const Format& f) {
  if (f.validBits != f.containerBits) return false;
  if (f.channels > 2) return false;
  return f.channelMask == 0 || f.channelMask == (f.channels == 1 ? 0x4u : 0x3u);
}

Reader::~Reader() {
  if (file_ && ownsFile_) std::fclose(file_);
}

bool Reader::Open(const std::string& path, std::string* error) {
  if (path == "-") {
    file_ = stdin;
  } else {
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) return *error = Errno(), false;
    ownsFile_ = true;
  }
  struct stat st;
  seekable_ = ::fstat(fileno(file_), &st) == 0 && S_ISREG(st.st_mode);
  // Blocks are read whole into the caller's memory: a stream buffer would add a copy of every
  // byte, and stdio's own of a page would split each block's read in two.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  return ReadHeader(error);
}

// Skips a chunk body: by seeking in a file, by reading through it in a stream.
bool Reader::Skip(uint64_t bytes) {
  if (seekable_) return ::fseeko(file_, off_t(bytes), SEEK_CUR) == 0;
  uint8_t scratch[4096];
  while (bytes > 0) {
    const size_t n = bytes < sizeof scratch ? size_t(bytes) : sizeof scratch;
    if (std::fread(scratch, 1, n, file_) != n) return false;
    bytes -= n;
  }
  return true;
}

bool Reader::ReadHeader(std::string* error) {
  uint8_t head[12];
  if (std::fread(head, 1, 12, file_) != 12 ||
      (std::memcmp(head, "RIFF", 4) != 0 && std::memcmp(head, "RF64", 4) != 0) ||
      std::memcmp(head + 8, "WAVE", 4) != 0) {
    return *error = "not a RIFF/WAVE file", false;
  }
  bool haveFmt = false, haveDs64 = false;
  uint64_t ds64Data = 0;
  for (;;) {
    uint8_t chunk[8];
    if (std::fread(chunk, 1, 8, file_) != 8) {
      return *error = haveFmt ? "no data chunk" : "no format chunk", false;
    }
    const uint32_t size = Le32(chunk + 4);
    if (std::memcmp(chunk, "ds64", 4) == 0) {
      // The 64-bit sizes of RF64 (and of a RIFF file whose 32-bit sizes read 0xFFFFFFFF).
      uint8_t body[28];
      if (size < 28 || std::fread(body, 1, 28, file_) != 28 || !Skip(size - 28 + (size & 1))) {
        return *error = "truncated ds64 chunk", false;
      }
      haveDs64 = true;
      ds64Data = Le64(body + 8);
    } else if (std::memcmp(chunk, "LIST", 4) == 0 || std::memcmp(chunk, "cue ", 4) == 0) {
      if (!TakeChunk(chunk, size)) return *error = "truncated chunk", false;
    } else if (std::memcmp(chunk, "fmt ", 4) == 0) {
      // A second format chunk would describe the same samples twice, perhaps differently.
      if (haveFmt) return *error = "two format chunks: the file describes its samples twice", false;
      if (size > 1024) return *error = "format chunk too long", false;
      uint8_t body[1024];
      if (std::fread(body, 1, size, file_) != size) return *error = "truncated format chunk", false;
      std::string why = ParseFmt(body, size, &format_, &foreign_);
      if (!why.empty()) return *error = "unsupported: " + why, false;
      haveFmt = true;
      if ((size & 1) && !Skip(1)) return *error = "truncated format chunk", false;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFmt) return *error = "data chunk before the format chunk", false;
      const bool rf64Head = std::memcmp(head, "RF64", 4) == 0;
      if (rf64Head && !haveDs64) return *error = "RF64 file without a ds64 chunk", false;
      // Where a ds64 chunk gives the size, the 32-bit field reads 0xFFFFFFFF. Otherwise a size of 0
      // or 0xFFFFFFFF comes from a writer that streamed: the data runs to the end.
      rf64_ = haveDs64 && size == 0xFFFFFFFFu;
      const bool toEnd = !rf64_ && (size == 0 || size == 0xFFFFFFFFu);
      const uint64_t declared = rf64_ ? ds64Data : size;
      uint64_t held = kUnknownLength;  // bytes the file holds after the chunk header
      struct stat st;
      const off_t here = ::ftello(file_);
      if (seekable_ && here >= 0 && ::fstat(fileno(file_), &st) == 0) held = uint64_t(st.st_size - here);
      uint64_t bytes = toEnd ? held : held < declared ? held : declared;
      // A writer that knew nothing of RF64 wrapped the size of data past 4 GiB: the data runs on
      // to the end of the file, where no chunk follows the declared size.
      if (!rf64_ && !toEnd && held != kUnknownLength && held >= kWrap && held > declared &&
          !ChunkAt(uint64_t(here) + declared + (declared & 1))) {
        bytes = declared + (held - declared) / kWrap * kWrap;
        warning_ = "the data chunk's size field reads " + std::to_string(declared) + " bytes, but its data runs to " +
                   std::to_string(bytes) + " bytes (a size wrapped at 4 GiB): read them all";
      }
      const uint32_t frameBytes = format_.FrameBytes();
      left_ = bytes == kUnknownLength ? kUnknownLength : bytes / frameBytes;
      // A stream's length shows only at its end, and streaming writers put a guess in the size
      // field (sox: about 2 GiB): it ends at its end or at the declared size, with no warning.
      frames_ = seekable_ ? left_ : kUnknownLength;
      promised_ = seekable_ && !toEnd && warning_.empty() ? declared / frameBytes : 0;
      if (seekable_ && here >= 0) ScanTrailer(uint64_t(here), bytes);
      for (const std::vector<uint8_t>& list : lists_) rawconv::wavmeta::ParseList(list.data(), list.size(), &meta_);
      lists_.clear();
      return true;
    } else if (!Skip(uint64_t(size) + (size & 1))) {
      return *error = "truncated chunk", false;
    }
  }
}

rawconv::Metadata Reader::MetadataOf(const std::string& path) {
  Reader r;
  r.file_ = std::fopen(path.c_str(), "rb");
  if (!r.file_) return {};
  r.ownsFile_ = r.seekable_ = true;
  r.ScanTrailer(12, 0);  // every chunk after the RIFF header
  for (const std::vector<uint8_t>& list : r.lists_) rawconv::wavmeta::ParseList(list.data(), list.size(), &r.meta_);
  return r.meta_;
}

bool Reader::TakeChunk(const uint8_t* id, uint32_t size) {
  if (size > kMetadataMax) return Skip(uint64_t(size) + (size & 1));
  std::vector<uint8_t> body(size);
  if (size && std::fread(body.data(), 1, size, file_) != size) return false;
  if ((size & 1) && !Skip(1)) return false;
  if (std::memcmp(id, "cue ", 4) == 0) {
    rawconv::wavmeta::ParseCue(body.data(), body.size(), &meta_);
  } else {
    lists_.push_back(std::move(body));
  }
  return true;
}

bool Reader::ChunkAt(uint64_t at) {
  struct stat st;
  if (::fstat(fileno(file_), &st) != 0) return false;
  if (at == uint64_t(st.st_size)) return true;
  const off_t here = ::ftello(file_);
  uint8_t h[8];
  const bool read = ::fseeko(file_, off_t(at), SEEK_SET) == 0 && std::fread(h, 1, 8, file_) == 8;
  ::fseeko(file_, here, SEEK_SET);
  if (!read) return false;
  for (int i = 0; i < 4; ++i) {
    if (h[i] < 0x20 || h[i] > 0x7E) return false;
  }
  return at + 8 + Le32(h + 4) <= uint64_t(st.st_size);
}

void Reader::ScanTrailer(uint64_t dataStart, uint64_t dataBytes) {
  const off_t here = ::ftello(file_);
  uint64_t at = dataStart + dataBytes + (dataBytes & 1);
  uint8_t chunk[8];
  while (::fseeko(file_, off_t(at), SEEK_SET) == 0 && std::fread(chunk, 1, 8, file_) == 8) {
    const uint32_t size = Le32(chunk + 4);
    if ((std::memcmp(chunk, "LIST", 4) == 0 || std::memcmp(chunk, "cue ", 4) == 0) && !TakeChunk(chunk, size)) break;
    at += 8 + uint64_t(size) + (size & 1);
  }
  std::clearerr(file_);
  ::fseeko(file_, here, SEEK_SET);
}

uint32_t Reader::Read(void* out, uint32_t frames) {
  if (!file_ || left_ == 0) return 0;
  if (left_ != kUnknownLength && frames > left_) frames = uint32_t(left_);
  const size_t got = std::fread(out, format_.FrameBytes(), frames, file_);
  if (got < frames) {
    failed_ = std::ferror(file_) != 0;
    if (failed_) error_ = errno ? std::strerror(errno) : "read error";
    left_ = 0;  // a data chunk cut short ends the stream at the last whole frame
  } else if (left_ != kUnknownLength) {
    left_ -= got;
  }
  return uint32_t(got);
}

}  // namespace wav
