#include "tools/rawconv/wav_io.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace wav {
namespace {

// The subformat identifiers of WAVE_FORMAT_EXTENSIBLE share everything but their first two bytes.
constexpr uint8_t kSubformatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void Put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void Put32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i)); }

std::string Errno() { return std::strerror(errno); }

// Whole-file conversions move tens of megabytes: fewer, larger system calls than stdio's default.
constexpr size_t kStreamBuffer = size_t(1) << 20;

// Reads the "fmt " chunk body into `f`; an empty result means it is acceptable.
std::string ParseFmt(const uint8_t* b, uint32_t size, Format* f) {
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
    if (f->containerBits != 32) return "float samples of " + std::to_string(f->containerBits) + " bits";
    f->isFloat = true;
  } else if (tag != kTagPcm) {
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
  if (file_) std::fclose(file_);
}

bool Reader::Open(const std::string& path, std::string* error) {
  file_ = std::fopen(path.c_str(), "rb");
  if (!file_) return *error = Errno(), false;
  std::setvbuf(file_, nullptr, _IOFBF, kStreamBuffer);
  uint8_t head[12];
  if (std::fread(head, 1, 12, file_) != 12 || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "WAVE", 4) != 0) {
    return *error = "not a RIFF/WAVE file", false;
  }
  bool haveFmt = false;
  for (;;) {
    uint8_t chunk[8];
    if (std::fread(chunk, 1, 8, file_) != 8) {
      return *error = haveFmt ? "no data chunk" : "no format chunk", false;
    }
    uint32_t size = Le32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size > 1024) return *error = "format chunk too long", false;
      uint8_t body[1024];
      if (std::fread(body, 1, size, file_) != size) return *error = "truncated format chunk", false;
      std::string why = ParseFmt(body, size, &format_);
      if (!why.empty()) return *error = "unsupported: " + why, false;
      haveFmt = true;
      if (size & 1) std::fgetc(file_);
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFmt) return *error = "data chunk before the format chunk", false;
      // A size of 0 or 0xFFFFFFFF comes from writers that streamed: the data runs to the end.
      uint64_t bytes = size;
      if (size == 0 || size == 0xFFFFFFFFu) {
        long here = std::ftell(file_);
        std::fseek(file_, 0, SEEK_END);
        bytes = uint64_t(std::ftell(file_) - here);
        std::fseek(file_, here, SEEK_SET);
      }
      frames_ = left_ = bytes / format_.FrameBytes();
      return true;
    } else if (std::fseek(file_, long(size) + (size & 1), SEEK_CUR) != 0) {
      return *error = "truncated chunk", false;
    }
  }
}

uint32_t Reader::Read(void* out, uint32_t frames) {
  if (!file_ || left_ == 0) return 0;
  if (frames > left_) frames = uint32_t(left_);
  size_t got = std::fread(out, format_.FrameBytes(), frames, file_);
  if (got < frames) {
    failed_ = std::ferror(file_) != 0;
    left_ = 0;  // a data chunk cut short ends the stream at the last whole frame
  } else {
    left_ -= got;
  }
  return uint32_t(got);
}

Writer::~Writer() { Discard(); }

void Writer::Discard() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

bool Writer::Open(const std::string& path, const Format& f, std::string* error) {
  path_ = path;
  format_ = f;
  format_.extensible = f.extensible || !PlainHeaderSuffices(f);
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string pattern = dir + "." + name + ".XXXXXX";
  int fd = ::mkstemp(&pattern[0]);
  if (fd < 0) return *error = Errno(), false;
  temp_ = pattern;
  const mode_t mask = ::umask(0);  // mkstemp makes the file private; give it the usual mode
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  file_ = ::fdopen(fd, "wb");
  if (!file_) {
    ::close(fd);
    Discard();
    return *error = Errno(), false;
  }
  std::setvbuf(file_, nullptr, _IOFBF, kStreamBuffer);
  uint8_t header[68] = {};  // sized for the extensible form; the plain one uses 44 bytes
  const size_t headerBytes = format_.extensible ? 68 : 44;
  if (std::fwrite(header, 1, headerBytes, file_) != headerBytes) return *error = Errno(), false;
  return true;
}

bool Writer::Write(const void* data, uint32_t frames) {
  if (!file_ || failed_) return false;
  size_t bytes = size_t(frames) * format_.FrameBytes();
  if (bytes && std::fwrite(data, 1, bytes, file_) != bytes) failed_ = true;
  dataBytes_ += bytes;
  return !failed_;
}

bool Writer::Commit(std::string* error) {
  if (!file_) return *error = "not open", false;
  const bool ext = format_.extensible;
  const uint32_t fmtSize = ext ? 40 : 16;
  const uint64_t riffSize = 4 + 8 + fmtSize + 8 + dataBytes_ + (dataBytes_ & 1);
  if (riffSize > 0xFFFFFFFFu) {
    Discard();
    return *error = "output larger than 4 GiB, which WAV cannot hold", false;
  }
  if (dataBytes_ & 1) std::fputc(0, file_);
  uint8_t h[68] = {};
  uint8_t* p = h;
  std::memcpy(p, "RIFF", 4), Put32(p + 4, uint32_t(riffSize)), std::memcpy(p + 8, "WAVE", 4);
  p += 12;
  std::memcpy(p, "fmt ", 4), Put32(p + 4, fmtSize);
  uint8_t* b = p + 8;
  const uint16_t baseTag = format_.isFloat ? kTagFloat : kTagPcm;
  Put16(b, ext ? kTagExtensible : baseTag);
  Put16(b + 2, format_.channels);
  Put32(b + 4, format_.sampleRate);
  Put32(b + 8, format_.sampleRate * format_.FrameBytes());
  Put16(b + 12, uint16_t(format_.FrameBytes()));
  Put16(b + 14, format_.containerBits);
  if (ext) {
    Put16(b + 16, 22);
    Put16(b + 18, format_.validBits);
    Put32(b + 20, format_.channelMask);
    Put16(b + 24, baseTag);
    std::memcpy(b + 26, kSubformatTail, sizeof kSubformatTail);
  }
  p = b + fmtSize;
  std::memcpy(p, "data", 4), Put32(p + 4, uint32_t(dataBytes_));
  p += 8;
  const bool ok = !failed_ && std::fseek(file_, 0, SEEK_SET) == 0 &&
                  std::fwrite(h, 1, size_t(p - h), file_) == size_t(p - h) && std::fflush(file_) == 0;
  const int closed = std::fclose(file_);
  file_ = nullptr;
  if (!ok || closed != 0 || std::rename(temp_.c_str(), path_.c_str()) != 0) {
    *error = Errno();
    Discard();
    return false;
  }
  temp_.clear();
  return true;
}

}  // namespace wav
