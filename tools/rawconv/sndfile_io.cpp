/*
 * Moves audio between rawconv's interleaved little-endian bytes and libsndfile's samples.
 * SndReader::Open maps the file's format onto wav::Format or gives a reason, after which Read
 * fetches frames and packs them through FromInt. SndWriter unpacks through ToInt into a temporary
 * file, which Commit renames onto the target. Float samples bypass both helpers. One short write
 * sets failed_ for good, so later writes and the Commit fail too.
 */
#include "tools/rawconv/sndfile_io.h"

#include <sndfile.h>
#include <unistd.h>

#include <cstring>

#include "engine/conv.h"


namespace rawconv {
namespace {

// FLAC's channel orders for one to eight channels, as WAVEFORMATEXTENSIBLE masks.
constexpr uint32_t kFlacMasks[9] = {0, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x70F, 0x63F};

// Samples travel as little-endian bytes of `bytes` each (8-bit ones unsigned); libsndfile takes and
// gives 32-bit integers with the sample in the top bits, which converts every width exactly.
void ToInt(const uint8_t* p, size_t samples, unsigned bytes, int32_t* out) {
  for (size_t i = 0; i < samples; ++i, p += bytes) {
    if (bytes == 1) {
      // Unsigned silence is 0x80, so flipping the top bit gives 0, and 0xFF becomes 0x7F000000.
      out[i] = int32_t(uint32_t(p[0] ^ 0x80) << 24);
      continue;
    }
    uint32_t u = 0;
    // For 24 bits the shifts are 8, 16 and 24: the lowest byte of the word stays zero, and FromInt
    // gets the same three bytes back.
    for (unsigned b = 0; b < bytes; ++b) u |= uint32_t(p[b]) << (8 * (4 - bytes + b));
    out[i] = int32_t(u);
  }
}

void FromInt(const int32_t* in, size_t samples, unsigned bytes, uint8_t* p) {
  for (size_t i = 0; i < samples; ++i, p += bytes) {
    const uint32_t u = uint32_t(in[i]);
    if (bytes == 1) {
      p[0] = uint8_t((u >> 24) ^ 0x80);
      continue;
    }
    // The inverse of ToInt: 16-bit samples take shifts 16 and 24, and whatever lies below is cut
    // off without rounding.
    for (unsigned b = 0; b < bytes; ++b) p[b] = uint8_t(u >> (8 * (4 - bytes + b)));
  }
}

// The libsndfile format of `f` in `c`.
int SfFormat(Container c, const wav::Format& f) {
  int type = SF_FORMAT_WAV;
  switch (c) {
    case Container::kFlac: type = SF_FORMAT_FLAC; break;
    case Container::kAiff: type = SF_FORMAT_AIFF; break;
    // Little-endian integers ("sowt") are written as AIFF-C, as float samples always are.
    case Container::kAifc: type = SF_FORMAT_AIFF | (f.isFloat || f.containerBits == 8 ? 0 : SF_ENDIAN_LITTLE); break;
    case Container::kCaf: type = SF_FORMAT_CAF; break;
    case Container::kWave64: type = SF_FORMAT_W64; break;
    case Container::kWav: break;
  }
  if (f.isFloat) return type | SF_FORMAT_FLOAT;
  switch (f.containerBits) {
    // Wave64 holds 8-bit samples unsigned, while FLAC, AIFF and CAF hold them signed. libsndfile
    // converts from 32-bit integers either way, so ToInt needs no second case.
    case 8: return type | (c == Container::kWave64 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_S8);
    case 16: return type | SF_FORMAT_PCM_16;
    case 24: return type | SF_FORMAT_PCM_24;
    default: return type | SF_FORMAT_PCM_32;
  }
}

}  // namespace

uint32_t ImpliedMask(Container container, uint16_t channels) {
  // This also keeps the index into kFlacMasks in bounds: six FLAC channels give 0x3F, nine give 0.
  if (channels < 1 || channels > 8) return 0;
  if (container == Container::kFlac) return kFlacMasks[channels];
  uint32_t mask = 0;  // as the engine defaults a zero mask
  ConvDefaultLayout(channels, &mask);
  return mask;
}

SndReader::~SndReader() {
  if (file_) sf_close(file_);
}

bool SndReader::Open(const std::string& path, std::string* error) {
  // libsndfile expects the format field to be zero when it opens a file for reading.
  SF_INFO info{};
  static const char kNotOurs[] = "not a WAV, RF64, FLAC, AIFF, AIFF-C, CAF or Wave64 file";
  file_ = sf_open(path.c_str(), SFM_READ, &info);
  if (!file_) {
    // With no handle to ask, a null argument gives the error of the failed open.
    const bool unknown = sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT;
    return *error = unknown ? kNotOurs : sf_strerror(nullptr), false;
  }
  switch (info.format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_FLAC: container_ = Container::kFlac; break;
    case SF_FORMAT_AIFF: {
      // libsndfile reads both forms alike; the form type tells them apart.
      char form[12] = {};
      std::FILE* f = std::fopen(path.c_str(), "rb");
      // Bytes 8 to 11 of the header hold the form type. A file that cannot be opened or read a
      // second time counts as plain AIFF.
      if (f && std::fread(form, 1, 12, f) == 12 && std::memcmp(form + 8, "AIFC", 4) == 0) {
        container_ = Container::kAifc;
      } else {
        container_ = Container::kAiff;
      }
      if (f) std::fclose(f);
      break;
    }
    case SF_FORMAT_CAF: container_ = Container::kCaf; break;
    case SF_FORMAT_W64: container_ = Container::kWave64; break;
    // libsndfile opens more types than these, and the rest are turned away here. On this and the
    // later refusals file_ stays open until the destructor closes it.
    default: return *error = kNotOurs, false;
  }
  // The format keeps the count in 16 bits, where 65537 would turn into 1.
  if (info.channels < 1 || info.channels > 0xFFFF) return *error = "unsupported: no channels", false;
  if (info.samplerate <= 0) return *error = "unsupported: sample rate 0", false;
  format_.channels = uint16_t(info.channels);
  format_.sampleRate = uint32_t(info.samplerate);
  switch (info.format & SF_FORMAT_SUBMASK) {
    // Both kinds look alike from here on, as sf_readf_int delivers signed integers and FromInt
    // makes unsigned bytes of them.
    case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: format_.containerBits = 8; break;
    case SF_FORMAT_PCM_16: format_.containerBits = 16; break;
    case SF_FORMAT_PCM_24: format_.containerBits = 24; break;
    case SF_FORMAT_PCM_32: format_.containerBits = 32; break;
    case SF_FORMAT_FLOAT: format_.containerBits = 32, format_.isFloat = true; break;
    case SF_FORMAT_DOUBLE: return *error = "unsupported: 64-bit float samples", false;
    default: return *error = "unsupported: compressed or unknown sample format", false;
  }
  format_.validBits = format_.containerBits;
  if (container_ == Container::kFlac) format_.channelMask = ImpliedMask(container_, format_.channels);
  frames_ = info.frames < 0 ? kUnknownLength : uint64_t(info.frames);
  return true;
}

uint32_t SndReader::Read(void* out, uint32_t frames) {
  if (!file_ || frames == 0) return 0;
  const size_t samples = size_t(frames) * format_.channels;
  sf_count_t got;
  if (format_.isFloat) {
    got = sf_readf_float(file_, static_cast<float*>(out), frames);
  } else {
    if (scratch_.size() < samples) scratch_.resize(samples);
    got = sf_readf_int(file_, scratch_.data(), frames);
    if (got > 0) FromInt(scratch_.data(), size_t(got) * format_.channels, format_.containerBits / 8u, static_cast<uint8_t*>(out));
  }
  // Fewer frames than asked for is also the normal end of the data; only an error recorded by
  // libsndfile makes it a failure, which the caller learns from failed().
  if (got < sf_count_t(frames) && sf_error(file_) != SF_ERR_NO_ERROR) failed_ = true;
  return got > 0 ? uint32_t(got) : 0;
}

SndWriter::~SndWriter() { Close(); }

void SndWriter::Close() {
  // After a successful Commit this does nothing, since file_ is null and the temporary name is
  // cleared.
  if (file_) sf_close(file_);
  file_ = nullptr;
  temp_.Discard();
}

bool SndWriter::Open(const std::string& path, Container container, const wav::Format& f, std::string* error) {
  format_ = f;
  if (!temp_.Create(path, error)) return false;
  SF_INFO info{};
  info.samplerate = int(f.sampleRate);
  info.channels = f.channels;
  info.format = SfFormat(container, f);
  // SF_TRUE hands the descriptor over, so that sf_close closes it; TempFile closes nothing itself.
  file_ = sf_open_fd(temp_.fd(), SFM_WRITE, &info, SF_TRUE);
  if (!file_) {
    *error = sf_strerror(nullptr);
    ::close(temp_.fd());
    temp_.Discard();
    return false;
  }
  return true;
}

bool SndWriter::Write(const void* data, uint32_t frames) {
  if (!file_ || failed_) return false;
  if (frames == 0) return true;
  const size_t samples = size_t(frames) * format_.channels;
  sf_count_t put;
  if (format_.isFloat) {
    if (floats_.size() < samples) floats_.resize(samples);  // the caller's bytes need not be aligned
    std::memcpy(floats_.data(), data, samples * 4);
    put = sf_writef_float(file_, floats_.data(), frames);
  } else {
    if (scratch_.size() < samples) scratch_.resize(samples);
    ToInt(static_cast<const uint8_t*>(data), samples, format_.containerBits / 8u, scratch_.data());
    put = sf_writef_int(file_, scratch_.data(), frames);
  }
  if (put != sf_count_t(frames)) failed_ = true;
  return !failed_;
}

bool SndWriter::Commit(std::string* error) {
  if (!file_) return *error = "not open", false;
  // The order matters: the sync pushes out pending data, sf_error must be asked while the handle
  // still exists, and sf_close can report a failure of its own.
  sf_write_sync(file_);
  const int code = sf_error(file_);
  const int closed = sf_close(file_);  // closes the temporary file's descriptor too
  file_ = nullptr;
  if (failed_ || code != SF_ERR_NO_ERROR || closed != 0) {
    *error = failed_ ? "write error" : sf_error_number(code ? code : closed);
    temp_.Discard();
    return false;
  }
  // The file takes its final name only now, with its descriptor closed; if the rename fails,
  // TempFile removes it.
  return temp_.Commit(error);
}

}  // namespace rawconv
