// rawconv over many files (-o FOLDER): mirrored trees and names, the same bytes as one file at a
// time, failures that do not stop the others, --skip-existing, the summary and the progress line;
// and the count of clipped samples that every conversion reports. RAWCONV_TOOL is the tool.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/wait.h>
#include <utime.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/tools/scratch_dir.h"
#include "tests/tools/wav_format.h"
#include "tools/rawconv/batch.h"
#include "tools/rawconv/wav_io.h"

namespace {

std::string Temp(const std::string& name) { return scratch::Path(name); }

// Runs rawconv with `args` (paths relative to the scratch folder); its exit status, stderr in *err.
int Rawconv(const std::string& args, std::string* err = nullptr) {
  const std::string cmd = "cd " + scratch::Dir() + " && timeout 120 " + RAWCONV_TOOL + " " + args +
                          " 2>stderr.txt >stdout.txt";
  const int status = std::system(cmd.c_str());
  if (err) {
    std::ifstream in(Temp("stderr.txt"));
    err->assign(std::istreambuf_iterator<char>(in), {});
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<uint8_t> Slurp(const std::string& path) {
  std::ifstream in(Temp(path), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(Temp(path).c_str(), &st) == 0;
}

void MakeDir(const std::string& path) { ::mkdir(Temp(path).c_str(), 0777); }

// A 16-bit stereo file of `frames` frames of a sine at `amplitude` (of full scale; more clips).
void WriteSine(const std::string& path, uint32_t frames, double amplitude = 0.5, uint16_t channels = 2) {
  const wav::Format f = WavFormat(channels, 16, 16, false, 0);
  std::vector<uint8_t> bytes;
  for (uint32_t n = 0; n < frames; ++n) {
    double x = amplitude * std::sin(n * 0.0625);
    const int v = int(std::lround(32767 * (x > 1 ? 1 : x < -1 ? -1 : x)));
    for (uint16_t c = 0; c < channels; ++c) bytes.push_back(uint8_t(v)), bytes.push_back(uint8_t(v >> 8));
  }
  wav::Writer w;
  std::string error;
  ASSERT_TRUE(w.Open(Temp(path), f, &error)) << error;
  w.Write(bytes.data(), frames);
  ASSERT_TRUE(w.Commit(&error)) << error;
}

TEST(BatchNames, MirroredWithTheExtensionOfTheType) {
  using rawconv::BatchOutputName;
  EXPECT_EQ(BatchOutputName("out", "a.wav", ""), "out/a.wav");
  EXPECT_EQ(BatchOutputName("out/", "sub/a.wav", "FLAC"), "out/sub/a.flac");
  EXPECT_EQ(BatchOutputName("out", "a.b/c", "w64"), "out/a.b/c.w64");
  EXPECT_EQ(BatchOutputName("/x", "take.1.aiff", "wav"), "/x/take.1.wav");
  for (const char* yes : {"a.wav", "B.FLAC", "c.aif", "d.w64", "e.caf"}) EXPECT_TRUE(rawconv::LooksLikeAudio(yes)) << yes;
  for (const char* no : {"cover.jpg", "notes", "wav", "a.wav.txt"}) EXPECT_FALSE(rawconv::LooksLikeAudio(no)) << no;
}

// A tree converted at once on three threads gives the bytes that one file at a time gives, under
// mirrored names; what is not audio is passed over, and the output folder is never read as input.
TEST(Batch, ATreeGivesWhatOneFileAtATimeGives) {
  MakeDir("tree");
  MakeDir("tree/album");
  MakeDir("tree/album/disc 2");
  const std::vector<std::string> files = {"tree/one.wav", "tree/album/two.wav", "tree/album/disc 2/three.wav",
                                          "tree/album/four.wav"};
  for (size_t i = 0; i < files.size(); ++i) WriteSine(files[i], 3000 + 977 * uint32_t(i));
  std::ofstream(Temp("tree/album/cover.jpg")) << "not audio";
  MakeDir("tree/converted");  // the output folder inside the tree
  std::string err;
  ASSERT_EQ(Rawconv("-j 3 -r 48k -t flac -R tree -o tree/converted", &err), 0) << err;
  EXPECT_NE(err.find("rawconv: 4 files (4 converted, 0 skipped, 0 failed)"), std::string::npos) << err;
  EXPECT_NE(err.find("x real time"), std::string::npos) << err;
  EXPECT_EQ(err.find("elapsed"), std::string::npos) << "no progress line off a terminal: " << err;
  for (const std::string& f : files) {
    const std::string rel = f.substr(5, f.size() - 5 - 4);
    ASSERT_EQ(Rawconv("-r 48k \"" + f + "\" single.flac", &err), 0) << err;
    EXPECT_EQ(Slurp("tree/converted/" + rel + ".flac"), Slurp("single.flac")) << rel;
  }
  EXPECT_FALSE(Exists("tree/converted/album/cover.flac"));
  EXPECT_FALSE(Exists("tree/converted/converted"));
  // Asked for, the progress line shows files done, times and speed.
  ASSERT_EQ(Rawconv("-S -R tree/album -o progress", &err), 0) << err;
  EXPECT_NE(err.find("/3 files  "), std::string::npos) << err;
  EXPECT_NE(err.find(" elapsed, "), std::string::npos) << err;
}

// Every file that fails is named on one line, the others convert, and the status is 2.
TEST(Batch, FailuresAreNamedAndTheOthersGoOn) {
  MakeDir("mixed");
  MakeDir("mixed/folder");
  MakeDir("mixed/other");
  WriteSine("mixed/good.wav", 2000);
  WriteSine("mixed/other/good.wav", 2000);
  std::ofstream(Temp("mixed/broken.wav")) << "RIFF, but nothing else";
  std::string err;
  EXPECT_EQ(Rawconv("mixed/good.wav mixed/broken.wav mixed/missing.wav mixed/folder mixed/other/good.wav "
                    "-o mixed-out",
                    &err),
            2);
  for (const char* line : {"rawconv: mixed/broken.wav: ", "rawconv: mixed/missing.wav: No such file or directory\n",
                           "rawconv: mixed/folder: a folder (rawconv -R converts its tree)\n",
                           "rawconv: mixed/other/good.wav: its output mixed-out/good.wav is already that of mixed/good.wav\n",
                           "5 files (1 converted, 0 skipped, 4 failed)"}) {
    EXPECT_NE(err.find(line), std::string::npos) << line << " in:\n" << err;
  }
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 5) << err;
  EXPECT_TRUE(Exists("mixed-out/good.wav"));
  EXPECT_FALSE(Exists("mixed-out/broken.wav"));
}

// An output newer than its input is kept; one older than its input is converted again.
TEST(Batch, SkipExistingKeepsOnlyWhatIsNewer) {
  MakeDir("skip");
  WriteSine("skip/a.wav", 1500);
  WriteSine("skip/b.wav", 1500);
  std::string err;
  ASSERT_EQ(Rawconv("-R skip -o skip-out -b 24", &err), 0) << err;
  std::ofstream(Temp("skip-out/a.wav")) << "kept";
  // Newer than its input by ten seconds: written within the same clock tick, the two could carry
  // one time.
  struct stat input;
  ASSERT_EQ(::stat(Temp("skip/a.wav").c_str(), &input), 0);
  const struct utimbuf newer = {input.st_mtime + 10, input.st_mtime + 10};
  ASSERT_EQ(::utime(Temp("skip-out/a.wav").c_str(), &newer), 0);
  const struct utimbuf old = {1000000000, 1000000000};
  ASSERT_EQ(::utime(Temp("skip-out/b.wav").c_str(), &old), 0);  // older than its input
  ASSERT_EQ(Rawconv("--skip-existing -R skip -o skip-out -b 24", &err), 0) << err;
  EXPECT_NE(err.find("2 files (1 converted, 1 skipped, 0 failed)"), std::string::npos) << err;
  const std::vector<uint8_t> kept = Slurp("skip-out/a.wav");
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "kept");
  EXPECT_GT(Slurp("skip-out/b.wav").size(), 1500u * 6);
}

size_t Entries(const std::string& dir) {
  size_t n = 0;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) n += std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0;
    ::closedir(d);
  }
  return n;
}

