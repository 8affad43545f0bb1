// rawconv as users run it: round trips over every header variant and every container, engine and
// host modes agreeing, block-size independence, pipes, interruption, and the exit codes of its
// errors. RAWCONV_TOOL and RAWCONV_PLUGIN are the paths of the tool and of the plug-in library
// under test.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/tools/scratch_dir.h"
#include "tests/tools/wav_format.h"
#include "tools/rawconv/wav_io.h"

namespace {

std::string Temp(const std::string& name) { return scratch::Path(name); }

// Runs rawconv with `args`; returns its exit status, stderr in *err. A run that hangs is ended
// after a minute (status 124), so that a hang fails the test instead of stalling it.
int Rawconv(const std::string& args, std::string* err = nullptr) {
  const std::string errFile = Temp("stderr.txt");
  const std::string cmd = "timeout 60 " + std::string(RAWCONV_TOOL) + " " + args + " 2>" + errFile + " >" + Temp("stdout.txt");
  const int status = std::system(cmd.c_str());
  if (err) {
    std::ifstream in(errFile);
    err->assign(std::istreambuf_iterator<char>(in), {});
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Stdout() {
  std::ifstream in(Temp("stdout.txt"));
  return {std::istreambuf_iterator<char>(in), {}};
}

// A file of exactly these sample bytes.
void WriteFile(const std::string& path, const wav::Format& f, const std::vector<uint8_t>& samples) {
  wav::Writer w;
  std::string error;
  ASSERT_TRUE(w.Open(path, f, &error)) << error;
  w.Write(samples.data(), uint32_t(samples.size() / f.FrameBytes()));
  ASSERT_TRUE(w.Commit(&error)) << error;
}

// A file of `frames` frames whose samples survive 32-bit float working samples unchanged: 20-bit
// samples keep their low four bits clear, 32-bit ones their low eight (a float has 24 bits of
// precision), float samples stay within full scale.
std::vector<uint8_t> WriteInput(const std::string& path, const wav::Format& f, uint32_t frames) {
  std::vector<uint8_t> bytes(size_t(frames) * f.FrameBytes());
  const unsigned width = f.containerBits / 8;
  for (size_t s = 0; s < bytes.size() / width; ++s) {
    uint8_t* p = &bytes[s * width];
    if (f.isFloat) {
      float v = float((s * 7919) % 2001) / 1000.0f - 1.0f;
      std::memcpy(p, &v, 4);
      continue;
    }
    uint32_t v = uint32_t(s * 2654435761u);
    if (f.validBits == 20) v &= ~0xFu;
    if (f.validBits == 32) v &= ~0xFFu;
    for (unsigned b = 0; b < width; ++b) p[b] = uint8_t(v >> (8 * b));
  }
  WriteFile(path, f, bytes);
  return bytes;
}

std::vector<uint8_t> ReadSamples(const std::string& path, wav::Format* f = nullptr) {
  wav::Reader r;
  std::string error;
  EXPECT_TRUE(r.Open(path, &error)) << path << ": " << error;
  std::vector<uint8_t> bytes(size_t(r.frames()) * r.format().FrameBytes());
  if (!bytes.empty()) r.Read(bytes.data(), uint32_t(r.frames()));
  if (f) *f = r.format();
  return bytes;
}

// The frame whose first channel (16-bit) is loudest, and that level in *level.
uint32_t LoudestFirstChannel(const std::vector<uint8_t>& samples, uint32_t frameBytes, int* level) {
  uint32_t loudest = 0;
  *level = 0;
  for (uint32_t i = 0; i < samples.size() / frameBytes; ++i) {
    const int v = std::abs(int16_t(samples[i * frameBytes] | samples[i * frameBytes + 1] << 8));
    if (v > *level) *level = v, loudest = i;
  }
  return loudest;
}

bool Exists(const std::string& path) {
  std::ifstream in(path);
  return in.good();
}

std::vector<uint8_t> Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Writes the bytes of a hex string with spaces.
void SpewHex(const std::string& path, const char* hex) {
  std::string bytes;
  for (const char* p = hex; *p; ++p) {
    if (*p == ' ') continue;
    bytes += char(std::stoi(std::string(p, 2), nullptr, 16));
    ++p;
  }
  std::ofstream(path, std::ios::binary) << bytes;
}

// A sparse WAV file of `dataBytes` bytes of 16-bit stereo silence (below 4 GiB: a RIFF file).
std::string SparseWav(const std::string& name, uint32_t dataBytes) {
  const std::string path = Temp(name);
  std::vector<uint8_t> h = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                            1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) h[40 + i] = uint8_t(dataBytes >> (8 * i)), h[4 + i] = uint8_t((dataBytes + 36) >> (8 * i));
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(h.data()), long(h.size()));
  EXPECT_EQ(::truncate(path.c_str(), off_t(h.size() + dataBytes)), 0);
  return path;
}

// Runs a shell command; its exit status.
int Shell(const std::string& cmd) {
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Cli, EqualFormatsRoundTripEveryHeaderVariant) {
  struct Case {
    const char* name;
    wav::Format f;
    const char* args;
  } cases[] = {
      {"u8 mono", WavFormat(1, 8, 8, false, 0), ""},
      {"s16 stereo", WavFormat(2, 16, 16, false, 0), ""},
      {"s24 stereo", WavFormat(2, 24, 24, false, 0), ""},
      {"s32 mono", WavFormat(1, 32, 32, false, 0), ""},
      {"20 in 24", WavFormat(2, 24, 20, false, 0x3), ""},
      {"float stereo", WavFormat(2, 32, 32, true, 0), ""},
      {"5.1 extensible", WavFormat(6, 16, 16, false, 0x3F), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = Temp("in.wav"), out = Temp("out.wav");
    const std::vector<uint8_t> samples = WriteInput(in, c.f, 1000);
    ASSERT_EQ(Rawconv("-q " + in + " " + out), 0);
    wav::Format got;
    EXPECT_EQ(ReadSamples(out, &got), samples);
    EXPECT_EQ(got.EngineBits(), c.f.validBits);
    EXPECT_EQ(got.isFloat, c.f.isFloat);
    EXPECT_EQ(got.channelMask, c.f.channels > 2 || c.f.validBits == 20 ? c.f.channelMask : 0u);
  }
}

TEST(Cli, WideningAndNarrowingAgainIsLossless) {
  const std::string in = Temp("in16.wav"), wide = Temp("wide.wav"), back = Temp("back.wav");
  const std::vector<uint8_t> samples = WriteInput(in, WavFormat(2, 16, 16, false, 0), 3000);
  for (const char* bits : {"20", "24", "32"}) {
    SCOPED_TRACE(bits);
    ASSERT_EQ(Rawconv(std::string("-q -b ") + bits + " " + in + " " + wide), 0);
    ASSERT_EQ(Rawconv("-q -b 16 " + wide + " " + back), 0);
    EXPECT_EQ(ReadSamples(back), samples);
  }
}

TEST(Cli, BlockSizeDoesNotChangeTheOutput) {
  const std::string in = Temp("blocks.wav");
  WriteInput(in, WavFormat(2, 24, 24, false, 0), 5000);
  std::vector<uint8_t> first;
  for (const char* block : {"1", "7", "4096"}) {
    const std::string out = Temp(std::string("block") + block + ".wav");
    ASSERT_EQ(Rawconv(std::string("-q -b 16 --dither --shape 1 --block ") + block + " " + in + " " + out), 0);
    if (first.empty()) first = ReadSamples(out);
    EXPECT_EQ(ReadSamples(out), first) << "--block " << block;
  }
}

// A steep up-sampling ends with every frame its input makes, in the same bytes whatever the
// block size, with the limiter after the resampler: 30 frames at 8 Hz become 180,000 at 48 kHz.
TEST(Cli, SteepUpsamplingDeliversItsWholeTail) {
  const std::string in = Temp("steep.wav");
  wav::Format f = WavFormat(2, 16, 16, false, 0);
  f.sampleRate = 8;
  WriteInput(in, f, 30);
  std::vector<uint8_t> first;
  for (const char* block : {"1", "4096"}) {
    const std::string out = Temp(std::string("steep") + block + ".wav");
    ASSERT_EQ(Rawconv(std::string("-q -r 48000 --level 2 --block ") + block + " " + in + " " + out), 0);
    const std::vector<uint8_t> got = ReadSamples(out);
    EXPECT_EQ(got.size(), size_t{180000} * 4) << "--block " << block;
    if (first.empty()) first = got;
    EXPECT_TRUE(got == first) << "--block " << block;
  }
}

TEST(Cli, HostModeDeliversWhatTheEngineDelivers) {
  const std::string in = Temp("host_in.wav"), viaEngine = Temp("engine.wav"), viaHost = Temp("host.wav");
  WriteInput(in, WavFormat(2, 16, 16, false, 0), 4000);
  ASSERT_EQ(Rawconv("-q -b 24 " + in + " " + viaEngine), 0);
  std::string err;
  ASSERT_EQ(Rawconv("-q -b 24 --host " + std::string(RAWCONV_PLUGIN) + " " + in + " " + viaHost, &err), 0) << err;
  EXPECT_EQ(ReadSamples(viaHost), ReadSamples(viaEngine));
  // What the plug-in does not offer is refused in host mode: an option as a bad command line, a
  // float file as a format pair.
  EXPECT_EQ(Rawconv("-q -b 16 --dither --host " + std::string(RAWCONV_PLUGIN) + " " + in + " " + viaHost, &err), 1);
  EXPECT_NE(err.find("--dither is not offered by the plug-in"), std::string::npos) << err;
  const std::string floatIn = Temp("host_float.wav");
  WriteInput(floatIn, WavFormat(2, 32, 32, true, 0), 100);
  EXPECT_EQ(Rawconv("-q -b 16 --host " + std::string(RAWCONV_PLUGIN) + " " + floatIn + " " + viaHost, &err), 3);
  EXPECT_NE(err.find("format pair refused: the plug-in takes integer samples only"), std::string::npos) << err;
  EXPECT_EQ(Rawconv("-q -f --host " + std::string(RAWCONV_PLUGIN) + " " + in + " " + viaHost, &err), 1);
  EXPECT_NE(err.find("--float is not offered by the plug-in"), std::string::npos) << err;
}

TEST(Cli, DownmixOutputStaysAlignedWithItsInput) {
  // 5.1 silence with one quiet click on front left at frame 1000: the stereo output has as many
  // frames as the input, and the click at the same frame.
  const wav::Format f = WavFormat(6, 16, 16, false, 0x3F);
  const uint32_t frames = 5000, click = 1000;
  std::vector<uint8_t> samples(frames * f.FrameBytes(), 0);
  samples[click * f.FrameBytes() + 1] = 0x20;  // FL = 0x2000, a quarter of full scale
  const std::string in = Temp("click51.wav"), out = Temp("click20.wav");
  WriteFile(in, f, samples);
  ASSERT_EQ(Rawconv("-q -c 2 " + in + " " + out), 0);
  wav::Format got;
  const std::vector<uint8_t> stereo = ReadSamples(out, &got);
  ASSERT_EQ(got.channels, 2);
  ASSERT_EQ(stereo.size(), size_t(frames) * 4);
  int best = 0;
  EXPECT_EQ(LoudestFirstChannel(stereo, 4, &best), click);
  EXPECT_GT(best, 0);
}

// A plain header carries no mask: the file has the standard layout of its count, so a speaker of
// it can be picked.
TEST(Cli, APlainHeaderFileHasTheStandardLayout) {
  const wav::Format f = WavFormat(6, 16, 16, false, 0);
  const std::string in = Temp("plain51.wav"), out = Temp("plain51-fc.wav");
  const std::vector<uint8_t> samples = WriteInput(in, f, 300);
  ASSERT_EQ(Rawconv("-q -c 1 --mode pick-fc " + in + " " + out), 0);
  const std::vector<uint8_t> centre = ReadSamples(out);
  ASSERT_EQ(centre.size(), size_t(300) * 2);
  for (size_t k = 0; k < 300; ++k) {
    ASSERT_EQ(centre[2 * k], samples[k * 12 + 4]) << k;  // channel 2: front centre
    ASSERT_EQ(centre[2 * k + 1], samples[k * 12 + 5]) << k;
  }
}

// Stereo to six channels up-mixes by default, and the up-mix delays nothing: with the end of
// input the output has as many frames as the input, and a click on the left comes out on front
// left at its own frame. Names and numbers of modes choose the same conversion.
TEST(Cli, UpmixKeepsTheLengthAndAlignmentOfItsInput) {
  const wav::Format f = WavFormat(2, 16, 16, false, 0);
  const uint32_t frames = 5000, click = 3000;
  std::vector<uint8_t> samples(frames * f.FrameBytes(), 0);
  samples[click * f.FrameBytes() + 1] = 0x20;  // left = 0x2000
  const std::string in = Temp("upmix_in.wav"), out = Temp("upmix_out.wav"), named = Temp("upmix_named.wav");
  WriteFile(in, f, samples);
  ASSERT_EQ(Rawconv("-q -c 6 " + in + " " + out), 0);
  wav::Format got;
  const std::vector<uint8_t> six = ReadSamples(out, &got);
  ASSERT_EQ(got.channels, 6);
  ASSERT_EQ(six.size(), size_t(frames) * 12);
  int best = 0;
  EXPECT_EQ(LoudestFirstChannel(six, 12, &best), click);
  EXPECT_GT(best, 0x1000);
  for (const char* mode : {"upmix", "2"}) {
    ASSERT_EQ(Rawconv(std::string("-q -c 6 --mode ") + mode + " " + in + " " + named), 0) << mode;
    EXPECT_EQ(ReadSamples(named), six) << mode;
  }
  // The copy by position leaves everything but the fronts silent.
  ASSERT_EQ(Rawconv("-q -c 6 --mode route " + in + " " + named), 0);
  const std::vector<uint8_t> routed = ReadSamples(named);
  ASSERT_EQ(routed.size(), six.size());
  for (uint32_t i = 0; i < frames; ++i) {
    EXPECT_EQ(std::memcmp(&routed[i * 12], &samples[i * 4], 4), 0) << i;
    for (int b = 4; b < 12; ++b) ASSERT_EQ(routed[i * 12 + b], 0) << i;
  }
}

TEST(Cli, KernelChoiceIsHonoured) {
  const std::string in = Temp("kernel_in.wav");
  WriteInput(in, WavFormat(2, 16, 16, false, 0), 2000);
  std::vector<uint8_t> first;
  for (const char* kernel : {"x87", "sse"}) {
    const std::string out = Temp(std::string("kernel_") + kernel + ".wav");
    ASSERT_EQ(Rawconv(std::string("-v -q -r 48k --kernel ") + kernel + " " + in + " " + out), 0);
    EXPECT_NE(Stdout().find(std::string("routine table: ") + kernel), std::string::npos) << Stdout();
    const std::vector<uint8_t> got = ReadSamples(out);
    EXPECT_EQ(got.size(), size_t(2000 * 48000 / 44100 + 1) * 4) << kernel;
    if (first.empty()) first = got;
    // The kernels' sums round differently, but never by more than a few steps of 16 bits.
    ASSERT_EQ(got.size(), first.size());
    for (size_t i = 0; i + 1 < got.size(); i += 2) {
      const int a = int16_t(got[i] | got[i + 1] << 8), b = int16_t(first[i] | first[i + 1] << 8);
      ASSERT_LE(std::abs(a - b), 2) << kernel << " sample " << i / 2;
    }
  }
  std::string err;
  EXPECT_EQ(Rawconv("--kernel mmx " + in + " " + Temp("kernel_bad.wav"), &err), 1);
  EXPECT_NE(err.find("unknown kernel"), std::string::npos) << err;
}

// Virtual surround from 5.1 with a click on front left, by name and by number: the stereo output
// keeps the input's length (the limiter's look-ahead dropped in the limited modes), the left ear
// or loudspeaker hears the click first, each as many frames late as its path's delay, and every
// routine table gives the same bytes.
TEST(Cli, VirtualSurroundPlacesAClickOnItsPaths) {
  const wav::Format f = WavFormat(6, 16, 16, false, 0x3F);
  const uint32_t frames = 6000, click = 2000;
  std::vector<uint8_t> samples(frames * f.FrameBytes(), 0);
  samples[click * f.FrameBytes() + 1] = 0x40;  // FL = 0x4000, half of full scale
  const std::string in = Temp("surround_in.wav"), out = Temp("surround_out.wav");
  WriteFile(in, f, samples);
  const struct {
    const char* name;
    const char* number;
    uint32_t left, right;  // frames from the click to the first sound on each side, at 44.1 kHz
  } kModes[] = {
      {"headphones", "8", 4, 24},  // the near ear's delay, then the far ear's
      {"headphones-limited", "9", 4, 24},
      {"speakers", "10", 13, 28},  // the crosstalk filters' first numerator taps
      {"speakers-limited", "11", 13, 28},
  };
  for (const auto& m : kModes) {
    SCOPED_TRACE(m.name);
    ASSERT_EQ(Rawconv(std::string("-q -c 2 --mode ") + m.name + " " + in + " " + out), 0);
    wav::Format got;
    const std::vector<uint8_t> stereo = ReadSamples(out, &got);
    ASSERT_EQ(got.channels, 2);
    ASSERT_EQ(stereo.size(), size_t(frames) * 4);
    uint32_t first[2] = {frames, frames};
    for (uint32_t i = 0; i < frames; ++i) {
      for (int side = 0; side < 2; ++side) {
        const int v = int16_t(stereo[i * 4 + side * 2] | stereo[i * 4 + side * 2 + 1] << 8);
        if (v != 0 && first[side] == frames) first[side] = i;
      }
    }
    EXPECT_EQ(first[0], click + m.left);
    EXPECT_EQ(first[1], click + m.right);
    for (const std::string& args : {std::string("--mode ") + m.number, std::string("--kernel x87 --mode ") + m.name}) {
      const std::string again = Temp("surround_again.wav");
      ASSERT_EQ(Rawconv("-q -c 2 " + args + " " + in + " " + again), 0) << args;
      EXPECT_EQ(ReadSamples(again), stereo) << args;
    }
  }
}

TEST(Cli, InfoDescribesTheInput) {
  const std::string in = Temp("info.wav");
  WriteInput(in, WavFormat(6, 24, 20, false, 0x3F), 441);
  ASSERT_EQ(Rawconv("-i " + in), 0);
  const std::string text = Stdout();
  for (const char* want : {"44100 Hz", "24 bits (20 valid)", "channels      6", "0x3F (FL FR FC LFE BL BR) 5.1",
                           "441 frames"}) {
    EXPECT_NE(text.find(want), std::string::npos) << want << " in\n" << text;
  }
}

TEST(Cli, ErrorsExitWithTheirCodeAndLeaveNoOutput) {
  const std::string in = Temp("err_in.wav"), out = Temp("err_out.wav"), junk = Temp("junk.wav");
  const std::string in41 = Temp("err_in41.wav");
  WriteInput(in, WavFormat(2, 16, 16, false, 0), 100);
  wav::Format f41 = WavFormat(5, 16, 16, false, 0x10F);
  f41.extensible = true;
  WriteInput(in41, f41, 100);
  std::ofstream(junk) << "not audio";
  // A float format chunk and then a 16-bit one: which describes the samples?
  const std::string twoFmt = Temp("twofmt.wav");
  SpewHex(twoFmt, "52494646 00000000 57415645 666d7420 10000000 0300 0200 44ac0000 20620500 0800 2000 "
                  "666d7420 10000000 0100 0200 44ac0000 10b10200 0400 1000 64617461 04000000 01000200");
  struct Case {
    std::string args;
    int exit;
    const char* says;
  } cases[] = {
      {"--bits 12 " + in + " " + out, 1, "--bits"},
      {in, 1, "no output file"},
      {in + " " + in, 1, "overwrite the input"},
      {Temp("missing.wav") + " " + out, 2, "missing.wav"},
      {junk + " " + out, 2, "not an audio file"},
      {twoFmt + " " + out, 2, "two format chunks"},
      {"-t m4a " + in + " " + out, 1, "--type"},
      {"- " + out + " <" + junk, 2, "not a RIFF/WAVE file"},
      {in + " " + Temp("no-such-folder/out.wav"), 2, "No such file or directory"},
      {in + " " + Temp("no-such-folder/out.flac"), 2, "No such file or directory"},
      {"--mode 8 -c 1 " + in + " " + out, 3, "format pair refused: virtual surround modes need stereo output"},
      {"--mode headphones -c 1 " + in + " " + out, 3, "format pair refused"},
      {"--mode sideways " + in + " " + out, 1, "unknown mode sideways (0-11, 64-72"},
      {"-c 3 -m 0x13 " + in + " " + out, 3, "known speaker layouts"},
      {"--mask 0x37 --mode 4 " + in41 + " " + out, 3, "no mixing matrix for this pair of speaker layouts"},
      {"--host " + Temp("no-such-library.so") + " " + in + " " + out, 2, "cannot load"},
  };
  for (const Case& c : cases) {
    std::remove(out.c_str());
    std::string err;
    EXPECT_EQ(Rawconv(c.args, &err), c.exit) << c.args;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.args << ": " << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), c.exit == 1 && err.find("Try") != std::string::npos ? 2 : 1)
        << "one line: " << err;
    EXPECT_FALSE(Exists(out)) << c.args;
  }
}

