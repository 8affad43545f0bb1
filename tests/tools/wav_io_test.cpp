// The WAV reader and writer: every header variant survives a round trip byte for byte, files
// past the RIFF limit become RF64, and malformed or cut-short files are refused or read as far as
// they go.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/tools/scratch_dir.h"
#include "tests/tools/wav_format.h"
#include "tools/rawconv/wav_io.h"

namespace {

// Files are made either by wav::Writer or byte by byte from the tests' own tables, then opened
// with wav::Reader, and the format, frame counts, samples or error text are compared. A Writer
// goes through Open, Write and Commit, and is destroyed before its file is looked at. Hand-made
// headers cover what the writer would not produce, such as foreign chunks, false sizes and
// repeated formats. The files live in the process's scratch folder.
std::string TempPath(const std::string& name) { return scratch::Path(name); }

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<uint8_t> Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The temporary stream is closed at the end of the statement, so the bytes are on file before a
// reader opens it. Old contents are replaced, which lets loops reuse one path.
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
    // The step of 7 is odd, so the byte values repeat only after 256 bytes, and a block that is
    // shifted or written twice shows up in the comparison.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i * 7 + 3);
    std::string error;
    {
      wav::Writer w;
      ASSERT_TRUE(w.Open(path, c.format, &error)) << error;
      ASSERT_TRUE(w.Write(samples.data(), 30));
      // Write counts in frames but the pointer moves in bytes: for 16-bit stereo the second call
      // starts at byte 120. Two calls check that the writer appends.
      ASSERT_TRUE(w.Write(samples.data() + 30 * c.format.FrameBytes(), 7));
      ASSERT_TRUE(w.Commit(&error)) << error;
    }
    wav::Reader r;
    ASSERT_TRUE(r.Open(path, &error)) << error;
    EXPECT_EQ(r.format().extensible, c.extensible);
    EXPECT_EQ(r.format().channels, c.format.channels);
    EXPECT_EQ(r.format().containerBits, c.format.containerBits);
    // The valid width is what must come back here, so 20 bits in a 24-bit container read as 20.
    EXPECT_EQ(r.format().EngineBits(), c.format.validBits);
    EXPECT_EQ(r.format().isFloat, c.format.isFloat);
    // The plain header has no field for a mask, so the usual stereo mask 0x3 is read back as 0.
    EXPECT_EQ(r.format().channelMask, c.extensible ? c.format.channelMask : 0u);
    ASSERT_EQ(r.frames(), 37u);
    std::vector<uint8_t> back(samples.size());
    // The buffer holds just 37 frames, so Read must stop at the end of the data whatever it is
    // asked for.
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
  // LIST declares 3 bytes but takes up 4 with its pad; without skipping the pad, the search for
  // the next chunk would start one byte early. The pad after the samples must not count as a
  // fourth frame. The RIFF size of 0 does not prevent opening.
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
    // One byte is changed in a valid 44-byte header, so each refusal has a single cause. Offset 20
    // is the format tag, 22 the channels, 32 the block size and 34 the bits. A block size of 5
    // contradicts 2 channels of 2 bytes, which make 4.
    bytes[c.at] = c.value;
    Spew(path, bytes);
    wav::Reader r;
    std::string error;
    EXPECT_FALSE(r.Open(path, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  // The first 36 bytes are the 12-byte RIFF header and the 24-byte format chunk, so the file ends
  // just where the data chunk would begin.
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
  // A file left under this name would make the checks below fail for the wrong reason.
  std::remove(path.c_str());
  {
    wav::Writer w;
    std::string error;
    ASSERT_TRUE(w.Open(path, WavFormat(2, 16, 16, false, 0), &error));
    uint8_t frame[4] = {};
    w.Write(frame, 1);
  }
  EXPECT_TRUE(Slurp(path).empty());
  // Slurp cannot tell a missing file from an empty one, so opening it shows that the name itself
  // is gone.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  EXPECT_EQ(f, nullptr);
  if (f) std::fclose(f);
}

}  // namespace

namespace {

// The bytes of a hex string with spaces.
std::vector<uint8_t> Hex(const char* text) {
  std::vector<uint8_t> out;
  for (const char* p = text; *p;) {
    if (*p == ' ') { ++p; continue; }
    // Digits must come in pairs, with spaces only between pairs, because each step takes two
    // characters at once: "5249" gives 0x52 and 0x49.
    out.push_back(uint8_t(std::stoi(std::string(p, 2), nullptr, 16)));
    p += 2;
  }
  return out;
}

TEST(WavIo, ADataChunkCutShortGivesTheFramesItHolds) {
  // Stereo 16-bit: the data chunk declares 8 bytes (2 frames) and the file holds 4.
  const std::string path = TempPath("cut.wav");
  Spew(path, Hex("52494646 28000000 57415645 666d7420 10000000 0100 0200 44ac0000 10b10200 0400 1000 "
                 "64617461 08000000 01000200"));
  wav::Reader r;
  std::string error;
  ASSERT_TRUE(r.Open(path, &error)) << error;
  EXPECT_EQ(r.frames(), 1u);
  // promised keeps the header's claim, 8 / 4 = 2 frames, while frames counts what is really there,
  // 4 / 4 = 1.
  EXPECT_EQ(r.promised(), 2u);
  uint8_t got[8] = {};
  EXPECT_EQ(r.Read(got, 2), 1u);
  EXPECT_EQ(got[2], 2);
  EXPECT_EQ(r.Read(got, 2), 0u);
  // Running out of data early is a normal end, not a read error; callers learn of the loss by
  // comparing frames with promised.
  EXPECT_FALSE(r.failed());
  std::remove(path.c_str());
}

TEST(WavIo, ASecondFormatChunkIsRefused) {
  const char* stereo16 = "666d7420 10000000 0100 0200 44ac0000 10b10200 0400 1000 ";
  struct Case {
    const char* name;
    std::string fmts;
  } cases[] = {
      {"extensible 5.1, then plain stereo",
       std::string("666d7420 28000000 feff 0600 44ac0000 88130800 0c00 1000 1600 1000 3f000000 "
                   "0100 0000 0000 1000 8000 00aa 0038 9b71 ") + stereo16},
      {"float, then 16-bit PCM", std::string("666d7420 10000000 0300 0200 44ac0000 20620500 0800 2000 ") + stereo16},
  };
  const std::string path = TempPath("twofmt.wav");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each format chunk is valid by itself, so only the repetition can be refused. Choosing one
    // would be a guess about the frame size: 12 bytes against 4 in the first case, 8 against 4 in
    // the second.
    Spew(path, Hex(("52494646 00000000 57415645 " + c.fmts + "64617461 04000000 01000200").c_str()));
    wav::Reader r;
    std::string error;
    EXPECT_FALSE(r.Open(path, &error));
    EXPECT_NE(error.find("two format chunks"), std::string::npos) << error;
  }
  std::remove(path.c_str());
}

TEST(WavIo, LargeFilesBecomeRf64AndReadBack) {
  // The writer's RIFF limit lowered to a few hundred bytes stands for the 4 GiB one.
  const wav::Format f = WavFormat(2, 16, 16, false, 0);
  std::vector<uint8_t> samples(4 * 100);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i * 13 + 1);
  struct Case {
    const char* name;
    uint64_t limit, expected;  // the writer's limit and the data size it is told to expect
    const char* form;          // what the file must start with
    // The 80-byte header is the plain 44 plus a 36-byte chunk: 8 bytes of chunk header and 28 of
    // contents. It has the same length as JUNK or ds64, so the samples start at the same place in
    // both forms.
    size_t header;             // bytes before the samples
  } cases[] = {
      {"known and small: the plain header", wav::kRiffLimit, samples.size(), "RIFF", 44},
      {"unknown size, fits: RIFF with a JUNK placeholder", wav::kRiffLimit, rawconv::kUnknownLength, "RIFF", 80},
      {"past the limit: RF64", 300, rawconv::kUnknownLength, "RF64", 80},
      {"expected past the limit: RF64", 300, samples.size(), "RF64", 80},
  };
  const std::string path = TempPath("rf64.wav");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    {
      wav::Writer w;
      // The limit must be set before Open, which already picks the header from the expected size:
      // 400 bytes of samples under the normal limit get the short one.
      w.SetRiffLimitForTest(c.limit);
      ASSERT_TRUE(w.Open(path, f, &error, c.expected)) << error;
      ASSERT_TRUE(w.Write(samples.data(), 100));
      ASSERT_TRUE(w.Commit(&error)) << error;
    }
    const std::vector<uint8_t> bytes = Slurp(path);
    ASSERT_EQ(bytes.size(), c.header + samples.size());
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), c.form);
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), bytes.begin() + long(c.header)));
    wav::Reader r;
    ASSERT_TRUE(r.Open(path, &error)) << error;
    EXPECT_STREQ(r.container(), std::string(c.form) == "RF64" ? "RF64" : "WAV");
    EXPECT_EQ(r.frames(), 100u);
    // An intact file reports 0 here, not its own frame count.
    EXPECT_EQ(r.promised(), 0u);
  }
  std::remove(path.c_str());
}

