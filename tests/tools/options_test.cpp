// rawconv's command line: values users type, and the ones it must refuse.
#include <gtest/gtest.h>

#include <vector>

#include "tools/rawconv/audio_file.h"
#include "frontend/names.h"
#include "tools/rawconv/options.h"

namespace {

// Feeds argument lists and single values to the option parsers and compares the returned flag, the
// stored values and the error text with tables of expected results. Parse puts a program name in
// front of each list, so the tables hold just what a user types; it takes the list by value, which
// leaves the caller's row unchanged. No null pointer follows the last argument, so the count is
// what marks the end. Tables of whole command lines build new Options for each row, so no setting
// carries over from one row to the next.
bool Parse(std::vector<const char*> args, rawconv::Options* o, std::string* error) {
  args.insert(args.begin(), "rawconv");
  return rawconv::ParseOptions(int(args.size()), const_cast<char**>(args.data()), o, error);
}

TEST(Options, Rates) {
  struct Case {
    const char* text;
    uint32_t hz;  // 0: refused
  } cases[] = {{"48000", 48000}, {"48k", 48000}, {"44.1k", 44100}, {"22.05k", 22050},
               {"8K", 8000},     {"0", 0},       {"-5", 0},        {"4.4444k", 0},
               {"k", 0},         {"12x", 0},     {"", 0},          {"99999999999", 0}};
  for (const Case& c : cases) {
    uint32_t hz = 0;
    EXPECT_EQ(rawconv::ParseRate(c.text, &hz), c.hz != 0) << c.text;
    // After a refusal the test makes no demand on what hz holds.
    if (c.hz) {
      EXPECT_EQ(hz, c.hz) << c.text;
    }
  }
}

// Hex digits work with or without 0x, so 3f and 0x3F are the same mask, but 0x alone has no
// digits. 0x123456789 needs 33 bits and is refused rather than cut short.
TEST(Options, MasksByHexOrLayoutName) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t mask;
  } cases[] = {{"5.1", true, 0x3F}, {"7.1", true, 0x63F}, {"stereo", true, 0x3},
               {"0x60F", true, 0x60F}, {"3f", true, 0x3F}, {"0x", false, 0},
               {"9.1", false, 0}, {"0x123456789", false, 0}};
  for (const Case& c : cases) {
    uint32_t mask = 0;
    EXPECT_EQ(rawconv::ParseMask(c.text, &mask), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(mask, c.mask) << c.text;
    }
  }
  EXPECT_STREQ(rawconv::LayoutName(0x3F), "5.1");
  // 0x60F has six bits set, as 5.1 does, yet a layout is matched by its exact mask, not by its
  // channel count. A mask without a name gives an empty string, not null.
  EXPECT_STREQ(rawconv::LayoutName(0x60F), "");
}

TEST(Options, AFullCommandLine) {
  rawconv::Options o;
  std::string error;
  // The mask 5.1 has six bits, in step with -c 6. --dither is followed by another option here, so
  // it has to work without a value.
  ASSERT_TRUE(Parse({"-r", "48k", "-b", "24", "-c", "6", "-m", "5.1", "--dither", "--shape", "2",
                     "--block", "7", "--no-flush", "--kernel", "x87", "-q", "in.wav", "out.wav"},
                    &o, &error))
      << error;
  EXPECT_EQ(o.rate, 48000u);
  EXPECT_EQ(o.bits, 24);
  EXPECT_EQ(o.channels, 6);
  EXPECT_TRUE(o.maskGiven);
  EXPECT_EQ(o.mask, 0x3Fu);
  // dither holds a number naming the form, so this checks only that it is not zero; the forms are
  // told apart in ManyFilesAndTheFormsOfDither.
  EXPECT_TRUE(o.dither);
  EXPECT_EQ(o.shape, 2u);
  EXPECT_EQ(o.block, 7u);
  EXPECT_FALSE(o.flush);
  EXPECT_EQ(o.kernel, "x87");
  EXPECT_EQ(o.input, "in.wav");
  EXPECT_EQ(o.output, "out.wav");
}

