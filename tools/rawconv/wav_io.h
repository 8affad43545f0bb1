// rawconv's own RIFF/WAVE and RF64 reader and writer: PCM (8-bit unsigned, 16, 24 and 32 bits), 20
// valid bits in a 24-bit container, 32-bit float, and WAVE_FORMAT_EXTENSIBLE with its channel
// mask. Samples pass through as the file's own bytes; nothing is converted here. Both also work
// on pipes ("-"): chunks are read in order without seeking, and a streamed output carries the
// sizes 0xFFFFFFFF ("to the end"), which readers of streams accept.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "tools/rawconv/audio_file.h"
#include "tools/rawconv/file_format.h"
#include "tools/rawconv/temp_file.h"

namespace wav {

class Reader : public rawconv::AudioReader {
 public:
  Reader() = default;
  ~Reader() override;
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Opens `path` ("-": standard input) and reads its header; on failure `error` says why.
  // A data chunk that declares more than the file holds gives the frames it holds (promised()
  // says how many the header declared); a second format chunk is refused. A stream (a pipe) has
  // no length before its end: it ends at the end of its data chunk's declared size or earlier.
  bool Open(const std::string& path, std::string* error);
  const Format& format() const override { return format_; }
  uint64_t frames() const override { return frames_; }
  uint64_t promised() const override { return promised_ > frames_ ? promised_ : 0; }
  const char* container() const override { return rf64_ ? "RF64" : "WAV"; }
  uint32_t Read(void* out, uint32_t frames) override;
  bool failed() const override { return failed_; }

 private:
  bool Skip(uint64_t bytes);
  bool ReadHeader(std::string* error);
  std::FILE* file_ = nullptr;
  bool ownsFile_ = false;
  bool seekable_ = false;  // a regular file: its size is known and chunks can be skipped by seeking
  Format format_;
  bool rf64_ = false;      // the sizes come from a ds64 chunk
  uint64_t frames_ = 0;    // frames in the data chunk, or kUnknownLength for a stream
  uint64_t promised_ = 0;  // frames the data chunk of a file declares
  uint64_t left_ = 0;      // frames not yet read, at most; kUnknownLength: to the end
  bool failed_ = false;
};

// A RIFF size field holds at most this; a larger file is written as RF64.
constexpr uint64_t kRiffLimit = 0xFFFFFFFFu;

class Writer : public rawconv::AudioWriter {
 public:
  Writer() = default;
  ~Writer() override;  // removes the temporary file unless Commit succeeded
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Starts writing `path` through a temporary file in the same folder, so that `path` appears only
  // complete (Commit) or not at all; "-" writes to standard output. The header is extensible when
  // a plain one does not suffice or when `f.extensible` asks for it. `dataBytes` is the expected
  // size of the samples: unless it is known and fits a RIFF file with room to spare, the header
  // keeps room for a ds64 chunk (a JUNK chunk, which readers skip), so that the file can become
  // RF64 when its data turns out larger than a RIFF size field holds.
  bool Open(const std::string& path, const Format& f, std::string* error,
            uint64_t dataBytes = rawconv::kUnknownLength);
  bool Write(const void* data, uint32_t frames) override;
  // Completes the header (RIFF when the file fits its size field, else RF64), closes the file and
  // renames it to `path`.
  bool Commit(std::string* error) override;

  // For tests: the size past which the file becomes RF64 (kRiffLimit otherwise).
  void SetRiffLimitForTest(uint64_t limit) { riffLimit_ = limit; }

 private:
  void Close();
  std::unique_ptr<char[]> buffer_;  // the stream's, released after it is closed
  std::FILE* file_ = nullptr;
  bool toStdout_ = false;
  bool streamed_ = false;  // standard output is a pipe: the header goes first and stays as it is
  int64_t start_ = 0;      // where the header begins (standard output may be part-written)
  rawconv::TempFile temp_;
  Format format_;
  bool reserve_ = false;   // the header has room for a ds64 chunk
  uint64_t riffLimit_ = kRiffLimit;
  uint64_t dataBytes_ = 0;
  bool failed_ = false;
};

}  // namespace wav
