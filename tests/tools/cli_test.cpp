// rawconv as users run it: round trips over every header variant, engine and host modes agreeing,
// block-size independence, and the exit codes of its errors. RAWCONV_TOOL and RAWCONV_PLUGIN are
// the paths of the tool and of the plug-in library under test.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/tools/wav_format.h"
#include "tools/rawconv/wav_io.h"

namespace {

std::string Temp(const std::string& name) { return ::testing::TempDir() + "rawconv_cli_" + name; }

// Runs rawconv with `args`; returns its exit status, stderr in *err.
int Rawconv(const std::string& args, std::string* err = nullptr) {
  const std::string errFile = Temp("stderr.txt");
  const std::string cmd = std::string(RAWCONV_TOOL) + " " + args + " 2>" + errFile + " >" + Temp("stdout.txt");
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
  wav::Writer w;
  std::string error;
  EXPECT_TRUE(w.Open(path, f, &error)) << error;
  w.Write(bytes.data(), frames);
  EXPECT_TRUE(w.Commit(&error)) << error;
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

bool Exists(const std::string& path) {
  std::ifstream in(path);
  return in.good();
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

TEST(Cli, HostModeDeliversWhatTheEngineDelivers) {
  const std::string in = Temp("host_in.wav"), viaEngine = Temp("engine.wav"), viaHost = Temp("host.wav");
  WriteInput(in, WavFormat(2, 16, 16, false, 0), 4000);
  ASSERT_EQ(Rawconv("-q -b 24 " + in + " " + viaEngine), 0);
  std::string err;
  ASSERT_EQ(Rawconv("-q -b 24 --host " + std::string(RAWCONV_PLUGIN) + " " + in + " " + viaHost, &err), 0) << err;
  EXPECT_EQ(ReadSamples(viaHost), ReadSamples(viaEngine));
  // What the plug-in does not offer is refused in host mode.
  EXPECT_EQ(Rawconv("-q -b 16 --dither --host " + std::string(RAWCONV_PLUGIN) + " " + in + " " + viaHost, &err), 1);
  EXPECT_NE(err.find("not offered by the plug-in"), std::string::npos) << err;
}

TEST(Cli, DownmixOutputStaysAlignedWithItsInput) {
  // 5.1 silence with one quiet click on front left at frame 1000: the stereo output has as many
  // frames as the input, and the click at the same frame.
  const wav::Format f = WavFormat(6, 16, 16, false, 0x3F);
  const uint32_t frames = 5000, click = 1000;
  std::vector<uint8_t> samples(frames * f.FrameBytes(), 0);
  samples[click * f.FrameBytes() + 1] = 0x20;  // FL = 0x2000, a quarter of full scale
  const std::string in = Temp("click51.wav"), out = Temp("click20.wav");
  {
    wav::Writer w;
    std::string error;
    ASSERT_TRUE(w.Open(in, f, &error)) << error;
    w.Write(samples.data(), frames);
    ASSERT_TRUE(w.Commit(&error)) << error;
  }
  ASSERT_EQ(Rawconv("-q -c 2 " + in + " " + out), 0);
  wav::Format got;
  const std::vector<uint8_t> stereo = ReadSamples(out, &got);
  ASSERT_EQ(got.channels, 2);
  ASSERT_EQ(stereo.size(), size_t(frames) * 4);
  uint32_t loudest = 0;
  int best = 0;
  for (uint32_t i = 0; i < frames; ++i) {
    const int left = std::abs(int16_t(stereo[i * 4] | stereo[i * 4 + 1] << 8));
    if (left > best) best = left, loudest = i;
  }
  EXPECT_EQ(loudest, click);
  EXPECT_GT(best, 0);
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
  struct Case {
    std::string args;
    int exit;
    const char* says;
  } cases[] = {
      {"--bits 12 " + in + " " + out, 1, "--bits"},
      {in, 1, "no output file"},
      {in + " " + in, 1, "overwrite the input"},
      {Temp("missing.wav") + " " + out, 2, "missing.wav"},
      {junk + " " + out, 2, "not a RIFF/WAVE file"},
      {"--mode 8 -c 1 " + in + " " + out, 3, "format pair refused: virtual surround modes need stereo output"},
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

}  // namespace
