// engine_job RAW_FLOATS CHANNELS IN_RATE OUT_RATE REPEATS: the job that rawconv.resample does,
// in C++ (the extension's own array conversion over the whole array, opened and closed every
// time, as each resample call does), so that the Python benchmark shows what the binding itself
// costs. Prints the best wall time of REPEATS runs, in seconds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "python/src/array_conversion.h"

int main(int argc, char** argv) {
  if (argc != 6) return std::fprintf(stderr, "usage: engine_job RAW_FLOATS CHANNELS IN_RATE OUT_RATE REPEATS\n"), 1;
  const uint16_t channels = uint16_t(std::atoi(argv[2]));
  const uint32_t inRate = uint32_t(std::atol(argv[3])), outRate = uint32_t(std::atol(argv[4]));
  const int repeats = std::atoi(argv[5]);
  std::FILE* f = std::fopen(argv[1], "rb");
  if (!f) return std::perror(argv[1]), 1;
  std::vector<float> samples;
  float block[4096];
  for (size_t n; (n = std::fread(block, sizeof(float), 4096, f)) > 0;) samples.insert(samples.end(), block, block + n);
  std::fclose(f);
  const uint32_t frames = uint32_t(samples.size() / channels);
  rawconv::python::Request request;
  request.inRate = inRate;
  request.outRate = outRate;
  request.inChannels = request.outChannels = channels;
  double best = 1e30;
  for (int i = 0; i < repeats; ++i) {
    const auto start = std::chrono::steady_clock::now();
    rawconv::python::ArrayConversion conversion;
    std::string error;
    std::vector<uint8_t> output;
    if (conversion.Open(request, &error) != kConvOk ||
        conversion.Process(samples.data(), frames, true, &output, &error) != kConvOk) {
      return std::fprintf(stderr, "engine_job: %s\n", error.c_str()), 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds < best) best = seconds;
  }
  std::printf("%.6f\n", best);
  return 0;
}
