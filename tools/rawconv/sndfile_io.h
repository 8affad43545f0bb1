// FLAC, AIFF, AIFF-C, CAF, Wave64, MP3, Ogg Vorbis and Ogg Opus through libsndfile, and the WAV
// codings that rawconv's own reader leaves to it. The files record no speaker mask that rawconv
// can read or write here: a FLAC file's channels are in FLAC's order for their count, Vorbis's
// and Opus's the same speakers in their own order (reordered here), the others' in the engine's
// default layout, as for a plain WAV header (ImpliedMask). Samples that libsndfile
// decodes come as 16-bit integers (u-law, A-law, ADPCM) or as 32-bit float (the lossy codings,
// and 64-bit float narrowed once).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/rawconv/audio_file.h"
#include "tools/rawconv/temp_file.h"

struct sf_private_tag;

namespace rawconv {

// The speaker mask a file of `container` has for `channels`, as its readers assume it.
uint32_t ImpliedMask(Container container, uint16_t channels);

class SndReader : public AudioReader {
 public:
  SndReader() = default;
  ~SndReader() override;
  SndReader(const SndReader&) = delete;
  SndReader& operator=(const SndReader&) = delete;

  // Opens a file that libsndfile reads; false with a reason for anything else. Tags and markers
  // come with it.
  bool Open(const std::string& path, std::string* error);
  const wav::Format& format() const override { return format_; }
  uint64_t frames() const override { return frames_; }
  const char* container() const override { return ContainerName(container_); }
  uint32_t Read(void* out, uint32_t frames) override;
  bool failed() const override { return failed_; }
  std::string ReadError() const override { return error_; }
  std::string coding() const override { return coding_; }
  const Metadata& metadata() const override { return *meta_; }

 private:
  sf_private_tag* file_ = nullptr;
  wav::Format format_;
  Container container_ = Container::kFlac;
  uint64_t frames_ = 0;
  std::string coding_, error_ = "read error";
  std::unique_ptr<Metadata> meta_;
  std::vector<int32_t> scratch_;
  bool failed_ = false;
};

class SndWriter : public AudioWriter {
 public:
  SndWriter() = default;
  ~SndWriter() override;  // an uncommitted output is removed
  SndWriter(const SndWriter&) = delete;
  SndWriter& operator=(const SndWriter&) = delete;

  // Starts writing `path` (through a temporary file, as the WAV writer does, or directly to a
  // device or FIFO) as `container`, which must hold `f` (CannotHold). 20 valid bits are stored as
  // 24-bit samples, which hold them exactly. `compression` as -C gives it (CompressionRange), NaN
  // for the library's default.
  bool Open(const std::string& path, Container container, const wav::Format& f, double compression,
            std::string* error);
  bool Open(const std::string& path, Container container, const wav::Format& f, std::string* error);
  bool Write(const void* data, uint32_t frames) override;
  bool Commit(std::string* error) override;
  std::string WriteError() const override;
  // Tags only, before the first Write; no container written here holds markers (HoldsCues).
  void SetMetadata(const Metadata& m) override;

 private:
  void Close();
  bool Fail();  // notes the reason of a failed write; false
  sf_private_tag* file_ = nullptr;
  TempFile temp_;
  Container container_ = Container::kFlac;
  bool direct_ = false, wrote_ = false;
  int errno_ = 0;
  std::string sfError_;
  wav::Format format_;
  std::vector<int32_t> scratch_;
  std::vector<float> floats_;
  bool failed_ = false;
};

}  // namespace rawconv
