// Decoding: the caller's input block into working samples, appended to the decode buffer.
#include <cstring>

#include "engine/buffers.h"
#include "engine/coding/coding.h"
#include "engine/coding/pcm_rows.h"
#include "engine/coding/pcm_sample.h"

namespace {

const uint8_t* SourceArray(const ConvBuffer* source, uint32_t k) {
  return static_cast<const uint8_t*>(source->holder[k]);
}

// Frames to take: the source's, as far as the destination has room. Returns where they go.
float* AppendTarget(ConvState* state, ConvBuffer* source, ConvBuffer* destination, size_t* samples) {
  const uint32_t frames = source->frames < ConvRoom(destination) ? source->frames : ConvRoom(destination);
  const uint32_t channels = state->coderSrc.channels;
  *samples = static_cast<size_t>(frames) * channels;
  float* out = ConvSamples(destination) + static_cast<size_t>(destination->frames) * channels;
  destination->frames += frames;
  return out;
}

// Each source array, decoded and times the gain, added to silence in array order; each sum is
// rounded to float once. `decode` maps (array, index, previous) to the new sum.
template <class Decode>
void SumArrays(const ConvBuffer* source, float* out, size_t samples, Decode decode) {
  std::memset(out, 0, samples * sizeof(float));
  for (uint32_t k = 0; k < source->count; ++k) {
    const uint8_t* row = SourceArray(source, k);
    for (size_t i = 0; i < samples; ++i) out[i] = decode(row, i, out[i]);
  }
}

}  // namespace

ConvResult ConvDecodePcm(ConvState* state, ConvBuffer* source, ConvBuffer* destination) {
  const uint32_t bits = state->coderSrc.bitsPerSample;
  size_t samples;
  float* out = AppendTarget(state, source, destination, &samples);
  if (samples == 0) return kConvOk;  // an empty block need not have arrays
  if (source->count == 1 && state->inputGain == 1.0f) {
    // One array at unit gain: s times the constant is exact in extended precision, so a single
    // float product rounds the same way.
    state->rows->decode(bits, SourceArray(source, 0), out, samples);
    return kConvOk;
  }
  const long double gain = state->inputGain;
  SumArrays(source, out, samples, [&](const uint8_t* row, size_t i, float previous) {
    return conv_pcm::DecodeSample(bits, row, i, gain, previous);
  });
  return kConvOk;
}

ConvResult ConvDecodeFloatCopy(ConvState* state, ConvBuffer* source, ConvBuffer* destination) {
  size_t samples;
  float* out = AppendTarget(state, source, destination, &samples);
  if (samples == 0) return kConvOk;
  if (source->count == 0) {
    std::memset(out, 0, samples * sizeof(float));
  } else {
    std::memcpy(out, SourceArray(source, 0), samples * sizeof(float));
  }
  return kConvOk;
}

ConvResult ConvDecodeFloatSum(ConvState* state, ConvBuffer* source, ConvBuffer* destination) {
  size_t samples;
  float* out = AppendTarget(state, source, destination, &samples);
  if (samples == 0) return kConvOk;
  const long double gain = state->inputGain;
  SumArrays(source, out, samples, [&](const uint8_t* row, size_t i, float previous) {
    float v;
    std::memcpy(&v, row + 4 * i, 4);
    return static_cast<float>(v * gain + previous);
  });
  return kConvOk;
}

ConvResult ConvCoderInit(ConvState* state) {
  const ConvResult created = ConvBufferCreate(&state->decoded, 32, state->inFormat.channels);
  if (created != kConvOk) return created;
  if (state->options.flags != 0) ConvShaperClear(&state->shaper);
  ConvCoderReset(state);
  return kConvOk;
}

void ConvCoderReset(ConvState* state) {
  state->decoded.frames = 0;
  state->clipped = 0;
  if (state->options.flags != 0) {
    ConvShaperClear(&state->shaper);
    ConvShaperLoad(&state->shaper, state->options.flags);
  }
}

void ConvCoderFree(ConvState* state) { ConvBufferRelease(&state->decoded); }

ConvResult ConvGrowDecodeBuffer(ConvState* state, uint32_t frames) {
  return ConvBufferGrow(&state->decoded, frames, state->inFormat.channels);
}