TEST(Cli, AFileCutShortConvertsWhatItHoldsWithOneWarning) {
  // Stereo 16-bit whose data chunk declares 2 frames and holds 1: once a hang, waiting for the rest.
  const std::string in = Temp("cut.wav"), out = Temp("cut_out.wav");
  SpewHex(in, "52494646 28000000 57415645 666d7420 10000000 0100 0200 44ac0000 10b10200 0400 1000 "
              "64617461 08000000 01000200");
  std::string err;
  ASSERT_EQ(Rawconv("-q -b 24 " + in + " " + out, &err), 0) << err;
  EXPECT_NE(err.find("warning: the header promises 2 frames, the file holds 1"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(ReadSamples(out), (std::vector<uint8_t>{0, 1, 0, 0, 2, 0}));
  ASSERT_EQ(Rawconv("-i " + in), 0);
  EXPECT_NE(Stdout().find("the header promises 2 frames: the file is cut short"), std::string::npos) << Stdout();
}

TEST(Cli, Rf64InputConverts) {
  // An RF64 file of a few frames (the writer's limit lowered) converts like any WAV file.
  const wav::Format f = WavFormat(2, 16, 16, false, 0);
  const std::string in = Temp("small.rf64"), out = Temp("from_rf64.wav");
  std::vector<uint8_t> samples(400);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i * 29 + 7);
  {
    wav::Writer w;
    std::string error;
    w.SetRiffLimitForTest(100);
    ASSERT_TRUE(w.Open(in, f, &error)) << error;
    w.Write(samples.data(), 100);
    ASSERT_TRUE(w.Commit(&error)) << error;
  }
  ASSERT_EQ(Rawconv("-i " + in), 0);
  EXPECT_NE(Stdout().find("container     RF64"), std::string::npos) << Stdout();
  ASSERT_EQ(Rawconv("-q " + in + " " + out), 0);
  EXPECT_EQ(ReadSamples(out), samples);
  EXPECT_EQ(Slurp(out).size(), 44u + samples.size()) << "a small output keeps the plain header";
}

TEST(Cli, PipesCarryWavStreams) {
  const std::string tool = RAWCONV_TOOL;
  const std::string in = Temp("pipe_in.wav"), status = Temp("pipe_status.txt");
  const std::vector<uint8_t> samples = WriteInput(in, WavFormat(2, 16, 16, false, 0), 3000);

  // sox writes a stream, rawconv converts it to a stream, sox reads that.
  const std::string soxOut = Temp("pipe_sox.wav");
  ASSERT_EQ(Shell("sox -V1 -n -b 16 -r 44100 -c 2 -t wav - synth 1 sine 440 | (" + tool +
                  " -q -r 48k - -; echo $? >" + status + ") | sox -V1 -t wav - " + soxOut + " 2>/dev/null"), 0);
  EXPECT_EQ(Slurp(status), (std::vector<uint8_t>{'0', '\n'}));
  wav::Format got;
  EXPECT_EQ(ReadSamples(soxOut, &got).size(), 48000u * 4);
  EXPECT_EQ(got.sampleRate, 48000u);

  // Into a pipe the sizes read 0xFFFFFFFF ("to the end"); into a file they are filled in, and a
  // known input gives the same bytes as a named output.
  const std::string streamed = Temp("pipe_streamed.wav"), seekable = Temp("pipe_seekable.wav"), named = Temp("pipe_named.wav");
  ASSERT_EQ(Shell("cat " + in + " | " + tool + " -q - - | cat >" + streamed), 0);
  const std::vector<uint8_t> bytes = Slurp(streamed);
  ASSERT_GE(bytes.size(), 44u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 4, bytes.begin() + 8), (std::vector<uint8_t>(4, 0xFF)));
  EXPECT_EQ(ReadSamples(streamed), samples);
  ASSERT_EQ(Shell(tool + " -q " + in + " - >" + seekable), 0);
  ASSERT_EQ(Rawconv("-q " + in + " " + named), 0);
  EXPECT_EQ(Slurp(seekable), Slurp(named));
  ASSERT_EQ(Shell("cat " + in + " | " + tool + " -q - - >" + seekable), 0);
  EXPECT_EQ(ReadSamples(seekable), samples);
}

