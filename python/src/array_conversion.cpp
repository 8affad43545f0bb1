#include "python/src/array_conversion.h"

#include <cstring>

namespace rawconv {
namespace python {
namespace {

// Input frames handed to the conversion at a time, so that a float64 array is narrowed through a
// bounded buffer and any length fits the conversion's 32-bit frame counts.
constexpr uint64_t kPieceFrames = 1u << 16;

ConvFormat EngineFormat(Samples s, uint16_t bits, uint32_t rate, uint16_t channels, uint32_t mask) {
  ConvFormat f{};
  const bool isFloat = s == Samples::kF32 || s == Samples::kF64;
  f.tag = isFloat ? kConvTagFloat : mask ? kConvTagExtensible : kConvTagPcm;
  f.channels = channels;
  f.sampleRate = rate;
  f.bitsPerSample = isFloat ? 32 : s == Samples::kU8 ? 8 : s == Samples::kI16 ? 16 : bits;
  f.channelMask = mask;
  return f;
}

}  // namespace

bool ParseSamples(const std::string& name, Samples* samples) {
  static const struct { const char* name; Samples samples; } kNames[] = {
      {"uint8", Samples::kU8}, {"int16", Samples::kI16}, {"int32", Samples::kI32},
      {"float32", Samples::kF32}, {"float64", Samples::kF64}};
  for (const auto& n : kNames) {
    if (name == n.name) return *samples = n.samples, true;
  }
  return false;
}

size_t ElementBytes(Samples s) {
  switch (s) {
    case Samples::kU8: return 1;
    case Samples::kI16: return 2;
    case Samples::kI32: case Samples::kF32: return 4;
    case Samples::kF64: return 8;
  }
  return 0;
}

ConvResult ArrayConversion::Open(const Request& request, std::string* error) {
  request_ = request;
  inFrameBytes_ = uint32_t(ElementBytes(request.in) * request.inChannels);
  const ConvFormat in = EngineFormat(request.in, 32, request.inRate, request.inChannels, request.inMask);
  const ConvFormat out =
      EngineFormat(request.out, request.outBits, request.outRate, request.outChannels, request.outMask);
  return conversion_.Open(request.level, in, out, request.options, error);
}

ConvResult ArrayConversion::Process(const void* data, uint64_t frames, bool last, std::vector<uint8_t>* out,
                                    std::string* error) {
  const size_t start = out->size();
  // Room for what the input calls for, so that a long array's output is not copied as it grows.
  const auto& r = request_;
  const uint64_t expected = OutputFramesOf(frames, r.inRate, r.outRate) + Pending() + 1;
  const size_t outFrameBytes = ElementBytes(r.out) * r.outChannels;
  // (At most 256 MiB ahead: a steep up-sampling's output beyond it grows as it comes.)
  const uint64_t ahead = expected < (uint64_t(256) << 20) / outFrameBytes ? expected : (uint64_t(256) << 20) / outFrameBytes;
  out->reserve(start + size_t(ahead) * outFrameBytes);
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint64_t done = 0;
  do {
    const uint32_t n = uint32_t(frames - done < kPieceFrames ? frames - done : kPieceFrames);
    const ConvResult code = Piece(bytes + done * inFrameBytes_, n, last && done + n == frames, out, error);
    if (code != kConvOk) {
      out->resize(start);
      return code;
    }
    done += n;
  } while (done < frames);
  return kConvOk;
}

ConvResult ArrayConversion::Piece(const uint8_t* data, uint32_t frames, bool last, std::vector<uint8_t>* out,
                                  std::string* error) {
  const void* input = data;
  if (request_.in == Samples::kF64) {
    const size_t samples = size_t(frames) * request_.inChannels;
    narrowed_.resize(samples);
    for (size_t i = 0; i < samples; ++i) {  // the array need not be aligned for doubles
      double d;
      std::memcpy(&d, data + i * sizeof d, sizeof d);
      narrowed_[i] = static_cast<float>(d);
    }
    input = narrowed_.data();
  }
  // The engine's own output goes straight to the caller where the types agree.
  const bool widen = request_.out == Samples::kF64 || (request_.out == Samples::kI32 && request_.outBits != 32);
  std::vector<uint8_t>* target = widen ? &engine_ : out;
  if (widen) engine_.clear();
  const ConvResult code = conversion_.ConvertAll(input, frames, last, target, error);
  if (code == kConvOk && widen) Deliver(out);
  return code;
}

// The engine's float output as double, or its 20 and 24-bit samples (three bytes, 20 bits in
// the top of them as WAV keeps them) as int32 at their own width.
void ArrayConversion::Deliver(std::vector<uint8_t>* out) const {
  const size_t at = out->size();
  if (request_.out == Samples::kF64) {
    const size_t samples = engine_.size() / sizeof(float);
    out->resize(at + samples * sizeof(double));
    for (size_t i = 0; i < samples; ++i) {
      float f;
      std::memcpy(&f, engine_.data() + i * sizeof f, sizeof f);
      const double d = f;
      std::memcpy(out->data() + at + i * sizeof d, &d, sizeof d);
    }
    return;
  }
  const size_t samples = engine_.size() / 3;
  const int shift = request_.outBits == 20 ? 4 : 0;
  out->resize(at + samples * sizeof(int32_t));
  for (size_t i = 0; i < samples; ++i) {
    const uint8_t* b = engine_.data() + i * 3;
    const int32_t v = int32_t(uint32_t(b[0]) << 8 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 24) >> (8 + shift);
    std::memcpy(out->data() + at + i * sizeof v, &v, sizeof v);
  }
}

}  // namespace python
}  // namespace rawconv
