// wavgen: writes a test signal as a WAV file, for the demo and the benchmarks.
//   wavgen [-r HZ] [-b 16|24|32] [-c CHANNELS] [-s SECONDS] [-f HZ] OUTPUT
// Each channel carries a sine at -6 dBFS, channel k at (k + 1) times the base frequency, so that
// channels stay distinguishable after mixing.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/rawconv/wav_io.h"

int main(int argc, char** argv) {
  uint32_t rate = 44100, bits = 16, channels = 2;
  double seconds = 3, freq = 440;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() { return i + 1 < argc ? std::atof(argv[++i]) : 0.0; };
    if (a == "-r") rate = uint32_t(next());
    else if (a == "-b") bits = uint32_t(next());
    else if (a == "-c") channels = uint32_t(next());
    else if (a == "-s") seconds = next();
    else if (a == "-f") freq = next();
    else if (out.empty() && a[0] != '-') out = a;
    else return std::fprintf(stderr, "wavgen: unknown argument '%s'\n", a.c_str()), 1;
  }
  if (out.empty() || rate == 0 || (bits != 16 && bits != 24 && bits != 32) || channels < 1 ||
      channels > 8 || seconds <= 0) {
    std::fputs("usage: wavgen [-r HZ] [-b 16|24|32] [-c CHANNELS] [-s SECONDS] [-f HZ] OUTPUT\n", stderr);
    return 1;
  }
  wav::Format f;
  f.channels = uint16_t(channels);
  f.sampleRate = rate;
  f.containerBits = f.validBits = uint16_t(bits);
  const uint32_t layouts[9] = {0, 0x4, 0x3, 0x7, 0x107, 0x37, 0x3F, 0x637, 0x63F};
  f.channelMask = channels > 2 ? layouts[channels] : 0;
  wav::Writer w;
  std::string error;
  if (!w.Open(out, f, &error)) return std::fprintf(stderr, "wavgen: %s: %s\n", out.c_str(), error.c_str()), 2;
  const uint64_t frames = uint64_t(seconds * rate);
  const unsigned width = bits / 8;
  const double scale = 0.5 * std::ldexp(1.0, int(bits) - 1);
  std::vector<uint8_t> block;
  for (uint64_t done = 0; done < frames;) {
    const uint32_t n = uint32_t(std::min<uint64_t>(4096, frames - done));
    block.assign(size_t(n) * f.FrameBytes(), 0);
    for (uint32_t i = 0; i < n; ++i) {
      for (uint32_t c = 0; c < channels; ++c) {
        const double t = double(done + i) / rate;
        const int32_t v = int32_t(std::lround(scale * std::sin(2 * M_PI * freq * (c + 1) * t)));
        for (unsigned b = 0; b < width; ++b) block[(size_t(i) * channels + c) * width + b] = uint8_t(uint32_t(v) >> (8 * b));
      }
    }
    w.Write(block.data(), n);
    done += n;
  }
  if (!w.Commit(&error)) return std::fprintf(stderr, "wavgen: %s: %s\n", out.c_str(), error.c_str()), 2;
  return 0;
}