TEST(WavIo, SparseFilesBeyondFourGiBReadTheirSizeFromDs64) {
  // 5 GB of 16-bit stereo silence cost no disk in a sparse file. Both forms carry a ds64 chunk and
  // 0xFFFFFFFF in the 32-bit fields: RF64, and RIFF as some writers leave it.
  const uint64_t data = 5000000000ull;
  for (const char* form : {"RF64", "RIFF"}) {
    SCOPED_TRACE(form);
    std::vector<uint8_t> h = Hex(
        "00000000 ffffffff 57415645 64733634 1c000000 0000000000000000 0000000000000000 0000000000000000 "
        "00000000 666d7420 10000000 0100 0200 44ac0000 10b10200 0400 1000 64617461 ffffffff");
    std::memcpy(h.data(), form, 4);
    // The ds64 data size sits at bytes 28 to 35, lowest byte first. 5000000000 is 0x12A05F200, so
    // a reader that kept only 32 bits would see 705032704 bytes. The other ds64 fields stay zero,
    // and the file must open all the same.
    for (int i = 0; i < 8; ++i) h[28 + i] = uint8_t(data >> (8 * i));
    const std::string path = TempPath("sparse.wav");
    Spew(path, h);
    // Growing the file this way adds a hole that reads as zeros.
    ASSERT_EQ(::truncate(path.c_str(), off_t(h.size() + data)), 0);
    wav::Reader r;
    std::string error;
    ASSERT_TRUE(r.Open(path, &error)) << error;
    // The RIFF pass must report RF64 too, so the name does not simply repeat the first four bytes.
    EXPECT_STREQ(r.container(), "RF64");
    EXPECT_EQ(r.frames(), data / 4);
    // Filled with ones, so a zero afterwards proves that Read stored a sample.
    uint8_t frame[4] = {1, 1, 1, 1};
    EXPECT_EQ(r.Read(frame, 1), 1u);
    EXPECT_EQ(frame[0], 0);
    std::remove(path.c_str());
  }
}

