// The WAV reader and writer: every header variant survives a round trip byte for byte, and
// malformed files are refused with a reason.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/tools/wav_format.h"
#include "tools/rawconv/wav_io.h"

namespace {

// Per process, so that test runs in other build folders at the same time keep their own files.
std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + "rawconv_wav_" + std::to_string(::getpid()) + "_" + name;
}

std::vector<uint8_t> Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void Spew(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

TEST(WavIo, EveryVariantRoundTrips) {
  struct Case {
    const char* name;
    wav::Format format;
    bool extensible;  // what the writer must choose
  } cases[] = {
      {"u8 mono", WavFormat(1, 8, 8, false, 0), false},
      {"s16 stereo", WavFormat(2, 16, 16, false, 0), false},
      {"s16 stereo with its usual mask", WavFormat(2, 16, 16, false, 0x3), false},
      {"s24 stereo", WavFormat(2, 24, 24, false, 0), false},
      {"s32 mono", WavFormat(1, 32, 32, false, 0), false},
      {"float stereo", WavFormat(2, 32, 32, true, 0), false},
      {"20 in 24", WavFormat(2, 24, 20, false, 0x3), true},
      {"5.1 s16", WavFormat(6, 16, 16, false, 0x3F), true},
      {"stereo with a side mask", WavFormat(2, 16, 16, false, 0x600), true},
      {"7.1 float", WavFormat(8, 32, 32, true, 0x63F), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = TempPath("roundtrip.wav");
    std::vector<uint8_t> samples(c.format.FrameBytes() * 37);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i * 7 + 3);
    std::string error;
    {
      wav::Writer w;
      ASSERT_TRUE(w.Open(path, c.format, &error)) << error;
      ASSERT_TRUE(w.Write(samples.data(), 30));
      ASSERT_TRUE(w.Write(samples.data() + 30 * c.format.FrameBytes(), 7));
      ASSERT_TRUE(w.Commit(&error)) << error;
    }
    wav::Reader r;
    ASSERT_TRUE(r.Open(path, &error)) << error;
    EXPECT_EQ(r.format().extensible, c.extensible);
    EXPECT_EQ(r.format().channels, c.format.channels);
    EXPECT_EQ(r.format().containerBits, c.format.containerBits);
    EXPECT_EQ(r.format().EngineBits(), c.format.validBits);
    EXPECT_EQ(r.format().isFloat, c.format.isFloat);
    EXPECT_EQ(r.format().channelMask, c.extensible ? c.format.channelMask : 0u);
    ASSERT_EQ(r.frames(), 37u);
    std::vector<uint8_t> back(samples.size());
    EXPECT_EQ(r.Read(back.data(), 100), 37u);
    EXPECT_EQ(back, samples);
    EXPECT_EQ(r.Read(back.data(), 1), 0u);
    std::remove(path.c_str());
  }
}

TEST(WavIo, OddDataAndForeignChunksAreSkippedCorrectly) {
  // Mono 8-bit, 3 frames (odd data size, so a pad byte follows), with a LIST chunk before the data.
  std::vector<uint8_t> f = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E',
                            'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0, 0x44, 0xAC, 0, 0,
                            0x44, 0xAC, 0, 0, 1, 0, 8, 0,
                            'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0,
                            'd', 'a', 't', 'a', 3, 0, 0, 0, 10, 20, 30, 0};
  const std::string path = TempPath("chunks.wav");
  Spew(path, f);
  wav::Reader r;
  std::string error;
  ASSERT_TRUE(r.Open(path, &error)) << error;
  uint8_t got[8] = {};
  EXPECT_EQ(r.Read(got, 8), 3u);
  EXPECT_EQ(got[0], 10);
  EXPECT_EQ(got[2], 30);
  std::remove(path.c_str());
}

TEST(WavIo, RefusesWhatItCannotRead) {
  std::vector<uint8_t> pcm16 = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E',
                                'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0, 0x44, 0xAC, 0, 0,
                                0x10, 0xB1, 2, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
  struct Case {
    const char* name;
    size_t at;
    uint8_t value;
    const char* reason;
  } cases[] = {
      {"not RIFF", 0, 'X', "not a RIFF/WAVE file"},
      {"compressed", 20, 2, "compressed"},
      {"no channels", 22, 0, "no channels"},
      {"12-bit", 34, 12, "12-bit"},
      {"wrong block size", 32, 5, "block size"},
  };
  const std::string path = TempPath("bad.wav");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = pcm16;
    bytes[c.at] = c.value;
    Spew(path, bytes);
    wav::Reader r;
    std::string error;
    EXPECT_FALSE(r.Open(path, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  Spew(path, std::vector<uint8_t>(pcm16.begin(), pcm16.begin() + 36));
  wav::Reader truncated;
  std::string error;
  EXPECT_FALSE(truncated.Open(path, &error));
  EXPECT_EQ(error, "no data chunk");
  wav::Reader missing;
  EXPECT_FALSE(missing.Open(TempPath("does-not-exist.wav"), &error));
  std::remove(path.c_str());
}

TEST(WavIo, AnUncommittedWriterLeavesNothingBehind) {
  const std::string path = TempPath("partial.wav");
  std::remove(path.c_str());
  {
    wav::Writer w;
    std::string error;
    ASSERT_TRUE(w.Open(path, WavFormat(2, 16, 16, false, 0), &error));
    uint8_t frame[4] = {};
    w.Write(frame, 1);
  }
  EXPECT_TRUE(Slurp(path).empty());
  std::FILE* f = std::fopen(path.c_str(), "rb");
  EXPECT_EQ(f, nullptr);
  if (f) std::fclose(f);
}

}  // namespace