TEST(Options, ContainersByExtensionOrType) {
  using rawconv::Container;
  // Case is ignored, and only the last part of the path counts: the dot in dir.flac/out belongs to
  // the folder, so the file has no extension and falls back to WAV, as the bare dash does.
  const struct {
    const char* path;
    Container container;
  } cases[] = {{"out.flac", Container::kFlac}, {"OUT.FLAC", Container::kFlac}, {"a.aif", Container::kAiff},
               {"a.aiff", Container::kAiff},   {"a.aifc", Container::kAifc},    {"x.caf", Container::kCaf},
               {"x.w64", Container::kWave64},  {"x.wav", Container::kWav},      {"x.mp3", Container::kMp3},
               {"noext", Container::kWav},     {"dir.flac/out", Container::kWav}, {"-", Container::kWav}};
  for (const auto& c : cases) EXPECT_EQ(rawconv::ContainerOfPath(c.path), c.container) << c.path;
  // Each successful parse below expects a container other than the one c already holds, so a call
  // that returned true without storing anything would be caught.
  Container c = Container::kWav;
  EXPECT_TRUE(rawconv::ParseContainer("w64", &c));
  EXPECT_EQ(c, Container::kWave64);
  EXPECT_TRUE(rawconv::ParseContainer("AIFC", &c));
  EXPECT_EQ(c, Container::kAifc);
  EXPECT_TRUE(rawconv::ParseContainer("ogg", &c));
  EXPECT_EQ(c, Container::kVorbis);
  EXPECT_FALSE(rawconv::ParseContainer("m4a", &c));
  EXPECT_STREQ(rawconv::ContainerName(Container::kAifc), "AIFF-C");
}

TEST(Options, RefusesBadCommandLines) {
  // Rows that end in a and b supply both file names, so a missing file cannot be the reason for
  // the refusal.
  const std::vector<std::vector<const char*>> bad = {
      {},                                   // no input
      {"in.wav"},                           // no output
      {"-b", "12", "a", "b"},               // unsupported width
      {"-c", "9", "a", "b"},                // too many channels
      {"--shape", "3", "a", "b"},
      {"--block", "0", "a", "b"},
      {"-r"},                               // value missing
      {"--frobnicate", "a", "b"},
      {"a", "b", "c"},
      {"-f", "-b", "16", "a", "b"},         // float output is 32-bit
      {"-t", "m4a", "a", "b"},              // a container rawconv does not write
      {"-C", "x", "a", "b"},
  };
  for (const auto& args : bad) {
    rawconv::Options o;
    std::string error;
    EXPECT_FALSE(Parse(args, &o, &error));
    EXPECT_FALSE(error.empty());
  }
  rawconv::Options o;
  std::string error;
  EXPECT_TRUE(Parse({"-i", "in.wav"}, &o, &error)) << "--info needs no output";
  EXPECT_TRUE(Parse({"--help"}, &o, &error));
}

// Every value is checked where it is parsed, and the message names the values the option takes.
TEST(Options, RangesAreCheckedWhenParsed) {
  // Messages are compared whole, so changing a range or its wording means changing its row too.
  // They give the long option name even when the short one was typed: -r is reported as --rate.
  // Modes 12 and 73 and job count 65 lie one past the end of a valid range.
  struct Case {
    std::vector<const char*> args;
    const char* message;
  } cases[] = {
      {{"--mode", "12", "a", "b"}, "unknown mode 12 (0-11, 64-72 or a name: rawconv --help)"},
      {{"--mode", "73", "a", "b"}, "unknown mode 73 (0-11, 64-72 or a name: rawconv --help)"},
      {{"-r", "0", "a", "b"}, "bad value for --rate: '0' (1 to 4294967295 Hz, as 48000, 48k or 44.1k)"},
      {{"-c", "99", "a", "b"}, "bad value for --channels: '99' (1-8)"},
      {{"-b", "12", "a", "b"}, "bad value for --bits: '12' (8, 16, 20, 24, 32 or 64)"},
      {{"--level", "0", "a", "b"}, "bad value for --level: '0' (1-6: rawconv --help)"},
      {{"--level", "9", "a", "b"}, "bad value for --level: '9' (1-6: rawconv --help)"},
      {{"--quality", "2", "a", "b"}, "bad value for --quality: '2' (normal or high, 0 or 1)"},
      {{"--kernel", "mmx", "a", "b"}, "unknown kernel 'mmx' (x87, sse, avx or avx512)"},
      {{"-j", "0", "a", "-o", "d"}, "bad value for --jobs: '0' (1-64)"},
      {{"-j", "65", "a", "-o", "d"}, "bad value for --jobs: '65' (1-64)"},
      {{"a", "b", "c"}, "too many file names: 'c' (several inputs need -o FOLDER)"},
  };
  for (const Case& c : cases) {
    rawconv::Options o;
    std::string error;
    EXPECT_FALSE(Parse(c.args, &o, &error));
    EXPECT_EQ(error, c.message);
  }
}

