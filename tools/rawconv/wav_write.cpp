#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/rawconv/output_path.h"
#include "tools/rawconv/wav_io.h"
#include "tools/rawconv/wav_layout.h"

namespace wav {
namespace {

constexpr uint32_t kDs64Body = 28;  // RIFF size, data size, sample count (64 bits each), table length 0
constexpr uint32_t kUnknownSize = 0xFFFFFFFFu;
// Expected sizes are estimates of a few frames' accuracy; this much short of the limit they keep
// room for RF64 all the same.
constexpr uint64_t kSizeMargin = uint64_t(1) << 20;

// The format chunk's body: 16 bytes for PCM, 18 (a cbSize of 0) for float, as the format's
// definition has it for every tag but PCM, 40 for the extensible form.
uint32_t FmtBytes(const Format& f) { return f.extensible ? 40 : f.isFloat ? 18 : 16; }
// Float samples also get a fact chunk (their frame count), which readers expect for any tag but PCM.
uint32_t FactBytes(const Format& f) { return f.isFloat ? 12 : 0; }

// The header before the samples: "RIFF" or "RF64" and "WAVE", a ds64 chunk or its JUNK placeholder
// when `reserve`, "fmt ", "fact" for float, and the data chunk's header. `dataBytes` is
// kUnknownLength for a stream, whose sizes then read 0xFFFFFFFF; `tailBytes` follow the data (tags
// and markers); `riffLimit` is the largest RIFF size a RIFF header may carry.
size_t Header(const Format& f, bool reserve, uint64_t dataBytes, uint64_t tailBytes, uint64_t riffLimit, uint8_t* h) {
  const uint32_t fmtSize = FmtBytes(f);
  const bool streamed = dataBytes == rawconv::kUnknownLength;
  const uint64_t riffSize = 4 + (reserve ? 8 + kDs64Body : 0) + 8 + fmtSize + FactBytes(f) + 8 + dataBytes +
                            (dataBytes & 1) + tailBytes;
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
  } else if (f.isFloat) {
    Put16(b + 16, 0);
  }
  p = b + fmtSize;
  if (f.isFloat) {
    const uint64_t frames = streamed ? 0 : dataBytes / f.FrameBytes();
    std::memcpy(p, "fact", 4), Put32(p + 4, 4);
    Put32(p + 8, streamed || rf64 || frames > 0xFFFFFFFFu ? kUnknownSize : uint32_t(frames));
    p += 12;
  }
  std::memcpy(p, "data", 4);
  Put32(p + 4, streamed || rf64 ? kUnknownSize : uint32_t(dataBytes));
  return size_t(p + 8 - h);
}

constexpr size_t kHeaderMax = 12 + 8 + kDs64Body + 8 + 40 + 12 + 8;

}  // namespace

Writer::~Writer() { Close(); }

void Writer::Close() {
  if (file_ && !toStdout_) std::fclose(file_);
  file_ = nullptr;
  temp_.Discard();
}

bool Writer::Fail() {
  if (!errno_) errno_ = errno;
  failed_ = true;
  return false;
}

std::string Writer::WriteError() const { return errno_ ? std::strerror(errno_) : "write error"; }

