// rawconv's own RIFF/WAVE and RF64 reader and writer: PCM (8-bit unsigned, 16, 24 and 32 bits), 20
// valid bits in a 24-bit container, 32-bit float, and WAVE_FORMAT_EXTENSIBLE with its channel
// mask; tags (LIST INFO) and markers (cue, LIST adtl labels) with them. Samples pass through as
// the file's own bytes; nothing is converted here. Both also work on pipes ("-"), FIFOs and
// devices: chunks are read in order without seeking, and a streamed output carries the sizes
// 0xFFFFFFFF ("to the end"), which readers of streams accept.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/rawconv/audio_file.h"
#include "tools/rawconv/file_format.h"
#include "tools/rawconv/metadata.h"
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
  // A file whose data runs past a size field wrapped at 4 GiB to the end of the file is read to
  // its end, with a warning(). Tags and markers are read from anywhere in a file, from before the
  // data in a stream.
  bool Open(const std::string& path, std::string* error);
  // After a failed Open: the file is a WAV file whose coding this reader does not take (u-law,
  // A-law, ADPCM, 64-bit float, ...), which libsndfile may.
  bool foreignCoding() const { return foreign_; }
  // The tags and markers of a WAV file of any coding, from all its chunks.
  static rawconv::Metadata MetadataOf(const std::string& path);
  const Format& format() const override { return format_; }
  uint64_t frames() const override { return frames_; }
  uint64_t promised() const override { return promised_ > frames_ ? promised_ : 0; }
  const char* container() const override { return rf64_ ? "RF64" : "WAV"; }
  uint32_t Read(void* out, uint32_t frames) override;
  bool failed() const override { return failed_; }
  std::string ReadError() const override { return error_; }
  std::string warning() const override { return warning_; }
  const rawconv::Metadata& metadata() const override { return meta_; }

 private:
  bool Skip(uint64_t bytes);
  bool ReadHeader(std::string* error);
  // Takes a LIST or cue chunk of `size` bytes whose header was just read; false when cut short.
  bool TakeChunk(const uint8_t* id, uint32_t size);
  // Reads the chunks after the data, which begins at `dataStart` and holds `dataBytes`.
  void ScanTrailer(uint64_t dataStart, uint64_t dataBytes);
  // Whether a plausible chunk header lies at `at` (or `at` is the end of the file).
  bool ChunkAt(uint64_t at);
  std::FILE* file_ = nullptr;
  bool ownsFile_ = false;
  bool seekable_ = false;  // a regular file: its size is known and chunks can be skipped by seeking
  Format format_;
  bool rf64_ = false;      // the sizes come from a ds64 chunk
  uint64_t frames_ = 0;    // frames in the data chunk, or kUnknownLength for a stream
  uint64_t promised_ = 0;  // frames the data chunk of a file declares
  uint64_t left_ = 0;      // frames not yet read, at most; kUnknownLength: to the end
  bool failed_ = false;
  bool foreign_ = false;
  std::string error_ = "read error", warning_;
  rawconv::Metadata meta_;
  std::vector<std::vector<uint8_t>> lists_;  // LIST bodies, taken once the cues are known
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
  // complete (Commit) or not at all; "-" writes to standard output, and a device or a FIFO is
  // written directly (output_path.h). Float samples get an 18-byte format chunk and a fact chunk. The header is extensible when
  // a plain one does not suffice or when `f.extensible` asks for it. `dataBytes` is the expected
  // size of the samples: unless it is known and fits a RIFF file with room to spare, the header
  // keeps room for a ds64 chunk (a JUNK chunk, which readers skip), so that the file can become
  // RF64 when its data turns out larger than a RIFF size field holds.
  bool Open(const std::string& path, const Format& f, std::string* error,
            uint64_t dataBytes = rawconv::kUnknownLength);
  bool Write(const void* data, uint32_t frames) override;
  // Completes the header (RIFF when the file fits its size field, else RF64), writes the tags and
  // markers after the data, closes the file and renames it to `path`.
  bool Commit(std::string* error) override;
  std::string WriteError() const override;
  void SetMetadata(const rawconv::Metadata& m) override { meta_ = m; }
  bool HoldsMetadata() const override { return !streamed_; }

  // For tests: the size past which the file becomes RF64 (kRiffLimit otherwise).
  void SetRiffLimitForTest(uint64_t limit) { riffLimit_ = limit; }

 private:
  void Close();
  bool Fail();  // notes the system's reason of a failed write; false
  std::unique_ptr<char[]> buffer_;  // the stream's, released after it is closed
  std::FILE* file_ = nullptr;
  bool toStdout_ = false;
  bool direct_ = false;    // a device or FIFO: written in place, closed but not renamed
  bool streamed_ = false;  // standard output is a pipe: the header goes first and stays as it is
  int64_t start_ = 0;      // where the header begins (standard output may be part-written)
  rawconv::TempFile temp_;
  Format format_;
  bool reserve_ = false;   // the header has room for a ds64 chunk
  uint64_t riffLimit_ = kRiffLimit;
  uint64_t dataBytes_ = 0;
  bool failed_ = false;
  int errno_ = 0;
  rawconv::Metadata meta_;
  std::vector<double> wide_;  // a block widened to 64-bit float
};

}  // namespace wav
