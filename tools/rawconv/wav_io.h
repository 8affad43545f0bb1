// A small RIFF/WAVE reader and writer: PCM (8-bit unsigned, 16, 24 and 32 bits), 20 valid bits in
// a 24-bit container, 32-bit float, and WAVE_FORMAT_EXTENSIBLE with its channel mask. Samples pass
// through as the file's own bytes; nothing is converted here.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace wav {

constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagFloat = 3;
constexpr uint16_t kTagExtensible = 0xFFFE;

struct Format {
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  uint16_t containerBits = 0;  // 8, 16, 24 or 32
  uint16_t validBits = 0;      // equal to containerBits, or 20 in a 24-bit container
  bool isFloat = false;        // 32-bit IEEE float samples
  bool extensible = false;     // the header is WAVE_FORMAT_EXTENSIBLE
  uint32_t channelMask = 0;    // from an extensible header; 0 for a plain one

  uint32_t FrameBytes() const { return uint32_t(containerBits / 8) * channels; }
  // The sample width as the engine counts it: 8, 16, 20, 24 or 32.
  uint16_t EngineBits() const { return validBits == 20 ? 20 : containerBits; }
};

// Whether a plain (non-extensible) header can describe `f` without losing anything: no mask beyond
// what one or two channels imply, and valid bits equal to the container.
bool PlainHeaderSuffices(const Format& f);

class Reader {
 public:
  Reader() = default;
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Opens `path` and reads its header; on failure `error` says why.
  bool Open(const std::string& path, std::string* error);
  const Format& format() const { return format_; }
  uint64_t frames() const { return frames_; }  // frames in the data chunk
  // Reads up to `frames` frames into `out`; returns the frames read (0 at the end or on error).
  uint32_t Read(void* out, uint32_t frames);
  bool failed() const { return failed_; }

 private:
  std::FILE* file_ = nullptr;
  Format format_;
  uint64_t frames_ = 0;
  uint64_t left_ = 0;  // frames not yet read
  bool failed_ = false;
};

class Writer {
 public:
  Writer() = default;
  ~Writer();  // removes the temporary file unless Commit succeeded
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Starts writing `path` through a temporary file in the same folder, so that `path` appears only
  // complete (Commit) or not at all. The header is extensible when a plain one does not suffice
  // or when `f.extensible` asks for it.
  bool Open(const std::string& path, const Format& f, std::string* error);
  bool Write(const void* data, uint32_t frames);
  // Completes the header, closes the file and renames it to `path`.
  bool Commit(std::string* error);

 private:
  void Discard();
  std::FILE* file_ = nullptr;
  std::string path_, temp_;
  Format format_;
  uint64_t dataBytes_ = 0;
  bool failed_ = false;
};

}  // namespace wav