// The entries of a folder, but "." and "..".
int Entries(const std::string& dir) {
  int n = 0;
  DIR* d = ::opendir(dir.c_str());
  for (dirent* e; d && (e = ::readdir(d));) n += std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0;
  if (d) ::closedir(d);
  return n;
}

TEST(Cli, AnInterruptRemovesTheTemporaryFile) {
  // rawconv reads a stream that stops mid-way, so it is surely converting when the signal comes.
  const std::string dir = Temp("interrupt/");
  ::mkdir(dir.c_str(), 0777);
  const wav::Format f = WavFormat(2, 16, 16, false, 0);
  const std::string in = Temp("interrupt_in.wav");
  WriteInput(in, f, 10000);
  const std::vector<uint8_t> head = Slurp(in);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::dup2(fds[0], 0);
      ::close(fds[0]), ::close(fds[1]);
      // A test program started in the background of a script inherits SIGINT ignored, and rawconv
      // rightly leaves an ignored signal ignored: the child starts with the default disposition,
      // as from a terminal.
      ::signal(sig, SIG_DFL);
      const std::string out = dir + "out.wav";
      ::execl(RAWCONV_TOOL, RAWCONV_TOOL, "-q", "-", out.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[0]);
    ASSERT_EQ(::write(fds[1], head.data(), 4000), 4000);
    // Waits (at most ten seconds) for the temporary file, which shows that the conversion began.
    for (int tries = 0; tries < 2000 && Entries(dir) == 0; ++tries) ::usleep(5000);
    EXPECT_EQ(Entries(dir), 1);
    ::kill(pid, sig);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(fds[1]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(Entries(dir), 0) << "files left behind";
  }
}

