// One conversion of numpy sample arrays through the engine: the sample types an array may hold,
// the engine formats they travel in, and the aligned conversion that front ends share, fed in
// pieces of bounded size whatever the array's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/aligned.h"

namespace rawconv {
namespace python {

// What one array element holds. u8 is 8-bit PCM as WAV keeps it (unsigned, 128 is zero); i32
// carries 32-bit PCM on input, and 20, 24 or 32-bit samples at their own width on output; f64 is
// narrowed to float on input and widened from it on output (the engine works in float).
enum class Samples { kU8, kI16, kI32, kF32, kF64 };

// numpy's names: "uint8", "int16", "int32", "float32", "float64"; false for any other.
bool ParseSamples(const std::string& name, Samples* samples);
size_t ElementBytes(Samples s);

struct Request {
  uint32_t inRate = 0, outRate = 0;
  uint16_t inChannels = 0, outChannels = 0;
  uint32_t inMask = 0, outMask = 0;  // 0: the engine's default layout for the count
  Samples in = Samples::kF32, out = Samples::kF32;
  uint16_t outBits = 32;             // integer output: 8, 16, 20, 24 or 32
  ConvOptions options{};
  uint32_t level = kConvLevelUnity;
};

class ArrayConversion {
 public:
  // On failure returns the engine's result with a one-line reason (ConvExplain's) in *error.
  ConvResult Open(const Request& request, std::string* error);

  // Converts `frames` interleaved frames of the request's input samples and appends the output
  // samples (the request's output type) to *out. With `last` the end of input is flushed.
  // On failure *out is as it was and *error says why.
  ConvResult Process(const void* data, uint64_t frames, bool last, std::vector<uint8_t>* out,
                     std::string* error);

  ConvResult Reset() { return conversion_.Reset(); }
  // Output frames that the input so far calls for and that are still held back.
  uint64_t Pending() const { return conversion_.Pending(); }
  const Request& request() const { return request_; }

 private:
  ConvResult Piece(const uint8_t* data, uint32_t frames, bool last, std::vector<uint8_t>* out,
                   std::string* error);
  void Deliver(std::vector<uint8_t>* out) const;

  AlignedConversion conversion_;
  Request request_;
  uint32_t inFrameBytes_ = 0;    // of the caller's array
  std::vector<float> narrowed_;  // f64 input as float, one piece at a time
  std::vector<uint8_t> engine_;  // engine output still to be widened into the caller's type
};

}  // namespace python
}  // namespace rawconv