TEST(Options, ManyFilesAndTheFormsOfDither) {
  rawconv::Options o;
  std::string error;
  // With -o naming a folder, the bare names are all inputs, even those typed before it; without it
  // the last of two names is the output. Here light is taken as the value of --dither.
  ASSERT_TRUE(Parse({"-j", "3", "-R", "--skip-existing", "x.wav", "dir", "-o", "out", "--dither", "light",
                     "--level", "6", "--quality", "high"}, &o, &error)) << error;
  EXPECT_EQ(o.inputs, (std::vector<std::string>{"x.wav", "dir"}));
  EXPECT_EQ(o.outputDir, "out");
  EXPECT_EQ(o.jobs, 3u);
  EXPECT_TRUE(o.recursive);
  EXPECT_TRUE(o.skipExisting);
  EXPECT_EQ(o.dither, rawconv::kDitherLight);
  EXPECT_EQ(o.level, 6u);
  EXPECT_EQ(o.quality, 1u);
  // The value of --dither is optional, so a following word is taken only if it names a form. In
  // the first row a is not one: it stays the input, and dither becomes triangular. Checking the
  // output name catches a parser that swallows a file name.
  struct Case {
    std::vector<const char*> args;
    uint32_t dither;
    const char* output;
  } cases[] = {{{"--dither", "a", "b"}, rawconv::kDitherTriangular, "b"},
               {{"--dither=light", "a", "b"}, rawconv::kDitherLight, "b"},
               {{"a", "--dither", "triangular", "b"}, rawconv::kDitherTriangular, "b"},
               {{"a", "b", "--dither"}, rawconv::kDitherTriangular, "b"}};
  for (const Case& c : cases) {
    rawconv::Options d;
    ASSERT_TRUE(Parse(c.args, &d, &error)) << error;
    EXPECT_EQ(d.dither, c.dither);
    EXPECT_EQ(d.output, c.output);
  }
  // With -i there is no output, so three names are three inputs, where the same names alone are
  // refused as too many.
  rawconv::Options info;
  ASSERT_TRUE(Parse({"-i", "a", "b", "c"}, &info, &error)) << error;
  EXPECT_EQ(info.inputs.size(), 3u);
}

TEST(Options, ModesByNameOrNumber) {
  // ParseMode accepts numbers beyond the modes that exist, up to 4294967295, the largest 32-bit
  // value; the range is enforced by ParseOptions, which refuses 12. Names, unlike file extensions,
  // must match in case.
  struct Case {
    const char* text;
    bool ok;
    uint32_t mode;
  } cases[] = {{"auto", true, 0},           {"route", true, 1},          {"upmix", true, 2},
               {"upmix-centre", true, 3},   {"matrix", true, 4},         {"downmix", true, 5},
               {"matrix-centre", true, 6},  {"downmix-alt", true, 7},    {"headphones", true, 8},
               {"headphones-limited", true, 9}, {"speakers", true, 10},  {"speakers-limited", true, 11},
               {"pick-fl", true, 64},       {"pick-lfe", true, 67},      {"pick-sr", true, 72},
               {"0", true, 0},              {"66", true, 66},            {"4294967295", true, 0xFFFFFFFFu},
               {"4294967296", false, 0},    {"-1", false, 0},            {"Upmix", false, 0},
               {"pick-xx", false, 0},       {"", false, 0},              {"2x", false, 0}};
  for (const Case& c : cases) {
    // Starting from a value no row expects shows that mode 0 was really stored for auto and 0.
    uint32_t mode = 12345;
    EXPECT_EQ(rawconv::ParseMode(c.text, &mode), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(mode, c.mode) << c.text;
    }
  }
  // Every named mode is in the help, under its name, and its name leads back to it.
  const std::string help = rawconv::ModeHelp();
  // Going up to 99 covers both ranges, 0-11 and 64-72, and the gap between them; numbers without a
  // name are skipped.
  for (uint32_t mode = 0; mode < 100; ++mode) {
    const std::string name = rawconv::ModeName(mode);
    if (name.empty()) continue;
    // The spaces around the name keep a longer one from matching: without them, upmix would be
    // found inside upmix-centre.
    EXPECT_NE(help.find("  " + name + " "), std::string::npos) << name;
    uint32_t back = 0;
    EXPECT_TRUE(rawconv::ParseMode(name, &back));
    EXPECT_EQ(back, mode);
  }
  EXPECT_STREQ(rawconv::ModeName(12), "");
  rawconv::Options o;
  std::string error;
  EXPECT_TRUE(Parse({"--mode", "pick-fc", "a", "b"}, &o, &error));
  EXPECT_EQ(o.mode, 66u);
  EXPECT_FALSE(Parse({"--mode", "sideways", "a", "b"}, &o, &error));
}

}  // namespace
