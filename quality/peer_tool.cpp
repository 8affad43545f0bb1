// quality_peers: runs the resamplers under comparison for the quality measurements.
//   quality_peers list                       every candidate's name, ours first, one per line
//   quality_peers run NAME IN OUT            mono float samples (native order) from standard
//                                            input, resampled IN -> OUT Hz, to standard output
//   quality_peers speed IN OUT SECONDS NAME...  stereo output frames per second of each
// The speed job feeds stereo noise in blocks of 4096 frames for SECONDS per repetition; each
// candidate's best of five repetitions, run in turn so that a slow spell of the machine falls on
// all of them.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/resample_peers.h"

namespace {

constexpr size_t kBlock = 4096;
constexpr int kRepetitions = 5;

std::vector<BenchCandidate> AllCandidates() {
  std::vector<BenchCandidate> all = OurCandidates();
  for (BenchCandidate& c : PeerCandidates()) all.push_back(std::move(c));
  return all;
}

const BenchCandidate* Find(const std::vector<BenchCandidate>& all, const std::string& name) {
  for (const BenchCandidate& c : all) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

bool Rate(const char* text, uint32_t* rate) {
  char* end = nullptr;
  const unsigned long v = std::strtoul(text, &end, 10);
  if (!*text || *end || v == 0 || v > 1000000) return false;
  *rate = static_cast<uint32_t>(v);
  return true;
}

// Converts `signal` (interleaved) in blocks of kBlock frames, the last one ending the input.
std::vector<float> Convert(BenchResampler& r, const std::vector<float>& signal, int channels) {
  std::vector<float> out;
  const size_t frames = signal.size() / channels;
  if (frames == 0) r.Process(signal.data(), 0, true, &out);
  for (size_t at = 0; at < frames; at += kBlock) {
    const size_t n = std::min(kBlock, frames - at);
    r.Process(signal.data() + at * channels, n, at + n == frames, &out);
  }
  return out;
}

int Run(const BenchCandidate& cand, uint32_t in, uint32_t out) {
  std::vector<float> signal;
  float buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, sizeof(float), 4096, stdin)) > 0) signal.insert(signal.end(), buffer, buffer + got);
  if (std::ferror(stdin)) return std::perror("quality_peers: reading standard input"), 2;
  auto r = cand.make(in, out, 1);
  const std::vector<float> result = Convert(*r, signal, 1);
  if (std::fwrite(result.data(), sizeof(float), result.size(), stdout) != result.size() || std::fflush(stdout)) {
    return std::perror("quality_peers: writing standard output"), 2;
  }
  return 0;
}

// Steady state, as the benchmarks measure it: one block of noise fed again and again to a
// resampler that is already running, for about `seconds` of machine time per repetition.
int Speed(const std::vector<const BenchCandidate*>& cands, uint32_t in, uint32_t out, double seconds) {
  constexpr int kChannels = 2;
  std::mt19937 gen(1);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  std::vector<float> block(kBlock * kChannels);
  for (float& x : block) x = noise(gen);
  std::vector<std::unique_ptr<BenchResampler>> running;
  std::vector<float> result;
  result.reserve(kBlock * kChannels * 16);
  for (const BenchCandidate* c : cands) {
    running.push_back(c->make(in, out, kChannels));
    running.back()->Process(block.data(), kBlock, false, &result);  // past the start-up
    result.clear();
  }
  std::vector<double> best(cands.size(), 0.0);
  using Clock = std::chrono::steady_clock;
  for (int rep = 0; rep < kRepetitions; ++rep) {
    for (size_t i = 0; i < cands.size(); ++i) {
      double frames = 0;
      const auto start = Clock::now();
      std::chrono::duration<double> took{};
      do {
        result.clear();
        running[i]->Process(block.data(), kBlock, false, &result);
        frames += static_cast<double>(result.size() / kChannels);
        took = Clock::now() - start;
      } while (took.count() < seconds);
      best[i] = std::max(best[i], frames / took.count());
    }
  }
  for (size_t i = 0; i < cands.size(); ++i) std::printf("%s\t%.0f\n", cands[i]->name.c_str(), best[i]);
  return 0;
}

int Usage() {
  std::fputs("usage: quality_peers list | run NAME IN OUT | speed IN OUT SECONDS NAME...\n", stderr);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::vector<BenchCandidate> all = AllCandidates();
    const std::string job = argc > 1 ? argv[1] : "";
    uint32_t in = 0, out = 0;
    if (job == "list" && argc == 2) {
      for (const BenchCandidate& c : all) std::printf("%s\n", c.name.c_str());
      return 0;
    }
    if (job == "run" && argc == 5 && Rate(argv[3], &in) && Rate(argv[4], &out)) {
      const BenchCandidate* c = Find(all, argv[2]);
      if (!c) return std::fprintf(stderr, "quality_peers: no candidate named '%s'\n", argv[2]), 1;
      return Run(*c, in, out);
    }
    if (job == "speed" && argc >= 6 && Rate(argv[2], &in) && Rate(argv[3], &out)) {
      const double seconds = std::atof(argv[4]);
      if (!(seconds > 0 && seconds <= 60)) return Usage();
      std::vector<const BenchCandidate*> cands;
      for (int i = 5; i < argc; ++i) {
        cands.push_back(Find(all, argv[i]));
        if (!cands.back()) return std::fprintf(stderr, "quality_peers: no candidate named '%s'\n", argv[i]), 1;
      }
      return Speed(cands, in, out, seconds);
    }
    return Usage();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quality_peers: %s\n", e.what());
    return 2;
  }
}