// A writer that knew nothing of RF64 wrapped the sizes of 4 GiB + 1000 bytes of data to 1000; the
// data runs to the end of the file and is read whole, with a warning. Where a chunk follows the
// declared size, the size is believed.
TEST(WavIo, DataPastAWrappedSizeIsReadToTheEnd) {
  const uint64_t data = (uint64_t(1) << 32) + 1000;
  std::vector<uint8_t> h = Hex(
      "52494646 0c040000 57415645 666d7420 10000000 0100 0200 44ac0000 10b10200 0400 1000 64617461 e8030000");
  const std::string path = TempPath("wrapped.wav");
  Spew(path, h);
  ASSERT_EQ(::truncate(path.c_str(), off_t(h.size() + data)), 0);
  std::string error;
  {
    wav::Reader r;
    ASSERT_TRUE(r.Open(path, &error)) << error;
    EXPECT_EQ(r.frames(), data / 4);
    EXPECT_EQ(r.promised(), 0u);
    EXPECT_NE(r.warning().find("wrapped at 4 GiB"), std::string::npos) << r.warning();
  }
  // The same declared size with a chunk after it: 250 frames, and no warning.
  std::vector<uint8_t> chunk = Hex("4a554e4b 04000000 00000000");
  {
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_TRUE(f);
    std::fseek(f, long(h.size() + 1000), SEEK_SET);
    std::fwrite(chunk.data(), 1, chunk.size(), f);
    std::fclose(f);
    ASSERT_EQ(::truncate(path.c_str(), off_t(h.size() + 1000 + chunk.size())), 0);
    wav::Reader r;
    ASSERT_TRUE(r.Open(path, &error)) << error;
    EXPECT_EQ(r.frames(), 250u);
    EXPECT_EQ(r.warning(), "");
  }
  std::remove(path.c_str());
}

