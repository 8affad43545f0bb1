// Encoding: working samples into the caller's output block, appended after its frames.
#include <cstring>

#include <xmmintrin.h>

#include "engine/buffers.h"
#include "engine/coding/coding.h"
#include "engine/coding/dither.h"
#include "engine/coding/pcm_rows.h"
#include "engine/coding/pcm_sample.h"

namespace {

using conv_pcm::Grid;

// Frames to write: the source's, as far as the destination has room; `bytes` per sample.
uint8_t* AppendTarget(ConvState* state, ConvBuffer* source, ConvBuffer* destination, uint32_t bytes,
                      uint32_t* frames) {
  *frames = source->frames < ConvRoom(destination) ? source->frames : ConvRoom(destination);
  if (*frames == 0) return nullptr;  // a block without room may have no holder or array at all
  uint8_t* out = static_cast<uint8_t*>(*destination->holder) +
                 static_cast<size_t>(destination->frames) * state->coderSrc.channels * bytes;
  destination->frames += *frames;
  return out;
}

// Dither and noise shaping on grid g. Samples go channel by channel (all frames of channel 0, then
// channel 1, ...), which fixes each channel's error history. The draws go by position instead:
// sample (c, f) takes draws first + 3 (f C + c) .. + 2 of the run reserved for the block, so that
// a converter that draws alone gets the same dither however its stream is cut into blocks.
//   v = x * scale (+ d with dither alone), plus the rounding offset;
//   shaping: e = error (+ d with dither), s = filter(e), t = v - s; otherwise t = v;
//   t is rounded to float once, then saturated or truncated; shaping keeps error = q - t, or 0
//   after a saturated sample, so that the feedback does not pile up across an overload.
void EncodeOnGrid(ConvState* state, const Grid& g, const float* in, uint8_t* out, uint32_t n,
                  uint32_t bytes) {
  const uint32_t channels = state->coderSrc.channels;
  const bool dither = state->dither != 0, shaped = state->noiseShaping != 0;
  const uint64_t first = dither ? ConvDitherReserve(3u * n * channels) : 0;
  uint64_t clipped = 0;
  for (uint32_t c = 0; c < channels; ++c) {
    ConvShapeFilter* filter = &state->shaper.filter[c];
    float* error = &state->shaper.error[c];
    for (uint32_t f = 0; f < n; ++f) {
      const size_t i = static_cast<size_t>(f) * channels + c;
      const long double x = conv_pcm::Working(in[i]);
      const long double d = dither ? ConvDitherValue(first + 3 * static_cast<uint64_t>(i)) : 0.0L;
      long double v = x * g.scale;
      if (dither && !shaped) v += d;
      v = conv_pcm::WithOffset(g, v);
      float t;
      if (shaped) {
        const long double e = dither ? *error + d : *error;
        t = static_cast<float>(v - ConvShapeStep(filter, e));
      } else {
        t = static_cast<float>(v);
      }
      bool saturated;
      const int32_t q = conv_pcm::Saturate(g, t, &saturated);
      clipped += conv_pcm::ClipsOnGrid(g, t);
      if (shaped) *error = saturated ? 0.0f : static_cast<float>(q - static_cast<long double>(t));
      conv_pcm::WriteInteger(bytes, out, i, q * g.step);
    }
  }
  state->clipped += clipped;
}

// Triangular dither, alone or under noise shaping, on grid g. The draws go by position as above,
// two per sample: sample (c, f) takes draws first + 2 (f C + c) and the one after.
//   w = x * scale, less the filter's s of the channel's earlier errors when shaping;
//   t = w + d plus the rounding offset, rounded to float once, then saturated or truncated;
//   shaping keeps error = q - w (the dither included, so that the filter shapes all of the added
//   noise), or 0 after a saturated sample. The error never exceeds 1.5 steps, whatever the filter.
void EncodeTriangular(ConvState* state, const Grid& g, const float* in, uint8_t* out, uint32_t n,
                      uint32_t bytes) {
  const uint32_t channels = state->coderSrc.channels;
  const bool shaped = state->noiseShaping != 0;
  const long double centre = g.signedRound ? 0.0L : 128.0L;  // the output value of silence
  const uint64_t first = ConvDitherReserve(2u * n * channels);
  uint64_t clipped = 0;
  for (uint32_t c = 0; c < channels; ++c) {
    ConvShapeFilter* filter = &state->shaper.filter[c];
    float* error = &state->shaper.error[c];
    for (uint32_t f = 0; f < n; ++f) {
      const size_t i = static_cast<size_t>(f) * channels + c;
      long double w = conv_pcm::Working(in[i]) * g.scale;
      if (shaped) w -= ConvShapeStep(filter, *error);
      const long double d = ConvDitherTriangular(first + 2 * static_cast<uint64_t>(i));
      const float t = static_cast<float>(conv_pcm::WithOffset(g, w + d));
      bool saturated;
      const int32_t q = conv_pcm::Saturate(g, t, &saturated);
      clipped += conv_pcm::ClipsOnGrid(g, t);
      if (shaped) *error = saturated ? 0.0f : static_cast<float>(q - centre - w);
      conv_pcm::WriteInteger(bytes, out, i, q * g.step);
    }
  }
  state->clipped += clipped;
}

}  // namespace

ConvResult ConvEncodePcm(ConvState* state, ConvBuffer* source, ConvBuffer* destination) {
  const uint32_t bits = state->coderDst.bitsPerSample;
  const uint32_t bytes = ConvSampleBytes(bits);
  uint32_t n;
  uint8_t* out = AppendTarget(state, source, destination, bytes, &n);
  const float* in = ConvSamples(source);
  const size_t samples = static_cast<size_t>(n) * state->coderSrc.channels;

  // Dither and noise shaping act on 8, 16 and 20 bits only.
  if (bits <= 20 && (state->dither || state->noiseShaping)) {
    const Grid& g = bits == 8 ? conv_pcm::kGrid8 : bits == 16 ? conv_pcm::kGrid16 : conv_pcm::kGrid20;
    if (state->dither == 2) {
      EncodeTriangular(state, g, in, out, n, bytes);
    } else {
      EncodeOnGrid(state, g, in, out, n, bytes);
    }
  } else {
    state->clipped += state->rows->encode(bits, in, out, samples);
  }
  return kConvOk;
}

ConvResult ConvClippedSamples(const ConvState* state, uint64_t* samples) {
  if (!state || !samples) return kConvBadArgument;
  *samples = state->clipped;
  return kConvOk;
}

ConvResult ConvEncodeFloatCopy(ConvState* state, ConvBuffer* source, ConvBuffer* destination) {
  uint32_t n;
  uint8_t* out = AppendTarget(state, source, destination, 4, &n);
  if (n > 0) std::memcpy(out, ConvSamples(source), static_cast<size_t>(n) * state->coderSrc.channels * sizeof(float));
  return kConvOk;
}
