// A handle reduced to what the coding stages read, so that each stage can run on its own.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "engine/coding/coding.h"
#include "engine/conv_state.h"

// Every row variant that this processor runs.
inline std::vector<const ConvCodingRows*> AvailableRows() {
  std::vector<const ConvCodingRows*> rows = {&kCodingRowsSse2};
  if (ConvChooseCodingRows() == &kCodingRowsAvx) rows.push_back(&kCodingRowsAvx);
  return rows;
}

struct Coder {
  ConvState state{};

  // Integer PCM (or float with tag kConvTagFloat) of `bits` and `channels` on both sides; the
  // flags set dither and noise shaping as the pipeline would for integer output.
  Coder(uint16_t channels, uint16_t bits, uint32_t flags = 0, uint16_t tag = kConvTagPcm) {
    state.inFormat = state.outFormat = ConvFormat{tag, channels, 48000, bits, 0, 0};
    state.options.flags = flags;
    state.inputGain = 1.0f;
    state.rows = ConvChooseCodingRows();
    state.dither = (flags & kConvFlagDither) ? 1 : 0;
    state.noiseShaping = (flags & (kConvFlagShape1 | kConvFlagShape2)) ? 1 : 0;
    ConvCoderReset(&state);
  }

  // Decodes `frames` frames from each of `arrays` (none: silence) after `held` frames already in
  // a destination with room for `room` frames; returns the destination's samples.
  std::vector<float> Decode(ConvStageFn decode, std::vector<std::vector<uint8_t>> arrays, uint32_t frames,
                            uint32_t held = 0, uint32_t room = UINT32_MAX) {
    const uint32_t c = state.inFormat.channels;
    std::vector<void*> cells;
    for (auto& a : arrays) cells.push_back(a.data());
    ConvBuffer source{cells.data(), frames, frames, static_cast<uint32_t>(arrays.size())};
    const uint32_t capacity = held + (room == UINT32_MAX ? frames : room);
    std::vector<float> samples(static_cast<size_t>(capacity) * c, 7.0f);  // 7: not written
    void* cell = samples.data();
    ConvBuffer destination{&cell, held, capacity, 0};
    state.coderSrc = state.inFormat;
    EXPECT_EQ(decode(&state, &source, &destination), kConvOk);
    samples.resize(static_cast<size_t>(destination.frames) * c);
    return samples;
  }
  std::vector<float> Decode(std::vector<std::vector<uint8_t>> arrays, uint32_t frames) {
    return Decode(ConvDecodePcm, std::move(arrays), frames);
  }

  // Encodes `in` (whole frames) after `held` frames already in the destination; returns its bytes.
  std::vector<uint8_t> Encode(ConvStageFn encode, const std::vector<float>& in, uint32_t held = 0) {
    const uint32_t c = state.outFormat.channels;
    const uint32_t bytes = state.outFormat.tag == kConvTagFloat ? 4 : ConvSampleBytes(state.outFormat.bitsPerSample);
    std::vector<float> copy(in);
    void* inCell = copy.data();
    const uint32_t frames = static_cast<uint32_t>(in.size() / c);
    ConvBuffer source{&inCell, frames, frames, 0};
    std::vector<uint8_t> out(static_cast<size_t>(held + frames) * c * bytes, 0xAA);
    void* outCell = out.data();
    ConvBuffer destination{&outCell, held, held + frames, 0};
    state.coderDst = state.outFormat;
    state.coderSrc = state.outFormat;
    state.coderSrc.bitsPerSample = 32;
    EXPECT_EQ(encode(&state, &source, &destination), kConvOk);
    EXPECT_EQ(destination.frames, held + frames);
    return out;
  }
  std::vector<uint8_t> Encode(const std::vector<float>& in) { return Encode(ConvEncodePcm, in); }
};