TEST(Cli, EveryContainerRoundTrips) {
  struct Case {
    const char* ext;
    wav::Format f;
  } cases[] = {
      {"flac", WavFormat(2, 16, 16, false, 0)},   {"flac", WavFormat(6, 24, 24, false, 0x3F)},
      {"flac", WavFormat(1, 8, 8, false, 0)},     {"aiff", WavFormat(2, 16, 16, false, 0)},
      {"aif", WavFormat(1, 32, 32, false, 0)},    {"aiff", WavFormat(1, 8, 8, false, 0)},
      {"aifc", WavFormat(2, 32, 32, true, 0)},    {"aifc", WavFormat(2, 24, 24, false, 0)},
      {"caf", WavFormat(8, 32, 32, true, 0x63F)}, {"caf", WavFormat(2, 16, 16, false, 0)},
      {"w64", WavFormat(6, 24, 24, false, 0x3F)}, {"w64", WavFormat(1, 8, 8, false, 0)},
      {"w64", WavFormat(2, 32, 32, true, 0)},
  };
  const char* names[][2] = {{"flac", "FLAC"}, {"aiff", "AIFF"}, {"aif", "AIFF"}, {"aifc", "AIFF-C"},
                            {"caf", "CAF"}, {"w64", "Wave64"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ext) + " " + std::to_string(c.f.channels) + " x " + std::to_string(c.f.containerBits));
    const std::string in = Temp("container_in.wav"), mid = Temp(std::string("container.") + c.ext),
                      back = Temp("container_back.wav");
    const std::vector<uint8_t> samples = WriteInput(in, c.f, 1500);
    std::string err;
    ASSERT_EQ(Rawconv("-q " + in + " " + mid, &err), 0) << err;
    ASSERT_EQ(Rawconv("-q " + mid + " " + back, &err), 0) << err;
    wav::Format got;
    EXPECT_EQ(ReadSamples(back, &got), samples);
    EXPECT_EQ(got.channels, c.f.channels);
    EXPECT_EQ(got.isFloat, c.f.isFloat);
    EXPECT_EQ(got.channelMask, c.f.channels > 2 ? c.f.channelMask : 0u);
    ASSERT_EQ(Rawconv("-i " + mid), 0);
    for (const auto& n : names) {
      if (std::strcmp(n[0], c.ext) != 0) continue;
      EXPECT_NE(Stdout().find(std::string("container     ") + n[1] + "\n"), std::string::npos) << Stdout();
    }
  }
  // 20 valid bits are kept by WAV alone; the others store them as exact 24-bit samples. -t names
  // the container whatever the extension.
  const std::string in = Temp("container20.wav"), mid = Temp("container20.bin"), back = Temp("container20_back.wav");
  const std::vector<uint8_t> samples = WriteInput(in, WavFormat(2, 24, 20, false, 0x3), 700);
  ASSERT_EQ(Rawconv("-q -t caf " + in + " " + mid), 0);
  ASSERT_EQ(Rawconv("-i " + mid), 0);
  EXPECT_NE(Stdout().find("container     CAF"), std::string::npos) << Stdout();
  ASSERT_EQ(Rawconv("-q " + mid + " " + back), 0);
  wav::Format got;
  EXPECT_EQ(ReadSamples(back, &got), samples);
  EXPECT_EQ(got.EngineBits(), 24);
}

