/*
 * Reads and writes audio files through libsndfile while keeping samples in the program's own
 * shape: interleaved little-endian integers or 32-bit floats, in WAV channel order.
 * SndReader::Open maps the library's format to a container and a sample width, and Read converts
 * each block to that width. SndWriter goes the other way: Open, then SetMetadata, then Write for
 * each block, then Commit, which moves a finished temporary file into place. A writer destroyed
 * without Commit discards its temporary file.
 */
#include "tools/rawconv/sndfile_io.h"

#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/conv.h"
#include "tools/rawconv/metadata.h"
#include "tools/rawconv/output_path.h"
#include "tools/rawconv/wav_io.h"


namespace rawconv {
namespace {

// FLAC's channel orders for one to eight channels, as WAVEFORMATEXTENSIBLE masks; Vorbis and Opus
// have the same speakers for each count.
constexpr uint32_t kFlacMasks[9] = {0, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x70F, 0x63F};

// Vorbis and Opus (channel mapping family 1) order those speakers otherwise: channel i of such a
// file is channel kXiphOrder[count][i] of a WAV file (FL C FR, FL C FR BL BR LFE, ...).
// libsndfile passes the channels as they are, so they are reordered here.
constexpr uint8_t kXiphOrder[9][8] = {{},
                                      {0},
                                      {0, 1},
                                      {0, 2, 1},
                                      {0, 1, 2, 3},
                                      {0, 2, 1, 3, 4},
                                      {0, 2, 1, 4, 5, 3},
                                      {0, 2, 1, 5, 6, 4, 3},
                                      {0, 2, 1, 6, 7, 4, 5, 3}};

// One and two channels have the same order in both layouts and need no work. The upper limit keeps
// the index into kXiphOrder and the frame copy in Reorder within bounds.
bool XiphOrdered(Container c, uint16_t channels) {
  return (c == Container::kVorbis || c == Container::kOpus) && channels >= 3 && channels <= 8;
}

// Frames of WAV order to a Xiph file's order (`toFile`), or back.
template <typename T>
void Reorder(T* samples, size_t frames, uint16_t channels, bool toFile) {
  // Works in place, one frame at a time through a copy, since a permutation would overwrite
  // samples that it still needs. Callers test XiphOrdered first: more than 8 channels would
  // overrun the copy.
  const uint8_t* order = kXiphOrder[channels];
  T frame[8];
  for (size_t f = 0; f < frames; ++f, samples += channels) {
    for (uint16_t i = 0; i < channels; ++i) frame[i] = samples[i];
    for (uint16_t i = 0; i < channels; ++i) {
      // With six channels order[5] is 3: writing puts WAV channel 3 (LFE) at place 5, and reading
      // puts place 5 back at 3.
      if (toFile) samples[i] = frame[order[i]];
      else samples[order[i]] = frame[i];
    }
  }
}

// Samples travel as little-endian bytes of `bytes` each (8-bit ones unsigned); libsndfile takes and
// gives 32-bit integers with the sample in the top bits, which converts every width exactly.
void ToInt(const uint8_t* p, size_t samples, unsigned bytes, int32_t* out) {
  for (size_t i = 0; i < samples; ++i, p += bytes) {
    if (bytes == 1) {
      // Flipping the top bit turns unsigned into signed: 128, the centre, becomes 0, and 0 becomes
      // the lowest 32-bit value.
      out[i] = int32_t(uint32_t(p[0] ^ 0x80) << 24);
      continue;
    }
    uint32_t u = 0;
    // The three bytes 56 34 12 (hex) get shifts of 8, 16 and 24 and make 0x12345600.
    for (unsigned b = 0; b < bytes; ++b) u |= uint32_t(p[b]) << (8 * (4 - bytes + b));
    out[i] = int32_t(u);
  }
}

// The inverse of ToInt. Low bits are cut, not rounded, which is exact as long as the container is
// no narrower than the decoded sample; SndReader::Open has to pick its widths accordingly.
void FromInt(const int32_t* in, size_t samples, unsigned bytes, uint8_t* p) {
  for (size_t i = 0; i < samples; ++i, p += bytes) {
    const uint32_t u = uint32_t(in[i]);
    if (bytes == 1) {
      p[0] = uint8_t((u >> 24) ^ 0x80);
      continue;
    }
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
    // The compressed codings have no integer or float variants to choose from, so these cases
    // return before the sample width is looked at.
    case Container::kMp3: return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    case Container::kVorbis: return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    case Container::kOpus: return SF_FORMAT_OGG | SF_FORMAT_OPUS;
    case Container::kWav: break;
  }
  // A wide format changes only what the file holds: Write still takes 32-bit floats, and
  // libsndfile widens them.
  if (f.isFloat) return type | (f.wide ? SF_FORMAT_DOUBLE : SF_FORMAT_FLOAT);
  switch (f.containerBits) {
    case 8: return type | (c == Container::kWave64 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_S8);
    case 16: return type | SF_FORMAT_PCM_16;
    case 24: return type | SF_FORMAT_PCM_24;
    default: return type | SF_FORMAT_PCM_32;
  }
}

// The coding names of what libsndfile decodes; null for samples that it passes as they are.
const char* CodingName(int sub) {
  switch (sub) {
    case SF_FORMAT_ULAW: return "u-law";
    case SF_FORMAT_ALAW: return "A-law";
    case SF_FORMAT_IMA_ADPCM: return "IMA ADPCM";
    case SF_FORMAT_MS_ADPCM: return "MS ADPCM";
    case SF_FORMAT_GSM610: return "GSM 6.10";
    case SF_FORMAT_G721_32: return "G.721 ADPCM";
    case SF_FORMAT_G723_24: case SF_FORMAT_G723_40: return "G.723 ADPCM";
    case SF_FORMAT_DWVW_12: case SF_FORMAT_DWVW_16: case SF_FORMAT_DWVW_24: return "DWVW";
    case SF_FORMAT_VOX_ADPCM: return "VOX ADPCM";
    case SF_FORMAT_NMS_ADPCM_16: case SF_FORMAT_NMS_ADPCM_24: case SF_FORMAT_NMS_ADPCM_32: return "NMS ADPCM";
    case SF_FORMAT_DPCM_8: case SF_FORMAT_DPCM_16: return "DPCM";
    case SF_FORMAT_ALAC_16: case SF_FORMAT_ALAC_20: case SF_FORMAT_ALAC_24: case SF_FORMAT_ALAC_32: return "ALAC";
    case SF_FORMAT_VORBIS: return "Vorbis";
    case SF_FORMAT_OPUS: return "Opus";
    case SF_FORMAT_MPEG_LAYER_I: return "MPEG layer I";
    case SF_FORMAT_MPEG_LAYER_II: return "MPEG layer II";
    case SF_FORMAT_MPEG_LAYER_III: return "MP3";
    // SndReader::Open refuses a coding that ends here. One added above is thereby accepted, and is
    // read as 16-bit integers unless LossyCoding or the width choice in Open names it too.
    default: return nullptr;
  }
}

// These codings keep no integer sample width of their own, so SndReader::Open reads them as float
// and marks the format lossy.
bool LossyCoding(int sub) {
  return sub == SF_FORMAT_VORBIS || sub == SF_FORMAT_OPUS || sub == SF_FORMAT_MPEG_LAYER_I ||
         sub == SF_FORMAT_MPEG_LAYER_II || sub == SF_FORMAT_MPEG_LAYER_III;
}

// libsndfile's compression level (0: best quality) for -C, as sox spells it per coding.
double CompressionLevel(Container c, double compression) {
  // For MP3, 128 kbit/s gives (320 - 128) / 288 = 0.67; for Vorbis, quality 6 gives 1 - 0.6 = 0.4.
  // FLAC runs the other way, as a higher level there means more compression and not less quality.
  double level = 0;
  switch (c) {
    case Container::kMp3: level = (320 - compression) / 288; break;   // CBR 320 ... 32 kbit/s
    case Container::kOpus: level = (256 - compression) / 250; break;  // 256 ... 6 kbit/s a channel
    case Container::kVorbis: level = 1 - compression / 10; break;     // quality 10 ... 0
    case Container::kFlac: level = compression / 8; break;            // level 0 ... 8
    default: break;
  }
  // Settings beyond a coding's range end at its limit: 400 for MP3 gives -0.28 and so 0.
  return level < 0 ? 0 : level > 1 ? 1 : level;
}

// Lets libsndfile's sentences read like the program's own one-line reasons, which have no full
// stop.
std::string WithoutTrailingPeriod(std::string s) {
  while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace

// The speaker mask that a channel count stands for in a container that need not name its speakers.
// A count outside 1 to 8 gives 0, which also keeps the table index valid.
uint32_t ImpliedMask(Container container, uint16_t channels) {
  if (channels < 1 || channels > 8) return 0;
  if (container == Container::kFlac || container == Container::kVorbis || container == Container::kOpus) {
    return kFlacMasks[channels];
  }
  uint32_t mask = 0;  // as the engine defaults a zero mask
  ConvDefaultLayout(channels, &mask);
  return mask;
}

// Also closes the file when Open has refused it after sf_open succeeded, as those early returns
// leave the handle open.
SndReader::~SndReader() {
  if (file_) sf_close(file_);
}

// Opens the file, then settles container, sample format, channel mask, length and tags in that
// order; the mask depends on the container and the channel count. On failure the reason is in
// `error`, and fields set so far stay as they are.
bool SndReader::Open(const std::string& path, std::string* error) {
  SF_INFO info{};
  static const char kNotOurs[] = "not an audio file that rawconv or libsndfile reads";
  meta_ = std::make_unique<Metadata>();
  file_ = sf_open(path.c_str(), SFM_READ, &info);
  if (!file_) {
    // With no handle to ask, a null argument fetches the error of the failed open.
    const bool unknown = sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT;
    return *error = unknown ? kNotOurs : WithoutTrailingPeriod(sf_strerror(nullptr)), false;
  }
  switch (info.format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV: case SF_FORMAT_WAVEX: container_ = Container::kWav; break;
    case SF_FORMAT_FLAC: container_ = Container::kFlac; break;
    case SF_FORMAT_AIFF: {
      // libsndfile reads both forms alike; the form type tells them apart.
      char form[12] = {};
      std::FILE* f = std::fopen(path.c_str(), "rb");
      // The form type is at bytes 8 to 11, after "FORM" and the size. If the file cannot be opened
      // again or is shorter than 12 bytes, it counts as plain AIFF.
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
    case SF_FORMAT_MPEG: container_ = Container::kMp3; break;
    case SF_FORMAT_OGG:
      container_ = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS ? Container::kOpus : Container::kVorbis;
      break;
    default: return *error = kNotOurs, false;
  }
  // The upper limit is what the 16-bit channel field below can hold.
  if (info.channels < 1 || info.channels > 0xFFFF) return *error = "unsupported: no channels", false;
  if (info.samplerate <= 0) return *error = "unsupported: sample rate 0", false;
  format_.channels = uint16_t(info.channels);
  format_.sampleRate = uint32_t(info.samplerate);
  const int sub = info.format & SF_FORMAT_SUBMASK;
  switch (sub) {
    case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: format_.containerBits = 8; break;
    case SF_FORMAT_PCM_16: format_.containerBits = 16; break;
    case SF_FORMAT_PCM_24: format_.containerBits = 24; break;
    case SF_FORMAT_PCM_32: format_.containerBits = 32; break;
    case SF_FORMAT_FLOAT: format_.containerBits = 32, format_.isFloat = true; break;
    case SF_FORMAT_DOUBLE:
      // The engine works in float: the samples are narrowed once, here.
      format_.containerBits = 32, format_.isFloat = true, format_.wide = true;
      coding_ = "64-bit float, narrowed to 32-bit float";
      break;
    default:
      if (!CodingName(sub)) return *error = "unsupported: an unknown sample coding", false;
      coding_ = CodingName(sub);
      if (LossyCoding(sub)) {
        format_.containerBits = 32, format_.isFloat = true, format_.lossy = true;
      } else if (sub == SF_FORMAT_ALAC_20 || sub == SF_FORMAT_ALAC_24 || sub == SF_FORMAT_DWVW_24) {
        // A 20-bit sample goes into 24 bits, since a 16-bit container would lose its low bits.
        format_.containerBits = 24;  // what these codings decode to, exactly
      } else {
        format_.containerBits = sub == SF_FORMAT_ALAC_32 ? 32 : 16;
      }
      break;
  }
  // The container is taken as fully used, so 20-bit ALAC is treated as 24-bit.
  format_.validBits = format_.containerBits;
  const uint32_t implied = ImpliedMask(container_, format_.channels);
  // FLAC and the reordered files have a fixed speaker order, so the count alone gives the mask.
  // For other files it is left unset here.
  if (container_ == Container::kFlac || XiphOrdered(container_, format_.channels)) format_.channelMask = implied;
  frames_ = info.frames < 0 ? kUnknownLength : uint64_t(info.frames);
  // Tags; a WAV file's tags and markers are read as rawconv's own reader reads them, labels too.
  for (Tag t : kTags) {
    // The value of a Tag is passed as libsndfile's own string number, so the two numberings must
    // stay equal.
    if (const char* v = sf_get_string(file_, int(t))) meta_->Set(t, v);
  }
  if (container_ == Container::kWav) {
    const Metadata chunks = wav::Reader::MetadataOf(path);
    // The chunk reader's result replaces the tags gathered above as a whole; they stay only when
    // it finds nothing.
    if (!chunks.empty()) *meta_ = chunks;
  }
  return true;
}

// Returns the frames delivered, fewer than asked at the end of the data. An error also gives a
// short count, so the caller has to look at failed() to tell the two apart. `out` must hold
// `frames` whole frames.
uint32_t SndReader::Read(void* out, uint32_t frames) {
  if (!file_ || frames == 0) return 0;
  const size_t samples = size_t(frames) * format_.channels;
  sf_count_t got;
  if (format_.isFloat) {
    got = sf_readf_float(file_, static_cast<float*>(out), frames);
    // Only this branch reorders: Vorbis and Opus are lossy codings, which Open reads as float.
    if (got > 0 && XiphOrdered(container_, format_.channels)) {
      Reorder(static_cast<float*>(out), size_t(got), format_.channels, false);
    }
  } else {
    // The buffer grows to the largest block seen and is then reused.
    if (scratch_.size() < samples) scratch_.resize(samples);
    got = sf_readf_int(file_, scratch_.data(), frames);
    if (got > 0) FromInt(scratch_.data(), size_t(got) * format_.channels, format_.containerBits / 8u, static_cast<uint8_t*>(out));
  }
  // A short read without a library error is the plain end of the file.
  if (got < sf_count_t(frames) && sf_error(file_) != SF_ERR_NO_ERROR) {
    failed_ = true;
    error_ = WithoutTrailingPeriod(sf_strerror(file_));
  }
  return got > 0 ? uint32_t(got) : 0;
}

SndWriter::~SndWriter() { Close(); }

// Closes the library's handle before the temporary file is discarded. Calling it again is harmless
// to the handle, which is null by then.
void SndWriter::Close() {
  if (file_) sf_close(file_);
  file_ = nullptr;
  temp_.Discard();
}

// Keeps the first cause of failure: later calls do not replace an errno or library message already
// stored. The caller clears errno before the operation, or an older error would be reported. The
// result is always false.
bool SndWriter::Fail() {
  if (!errno_) errno_ = errno;
  if (sfError_.empty() && file_) sfError_ = WithoutTrailingPeriod(sf_strerror(file_));
  failed_ = true;
  return false;
}

// The system's reason, such as a full disk, comes before libsndfile's, which is usually more
// general.
std::string SndWriter::WriteError() const {
  if (errno_) return std::strerror(errno_);
  return sfError_.empty() ? "write error" : sfError_;
}

bool SndWriter::Open(const std::string& path, Container container, const wav::Format& f, std::string* error) {
  // NaN stands for "no compression given", since 0 is a real setting.
  return Open(path, container, f, NAN, error);
}

// Resolves where the output goes, opens a descriptor for it and hands that to libsndfile. A
// replaceable target is written through a temporary file; standard output and devices are written
// directly.
bool SndWriter::Open(const std::string& path, Container container, const wav::Format& f, double compression,
                     std::string* error) {
  format_ = f;
  container_ = container;
  OutputTarget target;
  if (!ResolveOutput(path, &target, error)) return false;
  int fd;
  if (target.kind == OutputTarget::kReplace) {
    if (!temp_.Create(target.path, error)) return false;
    fd = temp_.fd();
  } else {
    fd = target.kind == OutputTarget::kStdout ? STDOUT_FILENO : OpenDirect(target.path, error);
    if (fd < 0) return false;
    // Tells Commit that there is no temporary file to rename.
    direct_ = true;
    // libsndfile completes these containers' headers by seeking back (MP3's too, for its LAME
    // header): a FIFO or a pipe cannot. Ogg pages go out in order.
    if (::lseek(fd, 0, SEEK_CUR) < 0 && container != Container::kVorbis && container != Container::kOpus) {
      if (target.kind != OutputTarget::kStdout) ::close(fd);
      return *error = std::string("a pipe or FIFO carries WAV, Ogg Vorbis or Ogg Opus, not ") +
                      ContainerName(container),
             false;
    }
  }
  SF_INFO info{};
  info.samplerate = int(f.sampleRate);
  info.channels = f.channels;
  info.format = SfFormat(container, f);
  errno = 0;
  // The last argument says whether libsndfile closes the descriptor with the file. Standard output
  // belongs to the whole process and stays open.
  file_ = sf_open_fd(fd, SFM_WRITE, &info, target.kind == OutputTarget::kStdout ? SF_FALSE : SF_TRUE);
  if (!file_) {
    *error = WithoutTrailingPeriod(sf_strerror(nullptr));
    if (target.kind != OutputTarget::kStdout) ::close(fd);
    temp_.Discard();
    return false;
  }
  if (!std::isnan(compression)) {
    if (container == Container::kMp3) {
      int mode = SF_BITRATE_MODE_CONSTANT;  // sox's -C for MP3 is a bit rate
      sf_command(file_, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
    }
    double level = CompressionLevel(container, compression);
    // The level is set before any samples are written, as the encoder needs its settings by then.
    sf_command(file_, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
  }
  return true;
}

void SndWriter::SetMetadata(const Metadata& m) {
  // Tags have to come before the first samples; once Write has passed frames on, the call does
  // nothing.
  if (!file_ || wrote_) return;
  for (const auto& kv : m.tags) {
    if (HoldsTag(container_, kv.first)) sf_set_string(file_, int(kv.first), kv.second.c_str());
  }
}

// Takes interleaved frames in the layout of the format given to Open. After one failure each later
// call returns false without writing, so the output has no gap in the middle.
bool SndWriter::Write(const void* data, uint32_t frames) {
  if (!file_ || failed_) return false;
  // An empty block succeeds without setting wrote_, so tags can still be set after it.
  if (frames == 0) return true;
  wrote_ = true;
  const size_t samples = size_t(frames) * format_.channels;
  sf_count_t put;
  errno = 0;
  if (format_.isFloat) {
    if (floats_.size() < samples) floats_.resize(samples);  // the caller's bytes need not be aligned
    std::memcpy(floats_.data(), data, samples * 4);
    // Reordering is done on the writer's own copy; the caller's block stays unchanged.
    if (XiphOrdered(container_, format_.channels)) Reorder(floats_.data(), frames, format_.channels, true);
    put = sf_writef_float(file_, floats_.data(), frames);
  } else {
    if (scratch_.size() < samples) scratch_.resize(samples);
    ToInt(static_cast<const uint8_t*>(data), samples, format_.containerBits / 8u, scratch_.data());
    // Unlike reading, writing needs this for integers too, since integer samples may be encoded as
    // Vorbis or Opus.
    if (XiphOrdered(container_, format_.channels)) Reorder(scratch_.data(), frames, format_.channels, true);
    put = sf_writef_int(file_, scratch_.data(), frames);
  }
  // Fewer frames than asked counts as failure, even if some were written.
  if (put != sf_count_t(frames)) Fail();
  return !failed_;
}

// Finishes the output and reports errors that appear only now, when buffered data and headers
// reach the file. Afterwards the writer is closed, and a second call answers "not open".
bool SndWriter::Commit(std::string* error) {
  if (!file_) return *error = "not open", false;
  errno = 0;
  sf_write_sync(file_);
  // Read before closing, as the handle and its error state are gone afterwards.
  const int code = sf_error(file_);
  if (code != SF_ERR_NO_ERROR) Fail();
  const int closed = sf_close(file_);  // closes the output's descriptor too (not standard output's)
  file_ = nullptr;
  // Fail cannot be used here, because the handle that it would ask for a message is closed; the
  // code returned by sf_close is translated instead. An earlier failure keeps its own reason.
  if (closed != 0 && !failed_) {
    if (!errno_) errno_ = errno;
    sfError_ = WithoutTrailingPeriod(sf_error_number(closed));
    failed_ = true;
  }
  if (failed_) {
    *error = WriteError();
    // A failed output is dropped, so a file already at the target name is left as it was.
    temp_.Discard();
    return false;
  }
  // The rename comes last, after the close has succeeded, so that the final name never shows an
  // unfinished file. A direct output is already in place.
  return direct_ || temp_.Commit(error);
}

}  // namespace rawconv