// Float samples get the 18-byte format chunk (cbSize 0) and a fact chunk with the frame count;
// tags and markers follow the data and read back.
TEST(WavIo, FloatHeadersAndMetadataAreWrittenAsReadersExpect) {
  const std::string path = TempPath("float.wav");
  rawconv::Metadata m;
  m.Set(rawconv::Tag::kTitle, "odd");  // an odd length, padded
  m.cues = {{7, 3, "three"}};
  std::string error;
  {
    wav::Writer w;
    ASSERT_TRUE(w.Open(path, WavFormat(1, 32, 32, true, 0), &error, 20)) << error;  // no room for RF64
    const float samples[5] = {0.5f, -0.5f, 0.25f, 0, 1};
    w.SetMetadata(m);
    ASSERT_TRUE(w.Write(samples, 5));
    ASSERT_TRUE(w.Commit(&error)) << error;
  }
  const std::vector<uint8_t> file = Slurp(path);
  ASSERT_GE(file.size(), 58u);
  EXPECT_EQ(std::string(file.begin() + 12, file.begin() + 16), "fmt ");
  EXPECT_EQ(file[16], 18);
  EXPECT_EQ(file[36] | file[37] << 8, 0);  // cbSize
  EXPECT_EQ(std::string(file.begin() + 38, file.begin() + 42), "fact");
  EXPECT_EQ(file[46], 5);
  EXPECT_EQ(std::string(file.begin() + 50, file.begin() + 54), "data");
  EXPECT_EQ(file[4] | file[5] << 8 | file[6] << 16, int(file.size() - 8));  // the RIFF size counts the tail
  wav::Reader r;
  ASSERT_TRUE(r.Open(path, &error)) << error;
  EXPECT_EQ(r.frames(), 5u);
  EXPECT_TRUE(r.format().isFloat);
  ASSERT_TRUE(r.metadata().Find(rawconv::Tag::kTitle));
  EXPECT_EQ(*r.metadata().Find(rawconv::Tag::kTitle), "odd");
  ASSERT_EQ(r.metadata().cues.size(), 1u);
  EXPECT_EQ(r.metadata().cues[0].id, 7u);
  EXPECT_EQ(r.metadata().cues[0].frame, 3u);
  EXPECT_EQ(r.metadata().cues[0].label, "three");
  // sox reads it without a word.
  const std::string cmd = "sox -V2 " + path + " -n 2>&1";
  std::FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_TRUE(p);
  char said[512] = {};
  const size_t n = std::fread(said, 1, sizeof said - 1, p);
  ::pclose(p);
  EXPECT_EQ(std::string(said, n), "");
  std::remove(path.c_str());
}

}  // namespace