TEST(Cli, WhatAContainerCannotHoldIsRefusedBeforeAnyWork) {
  const std::string in = Temp("hold_in.wav"), side = Temp("hold_side.wav");
  WriteInput(in, WavFormat(2, 16, 16, false, 0), 100);
  WriteInput(side, WavFormat(6, 16, 16, false, 0x60F), 100);
  // 3 GB of 16-bit samples become 6 GB at 32 bits, which AIFF cannot hold and RF64 can.
  const std::string big = SparseWav("hold_big.wav", 3000000000u);
  struct Case {
    std::string args, out;
    const char* says;
  } cases[] = {
      {"-f " + in, "hold.flac", "FLAC cannot hold float samples"},
      {"-b 32 " + in, "hold.flac", "FLAC holds at most 24 bits per sample"},
      {"-f " + in, "hold.aiff", "AIFF cannot hold float samples (AIFF-C can: -t aifc)"},
      {side, "hold.flac", "FLAC files record no speaker mask: 6 channels are 0x3F (FL FR FC LFE BL BR), not 0x60F"},
      {"-b 32 " + big, "hold.aiff", "would not fit the 4 GiB an AIFF file holds"},
      {"-t flac " + in, "-", "standard output carries WAV only"},
  };
  for (const Case& c : cases) {
    const std::string out = c.out == "-" ? c.out : Temp(c.out);
    std::string err;
    EXPECT_EQ(Rawconv("-q " + c.args + " " + out, &err), 2) << c.args;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.args << ": " << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(c.out == "-" || !Exists(out)) << out;
  }
  std::remove(big.c_str());
}

}  // namespace
