#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/rawconv/wav_io.h"
#include "tools/rawconv/wav_layout.h"

namespace wav {
namespace {

constexpr uint32_t kDs64Body = 28;  // RIFF size, data size, sample count (64 bits each), table length 0
constexpr uint32_t kUnknownSize = 0xFFFFFFFFu;
// Expected sizes are estimates of a few frames' accuracy; this much short of the limit they keep
// room for RF64 all the same.
constexpr uint64_t kSizeMargin = uint64_t(1) << 20;

uint32_t FmtBytes(const Format& f) { return f.extensible ? 40 : 16; }

// The header before the samples: "RIFF" or "RF64" and "WAVE", a ds64 chunk or its JUNK placeholder
// when `reserve`, "fmt ", and the data chunk's header. `dataBytes` is kUnknownLength for a stream,
// whose sizes then read 0xFFFFFFFF; `riffLimit` is the largest RIFF size a RIFF header may carry.
size_t Header(const Format& f, bool reserve, uint64_t dataBytes, uint64_t riffLimit, uint8_t* h) {
  const uint32_t fmtSize = FmtBytes(f);
  const bool streamed = dataBytes == rawconv::kUnknownLength;
  const uint64_t riffSize = 4 + (reserve ? 8 + kDs64Body : 0) + 8 + fmtSize + 8 + dataBytes + (dataBytes & 1);
  const bool rf64 = !streamed && riffSize > riffLimit;
  uint8_t* p = h;
  std::memcpy(p, rf64 ? "RF64" : "RIFF", 4);
  Put32(p + 4, streamed || rf64 ? kUnknownSize : uint32_t(riffSize));
  std::memcpy(p + 8, "WAVE", 4);
  p += 12;
  if (reserve) {
    std::memcpy(p, rf64 ? "ds64" : "JUNK", 4);
    Put32(p + 4, kDs64Body);
    std::memset(p + 8, 0, kDs64Body);
    if (rf64) {
      Put64(p + 8, riffSize);
      Put64(p + 16, dataBytes);
      Put64(p + 24, dataBytes / f.FrameBytes());
    }
    p += 8 + kDs64Body;
  }
  std::memcpy(p, "fmt ", 4), Put32(p + 4, fmtSize);
  uint8_t* b = p + 8;
  const uint16_t baseTag = f.isFloat ? kTagFloat : kTagPcm;
  Put16(b, f.extensible ? kTagExtensible : baseTag);
  Put16(b + 2, f.channels);
  Put32(b + 4, f.sampleRate);
  Put32(b + 8, f.sampleRate * f.FrameBytes());
  Put16(b + 12, uint16_t(f.FrameBytes()));
  Put16(b + 14, f.containerBits);
  if (f.extensible) {
    Put16(b + 16, 22);
    Put16(b + 18, f.validBits);
    Put32(b + 20, f.channelMask);
    Put16(b + 24, baseTag);
    std::memcpy(b + 26, kSubformatTail, sizeof kSubformatTail);
  }
  p = b + fmtSize;
  std::memcpy(p, "data", 4);
  Put32(p + 4, streamed || rf64 ? kUnknownSize : uint32_t(dataBytes));
  return size_t(p + 8 - h);
}

constexpr size_t kHeaderMax = 12 + 8 + kDs64Body + 8 + 40 + 8;

}  // namespace

Writer::~Writer() { Close(); }

void Writer::Close() {
  if (file_ && !toStdout_) std::fclose(file_);
  file_ = nullptr;
  temp_.Discard();
}

bool Writer::Open(const std::string& path, const Format& f, std::string* error, uint64_t dataBytes) {
  format_ = f;
  format_.extensible = f.extensible || !PlainHeaderSuffices(f);
  if (path == "-") {
    toStdout_ = true;
    file_ = stdout;
    struct stat st;
    streamed_ = ::fstat(STDOUT_FILENO, &st) != 0 || !S_ISREG(st.st_mode);
    if (!streamed_) start_ = int64_t(::ftello(file_));
  } else {
    if (!temp_.Create(path, error)) return false;
    file_ = ::fdopen(temp_.fd(), "wb");
    if (!file_) {
      *error = std::strerror(errno);
      ::close(temp_.fd());
      temp_.Discard();
      return false;
    }
  }
  // A buffer of our own: asked for a size without one, glibc keeps its own of a page, and every
  // block larger than that goes out in two system calls. Standard output, which outlives the
  // writer, is only asked.
  if (!toStdout_) buffer_.reset(new char[kStreamBuffer]);
  std::setvbuf(file_, buffer_.get(), _IOFBF, kStreamBuffer);
  const uint64_t plainBytes = 12 + 8 + FmtBytes(format_) + 8;
  reserve_ = !streamed_ && (dataBytes == rawconv::kUnknownLength || plainBytes + dataBytes + kSizeMargin > riffLimit_);
  // A file gets a placeholder of the header's length, completed by Commit; a stream its final header.
  uint8_t header[kHeaderMax] = {};
  const size_t n = Header(format_, reserve_, streamed_ ? rawconv::kUnknownLength : 0, riffLimit_, header);
  if (!streamed_) std::memset(header, 0, n);
  if (std::fwrite(header, 1, n, file_) != n) return *error = std::strerror(errno), false;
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
  if (dataBytes_ & 1) std::fputc(0, file_);
  bool ok = !failed_;
  if (ok && !streamed_) {
    uint8_t h[kHeaderMax];
    const size_t n = Header(format_, reserve_, dataBytes_, riffLimit_, h);
    if (!reserve_ && n - 8 + dataBytes_ + (dataBytes_ & 1) > riffLimit_) {
      Close();
      return *error = "the output grew past the size its header was laid out for", false;
    }
    ok = ::fseeko(file_, off_t(start_), SEEK_SET) == 0 && std::fwrite(h, 1, n, file_) == n;
  }
  ok = std::fflush(file_) == 0 && ok;
  if (!toStdout_) {
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
  }
  if (!ok) {
    *error = failed_ || errno == 0 ? "write error" : std::strerror(errno);
    Close();
    return false;
  }
  file_ = nullptr;
  return toStdout_ || temp_.Commit(error);
}

}  // namespace wav