// An interrupt while several files are being written removes every one of them: the threads
// leave the signal to the main thread, whose handler knows all the temporary files.
TEST(Batch, AnInterruptRemovesEveryUnfinishedOutput) {
  WriteSine("head.wav", 20000);
  const std::vector<uint8_t> head = Slurp("head.wav");
  const std::string out = Temp("interrupted");
  std::vector<std::string> fifos = {Temp("stall1.wav"), Temp("stall2.wav"), Temp("stall3.wav")};
  for (const std::string& f : fifos) ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGTERM, SIG_DFL);
    ::execl(RAWCONV_TOOL, RAWCONV_TOOL, "-q", "-j", "3", fifos[0].c_str(), fifos[1].c_str(), fifos[2].c_str(),
            "-o", out.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Each input stalls after its first 8000 bytes, so all three are surely being converted.
  std::vector<int> writers;
  for (const std::string& f : fifos) {
    // Without a reader a non-blocking open fails: wait for rawconv's (ten seconds at most).
    int fd = -1;
    for (int tries = 0; tries < 2000 && fd < 0; ++tries) {
      if ((fd = ::open(f.c_str(), O_WRONLY | O_NONBLOCK)) < 0) ::usleep(5000);
    }
    ASSERT_GE(fd, 0) << "rawconv never opened " << f;
    writers.push_back(fd);
    ASSERT_EQ(::write(fd, head.data(), 8000), 8000);
  }
  for (int tries = 0; tries < 2000 && Entries(out) < 3; ++tries) ::usleep(5000);
  EXPECT_EQ(Entries(out), 3u);
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  for (int fd : writers) ::close(fd);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(Entries(out), 0u) << "files left behind";
}