bool Writer::Open(const std::string& path, const Format& f, std::string* error, uint64_t dataBytes) {
  format_ = f;
  format_.extensible = f.extensible || !PlainHeaderSuffices(f);
  if (f.wide) format_.containerBits = format_.validBits = 64;  // the file's layout; Write widens
  rawconv::OutputTarget target;
  if (!rawconv::ResolveOutput(path, &target, error)) return false;
  if (target.kind == rawconv::OutputTarget::kReplace) {
    if (!temp_.Create(target.path, error)) return false;
    file_ = ::fdopen(temp_.fd(), "wb");
    if (!file_) {
      *error = std::strerror(errno);
      ::close(temp_.fd());
      temp_.Discard();
      return false;
    }
  } else {
    toStdout_ = target.kind == rawconv::OutputTarget::kStdout;
    direct_ = !toStdout_;
    const int fd = toStdout_ ? STDOUT_FILENO : rawconv::OpenDirect(target.path, error);
    if (fd < 0) return false;
    file_ = toStdout_ ? stdout : ::fdopen(fd, "wb");
    if (!file_) {
      *error = std::strerror(errno);
      ::close(fd);
      return false;
    }
    // A pipe, a FIFO or a device: the header goes first and stays as it is (/dev/null could seek).
    struct stat st;
    streamed_ = ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode);
    if (!streamed_) start_ = int64_t(::ftello(file_));
  }
  // A buffer of our own: asked for a size without one, glibc keeps its own of a page, and every
  // block larger than that goes out in two system calls. Standard output, which outlives the
  // writer, is only asked.
  if (!toStdout_) buffer_.reset(new char[kStreamBuffer]);
  std::setvbuf(file_, buffer_.get(), _IOFBF, kStreamBuffer);
  const uint64_t plainBytes = 12 + 8 + FmtBytes(format_) + FactBytes(format_) + 8;
  reserve_ = !streamed_ && (dataBytes == rawconv::kUnknownLength || plainBytes + dataBytes + kSizeMargin > riffLimit_);
  // A file gets a placeholder of the header's length, completed by Commit; a stream its final header.
  uint8_t header[kHeaderMax] = {};
  const size_t n = Header(format_, reserve_, streamed_ ? rawconv::kUnknownLength : 0, 0, riffLimit_, header);
  if (!streamed_) std::memset(header, 0, n);
  if (std::fwrite(header, 1, n, file_) != n) return *error = std::strerror(errno), Close(), false;
  return true;
}

bool Writer::Write(const void* data, uint32_t frames) {
  if (!file_ || failed_) return false;
  size_t bytes = size_t(frames) * format_.FrameBytes();
  if (format_.wide) {
    // Every float is a double exactly.
    const size_t samples = size_t(frames) * format_.channels;
    if (wide_.size() < samples) wide_.resize(samples);
    for (size_t i = 0; i < samples; ++i) {
      float v;
      std::memcpy(&v, static_cast<const uint8_t*>(data) + 4 * i, 4);
      wide_[i] = v;
    }
    data = wide_.data();
  }
  if (bytes && std::fwrite(data, 1, bytes, file_) != bytes) Fail();
  dataBytes_ += bytes;
  return !failed_;
}

bool Writer::Commit(std::string* error) {
  if (!file_) return *error = "not open", false;
  if ((dataBytes_ & 1) && std::fputc(0, file_) == EOF) Fail();
  // Tags and markers follow the data, where a stream's reader would take them for samples.
  const std::vector<uint8_t> tail = streamed_ ? std::vector<uint8_t>() : rawconv::wavmeta::Chunks(meta_);
  if (!failed_ && !tail.empty() && std::fwrite(tail.data(), 1, tail.size(), file_) != tail.size()) Fail();
  if (!failed_ && !streamed_) {
    uint8_t h[kHeaderMax];
    const size_t n = Header(format_, reserve_, dataBytes_, tail.size(), riffLimit_, h);
    if (!reserve_ && n - 8 + dataBytes_ + (dataBytes_ & 1) + tail.size() > riffLimit_) {
      Close();
      return *error = "the output grew past the size its header was laid out for", false;
    }
    if (::fseeko(file_, off_t(start_), SEEK_SET) != 0 || std::fwrite(h, 1, n, file_) != n) Fail();
  }
  if (std::fflush(file_) != 0) Fail();
  if (!toStdout_) {
    if (std::fclose(file_) != 0) Fail();
    file_ = nullptr;
  }
  if (failed_) {
    *error = WriteError();
    Close();
    return false;
  }
  file_ = nullptr;
  return toStdout_ || direct_ || temp_.Commit(error);
}

}  // namespace wav
