// FLAC, AIFF, AIFF-C, CAF and Wave64 through libsndfile. The files record no speaker mask that
// rawconv can read or write here: a FLAC file's channels are in FLAC's order for their count, the
// others' in the engine's default layout, as for a plain WAV header (ImpliedMask).
#pragma once

#include <cstdint>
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

  // Opens a FLAC, AIFF, AIFF-C, CAF or Wave64 file; false with a reason for anything else.
  bool Open(const std::string& path, std::string* error);
  const wav::Format& format() const override { return format_; }
  uint64_t frames() const override { return frames_; }
  const char* container() const override { return ContainerName(container_); }
  uint32_t Read(void* out, uint32_t frames) override;
  bool failed() const override { return failed_; }

 private:
  sf_private_tag* file_ = nullptr;
  wav::Format format_;
  Container container_ = Container::kFlac;
  uint64_t frames_ = 0;
  std::vector<int32_t> scratch_;
  bool failed_ = false;
};

class SndWriter : public AudioWriter {
 public:
  SndWriter() = default;
  ~SndWriter() override;  // an uncommitted output is removed
  SndWriter(const SndWriter&) = delete;
  SndWriter& operator=(const SndWriter&) = delete;

  // Starts writing `path` (through a temporary file, as the WAV writer does) as `container`, which
  // must hold `f` (CannotHold). 20 valid bits are stored as 24-bit samples, which hold them exactly.
  bool Open(const std::string& path, Container container, const wav::Format& f, std::string* error);
  bool Write(const void* data, uint32_t frames) override;
  bool Commit(std::string* error) override;

 private:
  void Close();
  sf_private_tag* file_ = nullptr;
  TempFile temp_;
  wav::Format format_;
  std::vector<int32_t> scratch_;
  std::vector<float> floats_;
  bool failed_ = false;
};

}  // namespace rawconv
