// A program that links the engine and nothing else of this project: the engine library brings
// only the processor and arithmetic-unit part of platform/, so the engine reaching for anything
// more of it (registry, dialogs, resources, code pages) fails this program's link. Running it
// converts one block through a resampler, a down-mix with the limiter and an encoder.
#include <cstdio>
#include <vector>

#include "engine/conv.h"

int main() {
  const ConvFormat in{kConvTagFloat, 6, 44100, 32, 0, 0}, out{kConvTagPcm, 2, 48000, 16, 0, 0};
  const ConvOptions options{};
  ConvState* handle = nullptr;
  if (ConvOpen(&handle, 1, &in, &out, &options) != kConvOk) return 1;
  std::vector<float> samples(6 * 441, 0.25f);
  void* cell = samples.data();
  const ConvBuffer block{&cell, 441, 441, 1};
  uint64_t predicted = 0;
  ConvResult result = ConvFeed(handle, &block, 0, 0, 0, 1, &predicted);
  std::vector<int16_t> converted(2 * predicted + 2);
  void* outCell = converted.data();
  ConvBuffer output{&outCell, 0, static_cast<uint32_t>(predicted), 0};
  uint32_t mark[2];
  uint8_t more = 0;
  if (result == kConvOk) result = ConvRead(handle, &output, mark, &more);
  ConvClose(&handle);
  std::printf("%u frames\n", output.frames);
  return result == kConvOk && output.frames == predicted && predicted > 0 ? 0 : 1;
}
