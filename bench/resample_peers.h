// Resamplers under comparison behind one small interface: ours through the engine, and the
// general resampling libraries used as benchmark peers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class BenchResampler {
 public:
  virtual ~BenchResampler() = default;
  // Converts `frames` interleaved frames and appends what comes out to `out`; endOfInput
  // releases everything held back.
  virtual void Process(const float* in, size_t frames, bool endOfInput, std::vector<float>* out) = 0;
};

struct BenchCandidate {
  std::string name;     // e.g. "rawconv avx q0", "soxr HQ"
  std::string family;   // "rawconv", "soxr", "samplerate", "speexdsp"
  std::function<std::unique_ptr<BenchResampler>(uint32_t inRate, uint32_t outRate, int channels)> make;
};

// Every setting of every peer library worth comparing (their quality ladders).
std::vector<BenchCandidate> PeerCandidates();

// Our resampler with each routine table the machine can run, at normal quality and quality 1.
std::vector<BenchCandidate> OurCandidates();