// Clipping is counted and warned about once, with the way out; -v says how many in every case.
TEST(Clipping, CountedWarnedOnceAndReported) {
  WriteSine("loud.wav", 4410, 0.98, 6);  // every speaker loud: virtual surround sums them
  std::string err;
  ASSERT_EQ(Rawconv("--mode headphones -c 2 -v loud.wav clipped.wav", &err), 0) << err;
  EXPECT_NE(err.find(" samples clipped (mode headphones); try --level 2\n"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "one warning: " << err;
  std::ifstream out(Temp("stdout.txt"));
  const std::string verbose{std::istreambuf_iterator<char>(out), {}};
  const size_t line = verbose.find("clipped.wav: WAV, 44100 Hz, 16-bit PCM, 2 channels, 4410 frames, peak ");
  ASSERT_NE(line, std::string::npos) << verbose;
  const std::string count = verbose.substr(verbose.rfind(", ", verbose.find(" samples clipped", line)) + 2);
  EXPECT_EQ(err.substr(9, err.find(' ', 9) - 9), count.substr(0, count.find(' '))) << "the same count";
  // The lower level brings in the limiter: no warning, and -v counts none.
  ASSERT_EQ(Rawconv("--mode headphones -c 2 --level 2 -v loud.wav limited.wav", &err), 0) << err;
  EXPECT_EQ(err, "");
  std::ifstream again(Temp("stdout.txt"));
  EXPECT_NE(std::string(std::istreambuf_iterator<char>(again), {}).find(", 0 samples clipped\n"), std::string::npos);
}

// --dither is the triangular form, --dither light the older one: each dithers, and differently.
TEST(Dither, TheTwoFormsReachTheEngine) {
  const wav::Format f = WavFormat(1, 24, 24, false, 0);
  std::vector<uint8_t> bytes;
  for (uint32_t n = 0; n < 4000; ++n) {
    const int v = int(std::lround(900 * std::sin(n * 0.05)));  // -79 dBFS: a few 16-bit steps
    for (int b = 0; b < 3; ++b) bytes.push_back(uint8_t(v >> (8 * b)));
  }
  wav::Writer w;
  std::string error;
  ASSERT_TRUE(w.Open(Temp("quiet24.wav"), f, &error)) << error;
  w.Write(bytes.data(), 4000);
  ASSERT_TRUE(w.Commit(&error)) << error;
  std::vector<std::vector<uint8_t>> outputs;
  for (const char* form : {"", "--dither", "--dither light", "--dither=light"}) {
    ASSERT_EQ(Rawconv(std::string("-b 16 ") + form + " quiet24.wav dithered.wav"), 0) << form;
    outputs.push_back(Slurp("dithered.wav"));
  }
  EXPECT_NE(outputs[1], outputs[0]);
  EXPECT_NE(outputs[2], outputs[0]);
  EXPECT_NE(outputs[2], outputs[1]);
  EXPECT_EQ(outputs[3], outputs[2]) << "the dither sequence starts afresh in every process";
}

}  // namespace
