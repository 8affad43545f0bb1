// rawconv's files: outputs of every kind (devices, FIFOs, symlinks, hard links, standard input),
// the formats that libsndfile reads and writes, and tags and markers carried over, each checked
// through libsndfile or the tool's own reader.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/tools/scratch_dir.h"
#include "tests/tools/tool_run.h"
#include "tests/tools/wav_format.h"
#include "tools/rawconv/metadata.h"
#include "tools/rawconv/wav_io.h"

namespace {

using scratch::Path;

// A 16-bit stereo file of `frames` frames of a ramp; its samples.
std::vector<uint8_t> WriteRamp(const std::string& path, uint32_t frames, const rawconv::Metadata& m = {}) {
  const wav::Format f = WavFormat(2, 16, 16, false, 0);
  std::vector<uint8_t> bytes(size_t(frames) * 4);
  for (size_t i = 0; i < bytes.size() / 2; ++i) {
    const int16_t v = int16_t((i * 37) % 20000 - 10000);
    std::memcpy(&bytes[2 * i], &v, 2);
  }
  wav::Writer w;
  std::string error;
  EXPECT_TRUE(w.Open(path, f, &error)) << error;
  w.SetMetadata(m);
  w.Write(bytes.data(), frames);
  EXPECT_TRUE(w.Commit(&error)) << error;
  return bytes;
}

std::vector<uint8_t> Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The samples of a WAV file (or stream) as the tool's reader gives them.
std::vector<uint8_t> Samples(const std::string& path, rawconv::Metadata* m = nullptr) {
  wav::Reader r;
  std::string error;
  EXPECT_TRUE(r.Open(path, &error)) << path << ": " << error;
  std::vector<uint8_t> out(1 << 20), all;
  for (uint32_t n; (n = r.Read(out.data(), uint32_t(out.size() / r.format().FrameBytes()))) > 0;) {
    all.insert(all.end(), out.begin(), out.begin() + n * r.format().FrameBytes());
  }
  if (m) *m = r.metadata();
  return all;
}

struct SfFile {
  SF_INFO info{};
  SNDFILE* file = nullptr;
  explicit SfFile(const std::string& path) { file = sf_open(path.c_str(), SFM_READ, &info); }
  ~SfFile() {
    if (file) sf_close(file);
  }
};

bool IsLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

TEST(Files, DevicesAndFifosAreWrittenInPlaceAndSymlinksFollowed) {
  const std::string in = Path("in.wav");
  const std::vector<uint8_t> samples = WriteRamp(in, 3000);
  std::string err;
  // Device nodes of the test's own: a null device and a full one.
  const std::string null = Path("null"), full = Path("full");
  if (::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 || ::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
    std::printf("[  SKIPPED ] device nodes: mknod is not permitted here (%s)\n", std::strerror(errno));
  } else {
    EXPECT_EQ(tool::Run("-q " + in + " " + null, &err), 0) << err;
    struct stat st;
    ASSERT_EQ(::stat(null.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device was replaced";
    EXPECT_EQ(tool::Run("-q " + in + " -t flac " + null, &err), 0) << err;
    for (const char* type : {"wav", "flac"}) {
      EXPECT_EQ(tool::Run("-q -t " + std::string(type) + " " + in + " " + full, &err), 2);
      EXPECT_NE(err.find("No space left on device"), std::string::npos) << type << ": " << err;
    }
    ASSERT_EQ(::stat(full.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }
  // A FIFO carries a WAV stream to whoever reads it.
  const std::string fifo = Path("fifo"), caught = Path("caught.wav");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(std::system(("cat " + fifo + " >" + caught + " & " + RAWCONV_TOOL + " -q " + in + " " + fifo + "; wait").c_str()), 0);
  EXPECT_EQ(Samples(caught), samples);
  // Ogg goes out in pages, in order; FLAC and MP3 would have to seek back to their headers.
  const std::string caughtOgg = Path("caught.ogg");
  ASSERT_EQ(std::system(("cat " + fifo + " >" + caughtOgg + " & " + RAWCONV_TOOL + " -q -t ogg " + in + " " + fifo + "; wait").c_str()), 0);
  SfFile ogg(caughtOgg);
  ASSERT_TRUE(ogg.file);
  EXPECT_EQ(ogg.info.frames, 3000);
  for (const char* type : {"flac", "mp3"}) {
    // A reader is there, so that opening the FIFO does not wait for one.
    EXPECT_EQ(std::system(("cat " + fifo + " >/dev/null & " + RAWCONV_TOOL + " -q -t " + type + " " + in + " " + fifo +
                           " 2>" + Path("fifo-err.txt") + "; s=$?; wait; exit $s").c_str()) >> 8, 2);
    const std::vector<uint8_t> said = Slurp(Path("fifo-err.txt"));
    EXPECT_NE(std::string(said.begin(), said.end()).find("carries WAV, Ogg Vorbis or Ogg Opus"), std::string::npos) << type;
  }
  // A symlink is followed: its target is replaced, the link stays; a dangling one's target made.
  const std::string target = Path("target.wav"), link = Path("link.wav"), dangling = Path("dangling.wav");
  WriteRamp(target, 10);
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  ASSERT_EQ(::symlink("target.wav", link.c_str()), 0);
  ASSERT_EQ(::symlink("made.wav", dangling.c_str()), 0);
  for (const std::string& out : {link, dangling}) {
    EXPECT_EQ(tool::Run("-q " + in + " " + out, &err), 0) << err;
    EXPECT_TRUE(IsLink(out));
    EXPECT_EQ(Samples(out), samples);
  }
  EXPECT_EQ(Samples(Path("made.wav")), samples);
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "a file replaced keeps its permissions";
}

TEST(Files, TheInputIsNeverOverwrittenUnderAnyName) {
  const std::string in = Path("precious.wav"), link = Path("precious-link.wav"), hard = Path("precious-hard.wav");
  WriteRamp(in, 500);
  const std::vector<uint8_t> before = Slurp(in);
  ASSERT_EQ(::symlink(in.c_str(), link.c_str()), 0);
  ASSERT_EQ(::link(in.c_str(), hard.c_str()), 0);
  for (const std::string& args : {in + " " + link, in + " " + hard, link + " " + in, "- " + in + " <" + in,
                                  "- " + hard + " <" + link, in + " - >>" + in}) {
    std::string err;
    EXPECT_EQ(tool::Run("-q -b 24 " + args, &err), 1) << args;
    EXPECT_NE(err.find("overwrite the input"), std::string::npos) << args << ": " << err;
    EXPECT_EQ(Slurp(in), before) << args;
  }
}

TEST(Files, FormatsOfLibsndfileRoundTrip) {
  const std::string in = Path("fmt-in.wav");
  WriteRamp(in, 48000);
  struct Case {
    const char* file;
    const char* args;
    int format;  // libsndfile's, as it reads the output back
  } cases[] = {
      {"out.mp3", "", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
      {"out.ogg", "-C 3", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
      {"out.opus", "-r 48k -C 64", SF_FORMAT_OGG | SF_FORMAT_OPUS},
      {"out.mp3x", "-t mp3 -C 128", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
      {"double.wav", "-b 64", SF_FORMAT_WAV | SF_FORMAT_DOUBLE},
      {"double.caf", "-b 64", SF_FORMAT_CAF | SF_FORMAT_DOUBLE},
      {"double.w64", "-b 64", SF_FORMAT_W64 | SF_FORMAT_DOUBLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string out = Path(c.file);
    std::string err;
    ASSERT_EQ(tool::Run("-q " + std::string(c.args) + " " + in + " " + out, &err), 0) << err;
    SfFile f(out);
    ASSERT_TRUE(f.file) << sf_strerror(nullptr);
    EXPECT_EQ(f.info.format, c.format);
    // Read back, each container to 16-bit WAV, as long as it went in (the lossy ones too).
    const std::string back = Path("back.wav");
    ASSERT_EQ(tool::Run("-q -b 16 " + out + " " + back, &err), 0) << err;
    const size_t frames = Samples(back).size() / 4;
    const double want = std::string(c.args).find("-r 48k") != std::string::npos ? 52245 : 48000;
    EXPECT_NEAR(double(frames), want, (c.format & SF_FORMAT_SUBMASK) == SF_FORMAT_DOUBLE ? 0 : 2);
  }
  // 64-bit float is narrowed once, said so in -v, and the samples come back as they went in.
  std::string err;
  ASSERT_EQ(tool::Run("-v -b 16 " + Path("double.w64") + " " + Path("narrow.wav") + " >" + Path("v.txt"), &err), 0);
  EXPECT_NE(Slurp(Path("v.txt")).size(), 0u);
  const std::vector<uint8_t> said = Slurp(Path("v.txt"));
  EXPECT_NE(std::string(said.begin(), said.end()).find("narrowed to 32-bit float"), std::string::npos);
  EXPECT_EQ(Samples(Path("narrow.wav")), Samples(in));
}

TEST(Files, CodedWavInputsAreDecodedAsLibsndfileDecodesThem) {
  const struct {
    const char* name;
    int format;
  } cases[] = {{"u-law", SF_FORMAT_ULAW}, {"A-law", SF_FORMAT_ALAW}, {"IMA ADPCM", SF_FORMAT_IMA_ADPCM},
               {"MS ADPCM", SF_FORMAT_MS_ADPCM}};
  std::vector<short> ramp(4000 * 2);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = short((i * 91) % 30000 - 15000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string coded = Path("coded.wav"), out = Path("decoded.wav");
    SF_INFO info{};
    info.samplerate = 22050, info.channels = 2, info.format = SF_FORMAT_WAV | c.format;
    SNDFILE* w = sf_open(coded.c_str(), SFM_WRITE, &info);
    ASSERT_TRUE(w);
    sf_set_string(w, SF_STR_TITLE, "coded");
    SF_CUES cues{};
    cues.cue_count = 1;
    cues.cue_points[0].indx = 9, cues.cue_points[0].position = 1234, cues.cue_points[0].sample_offset = 1234;
    std::memcpy(&cues.cue_points[0].fcc_chunk, "data", 4);
    sf_command(w, SFC_SET_CUE, &cues, sizeof cues);
    sf_writef_short(w, ramp.data(), 4000);
    sf_close(w);
    std::string err;
    ASSERT_EQ(tool::Run("-q " + coded + " " + out, &err), 0) << err;
    SfFile f(coded);
    std::vector<short> want(size_t(f.info.frames) * 2);
    sf_readf_short(f.file, want.data(), f.info.frames);
    rawconv::Metadata m;
    const std::vector<uint8_t> got = Samples(out, &m);
    EXPECT_EQ(got.size(), want.size() * 2);
    EXPECT_EQ(std::memcmp(got.data(), want.data(), std::min(got.size(), want.size() * 2)), 0);
    ASSERT_TRUE(m.Find(rawconv::Tag::kTitle));
    EXPECT_EQ(*m.Find(rawconv::Tag::kTitle), "coded");
    ASSERT_EQ(m.cues.size(), 1u);
    EXPECT_EQ(m.cues[0].frame, 1234u);
  }
}

TEST(Files, UnknownOutputTypesAreRefusedBeforeAnyWork) {
  const std::string in = Path("any.wav");
  WriteRamp(in, 100);
  for (const std::string& args : {in + " " + Path("out.m4a"), "-t aac " + in + " " + Path("out.wav"),
                                  "-C 999 " + in + " " + Path("out.mp3"), "-C 3 " + in + " " + Path("out.aiff")}) {
    std::string err;
    EXPECT_EQ(tool::Run(args, &err), 1) << args;
    if (args.find("-C") == std::string::npos) {
      EXPECT_NE(err.find("flac"), std::string::npos) << err;
    }
  }
  EXPECT_FALSE(std::ifstream(Path("out.m4a")).good());
}

// Tags survive every container that holds them, through libsndfile's own reading; what a
// container cannot hold is named in one warning.
TEST(Files, TagsTravelBetweenContainers) {
  rawconv::Metadata m;
  const struct {
    rawconv::Tag tag;
    int sf;
    const char* value;
  } tags[] = {{rawconv::Tag::kTitle, SF_STR_TITLE, "Night Train"}, {rawconv::Tag::kArtist, SF_STR_ARTIST, "The Ramps"},
              {rawconv::Tag::kAlbum, SF_STR_ALBUM, "Sawtooth"},  {rawconv::Tag::kDate, SF_STR_DATE, "2026"},
              {rawconv::Tag::kComment, SF_STR_COMMENT, "ramp"},  {rawconv::Tag::kTrackNumber, SF_STR_TRACKNUMBER, "7"},
              {rawconv::Tag::kGenre, SF_STR_GENRE, "Test"}};
  for (const auto& t : tags) m.Set(t.tag, t.value);
  const std::string in = Path("tagged.wav");
  WriteRamp(in, 2000, m);
  for (const char* ext : {"flac", "caf", "ogg", "mp3", "aiff", "w64", "wav"}) {
    SCOPED_TRACE(ext);
    const std::string mid = Path(std::string("tagged-mid.") + ext), out = Path("tagged-back.flac");
    std::string err;
    ASSERT_EQ(tool::Run("-q " + in + " " + mid, &err), 0) << err;
    const rawconv::Container c = rawconv::ContainerOfPath(mid);
    const std::string unheld = rawconv::Unheld(c, m);
    EXPECT_EQ(err.find("cannot hold") != std::string::npos, !unheld.empty()) << err;
    if (!unheld.empty()) {
      EXPECT_NE(err.find(unheld), std::string::npos) << err;
    }
    // ... and on again to FLAC, read by libsndfile.
    ASSERT_EQ(tool::Run("-q " + mid + " " + out, &err), 0) << err;
    SfFile f(out);
    ASSERT_TRUE(f.file);
    for (const auto& t : tags) {
      const char* got = sf_get_string(f.file, t.sf);
      if (rawconv::HoldsTag(c, t.tag)) {
        EXPECT_STREQ(got, t.value) << rawconv::TagName(t.tag);
      } else {
        EXPECT_EQ(got, nullptr) << rawconv::TagName(t.tag);
      }
    }
  }
}

// Markers keep their labels and land where the ratio puts them at the new rate; -i lists them.
TEST(Files, MarkersAreRescaledToTheOutputRate) {
  rawconv::Metadata m;
  m.cues = {{1, 0, "start"}, {3, 147 * 200, ""}, {2, 147 * 100, "verse"}, {4, 44100, "end"}};  // not in order
  const std::string in = Path("marked.wav"), out = Path("marked48.wav");
  WriteRamp(in, 44100, m);
  std::string err;
  for (const char* how : {"", "--host " RAWCONV_PLUGIN " "}) {
    SCOPED_TRACE(how);
    ASSERT_EQ(tool::Run(std::string("-q -r 48k ") + how + in + " " + out, &err), 0) << err;
    rawconv::Metadata got;
    const uint64_t frames = Samples(out, &got).size() / 4;  // the plug-in cannot flush: a little short
    ASSERT_EQ(got.cues.size(), m.cues.size());
    for (size_t i = 0; i < m.cues.size(); ++i) {
      EXPECT_EQ(got.cues[i].id, m.cues[i].id);
      EXPECT_EQ(got.cues[i].frame, std::min(m.cues[i].frame * 48000 / 44100, frames));
      EXPECT_EQ(got.cues[i].label, m.cues[i].label);
    }
  }
  ASSERT_EQ(tool::Run("-i " + out + " >" + Path("info.txt"), &err), 0);
  const std::vector<uint8_t> info = Slurp(Path("info.txt"));
  EXPECT_NE(std::string(info.begin(), info.end()).find("frame 16000 (0.333 s): verse"), std::string::npos);
  ASSERT_EQ(tool::Run("-q " + in + " " + Path("marked.flac"), &err), 0);
  EXPECT_NE(err.find("FLAC files cannot hold the input's 4 markers"), std::string::npos) << err;
}

// Vorbis and Opus files order their speakers otherwise than WAV (FL C FR ..., LFE last): each
// channel lands where the format puts it, as libsndfile reads the file raw, and comes back to
// its place. Channel c of the input has its own level, 6 dB below the one before, told apart
// within 2.5 dB (the codings move a level by a little, Vorbis's LFE by nearly 2 dB). The tone is
// low, as an LFE channel carries it.
TEST(Files, VorbisAndOpusChannelsStandInTheirOwnOrder) {
  const struct {
    uint16_t channels;
    uint32_t mask;
    std::vector<int> xiph;  // the WAV channel in each channel of the file
  } cases[] = {{3, 0x7, {0, 2, 1}}, {6, 0x3F, {0, 2, 1, 4, 5, 3}}, {8, 0x63F, {0, 2, 1, 6, 7, 4, 5, 3}}};
  const uint32_t frames = 9600;
  // A channel's level in dB of the level it was given: its sine's peak from its RMS.
  auto level = [](const std::vector<float>& x, size_t channels, size_t c, int given) {
    double sum = 0;
    for (size_t i = c; i < x.size(); i += channels) sum += double(x[i]) * x[i];
    return 20 * std::log10(std::sqrt(2 * sum / double(x.size() / channels)) / (0.8 / (1 << given)));
  };
  for (const auto& c : cases) {
    for (const char* ext : {"ogg", "opus"}) {
      SCOPED_TRACE(std::to_string(c.channels) + " channels, " + ext);
      wav::Format f = WavFormat(c.channels, 32, 32, true, c.mask);
      f.sampleRate = 48000;
      std::vector<float> in(size_t(frames) * c.channels);
      for (size_t i = 0; i < in.size(); ++i) {
        in[i] = float(0.8 / (1 << (i % c.channels)) * std::sin(0.01 * double(i / c.channels)));
      }
      const std::string wavIn = Path("surround.wav"), coded = Path(std::string("surround.") + ext);
      wav::Writer w;
      std::string error;
      ASSERT_TRUE(w.Open(wavIn, f, &error)) << error;
      w.Write(in.data(), frames);
      ASSERT_TRUE(w.Commit(&error)) << error;
      ASSERT_EQ(tool::Run("-q " + wavIn + " " + coded, &error), 0) << error;
      SfFile file(coded);
      ASSERT_TRUE(file.file);
      std::vector<float> raw(size_t(file.info.frames) * c.channels);
      sf_readf_float(file.file, raw.data(), file.info.frames);
      for (size_t i = 0; i < c.channels; ++i) {
        EXPECT_NEAR(level(raw, c.channels, i, c.xiph[i]), 0, 2.5) << "file channel " << i;
      }
      const std::string back = Path("surround-back.wav");
      ASSERT_EQ(tool::Run("-q -f " + coded + " " + back, &error), 0) << error;
      const std::vector<uint8_t> bytes = Samples(back);
      std::vector<float> out(bytes.size() / 4);
      std::memcpy(out.data(), bytes.data(), bytes.size());
      for (size_t i = 0; i < c.channels; ++i) {
        EXPECT_NEAR(level(out, c.channels, i, int(i)), 0, 2.5) << "channel " << i;
      }
    }
  }
}

}  // namespace
