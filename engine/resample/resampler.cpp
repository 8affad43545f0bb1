#include "engine/resample/resampler.h"

#include <algorithm>
#include <cstring>

#include <emmintrin.h>

#include "engine/buffers.h"
#include "engine/conv_state.h"
#include "engine/resample/kernel.h"
#include "engine/resample/kernel_avx_plan.h"
#include "platform/cpu.h"

namespace {

constexpr uintptr_t kTableAlign = 64;  // the scratch starts on a cache line
// Only the AVX kernel's 64-bit passes use the scratch (kernel_avx_plan.h).
constexpr bool kScratchUsed = sizeof(void*) == 8;

// The first multiple of kTableAlign bytes in `block`.
float* Aligned(void* block) {
  const uintptr_t base = reinterpret_cast<uintptr_t>(block);
  return reinterpret_cast<float*>((base + kTableAlign - 1) / kTableAlign * kTableAlign);
}

ConvResampler& Rs(ConvState* s) { return s->resampler; }

// Creates the kernels' scratch where it is used. False when memory is short.
bool CreateScratch(ConvResampler* r) {
  if (!kScratchUsed || r->shape.taps > kAvxScratchTapsLimit) return true;
  r->scratchSpan = kAvxScratchChunk + r->shape.taps;
  r->scratchStride = kConvResampleScratchStride;  // whole cache lines
  const int32_t floats = 16 * r->scratchStride + static_cast<int32_t>(kTableAlign / sizeof(float));
  r->scratchBlock = ConvAlloc(static_cast<size_t>(floats), sizeof(float));
  if (!r->scratchBlock) return false;
  r->scratch = Aligned(r->scratchBlock);
  return true;
}

// Grows a history to `samples`, keeping every sample below its old capacity (the K-1 samples
// before index K-1 and the silence after the end of input are not counted in frames), and
// zero-fills the new room.
ConvResult GrowHistory(ConvBuffer* h, uint32_t samples) {
  if (h->capacity >= samples) return kConvOk;
  void* grown = ConvResize(*h->holder, h->capacity, samples, sizeof(float));
  if (!grown) return kConvNoMemory;
  std::memset(static_cast<float*>(grown) + h->capacity, 0, (samples - h->capacity) * sizeof(float));
  *h->holder = grown;
  h->capacity = samples;
  return kConvOk;
}

// Stereo frames split into the two histories, two frames per vector.
void SplitStereo(const float* in, uint32_t frames, float* left, float* right) {
  uint32_t f = 0;
  for (; f + 4 <= frames; f += 4) {
    const __m128 a = _mm_loadu_ps(in + 2 * f), b = _mm_loadu_ps(in + 2 * f + 4);
    _mm_storeu_ps(left + f, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm_storeu_ps(right + f, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
  }
  for (; f < frames; ++f) left[f] = in[2 * f], right[f] = in[2 * f + 1];
}

// Channels c and c+1 of `channels` interleaved ones split into two histories: the pair of each
// frame in one 8-byte load, four frames to two vectors.
void SplitPair(const float* in, uint32_t frames, uint32_t channels, float* left, float* right) {
  const size_t step = channels;
  uint32_t f = 0;
  for (; f + 4 <= frames; f += 4, in += 4 * step) {
    const __m128 a = _mm_loadh_pi(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(in))),
                                  reinterpret_cast<const __m64*>(in + step));
    const __m128 b = _mm_loadh_pi(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(in + 2 * step))),
                                  reinterpret_cast<const __m64*>(in + 3 * step));
    _mm_storeu_ps(left + f, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm_storeu_ps(right + f, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
  }
  for (; f < frames; ++f, in += step) left[f] = in[0], right[f] = in[1];
}

// Appends `frames` interleaved frames of `in` to the histories, channel c to hist[c]; stereo,
// the common case, through `split`; one channel as one copy; more channels by pairs.
void Deinterleave(const float* in, uint32_t frames, uint32_t channels, float* const* hist,
                  ConvSplitStereo split) {
  if (channels == 1) {
    std::memcpy(hist[0], in, size_t{frames} * sizeof(float));
    return;
  }
  if (channels == 2) {
    split(in, frames, hist[0], hist[1]);
    return;
  }
  uint32_t c = 0;
  for (; c + 2 <= channels; c += 2) SplitPair(in + c, frames, channels, hist[c], hist[c + 1]);
  for (; c < channels; ++c) {
    for (uint32_t f = 0; f < frames; ++f) hist[c][f] = in[static_cast<size_t>(f) * channels + c];
  }
}

ConvResult Run(ConvState* s, ConvBuffer* src, ConvBuffer* dst, ConvResampleKernel kernel,
               ConvSplitStereo split = SplitStereo) {
  ConvResampler& r = Rs(s);
  const uint32_t channels = s->resampleChannels, frames = src->frames;
  const int32_t K = r.shape.K;
  if (frames != r.accepted) {  // no room was made for this block: take none of it
    r.accepted = 0;
    src->frames = 0;
    dst->frames = 0;
    return kConvOk;
  }
  const int32_t n = r.pending < static_cast<int64_t>(dst->capacity) ? r.pending
                                                                    : static_cast<int32_t>(dst->capacity);
  const float* hist[kConvResampleSlots];
  float* appendAt[kConvResampleSlots];
  float* out[kConvResampleSlots];  // the kernel writes the frames interleaved
  for (uint32_t c = 0; c < channels; ++c) {
    ConvBuffer& h = r.history[c];
    appendAt[c] = ConvSamples(&h) + (K - 1) + h.frames;
    h.frames += frames;
    hist[c] = ConvSamples(&h);
    out[c] = ConvSamples(dst) + c;
  }
  Deinterleave(ConvSamples(src), frames, channels, appendAt, split);
  ConvResampleJob job = {r.coefs,      hist, out, static_cast<int32_t>(channels), r.shape.taps,
                         r.shape.stride, K,  r.shape.L, r.shape.M, static_cast<uint32_t>(r.phase),
                         n};
  job.outStep = static_cast<int32_t>(channels);
  job.scratch = r.scratch;
  job.scratchSpan = r.scratchSpan;
  job.scratchStride = r.scratchStride;
  job.cacheBytes = r.cacheBytes;
  kernel(&job);
  // Whole input samples passed over by the n outputs, and the phase left after them.
  const uint64_t step = static_cast<uint64_t>(r.phase) + static_cast<uint64_t>(n) * r.shape.M;
  const int32_t pos = static_cast<int32_t>(step / r.shape.L);
  r.phase = static_cast<int32_t>(step % r.shape.L);
  r.pending -= n;
  r.available -= pos;
  // After the end of input a down-sampling step can pass the last input sample and go on into the
  // silence; the silence passed over stays in the stream, and input fed later follows it.
  const uint32_t passedReal = std::min(static_cast<uint32_t>(pos), r.history[0].frames);
  for (uint32_t c = 0; c < channels; ++c) {
    ConvBuffer& h = r.history[c];
    h.frames -= passedReal;
    float* base = ConvSamples(&h);
    std::memmove(base, base + pos, static_cast<size_t>(r.available + K - 1) * sizeof(float));
  }
  dst->frames = static_cast<uint32_t>(n);
  src->frames = 0;
  r.accepted = 0;
  return kConvOk;
}

}  // namespace

ConvResult ConvResamplerInit(ConvState* s) {
  ConvResampler& r = Rs(s);
  r = ConvResampler{};
  if (!ConvResampleShapeFor(s->inFormat.sampleRate, s->outFormat.sampleRate,
                            static_cast<int32_t>(s->options.quality), &r.shape)) {
    return kConvTooLarge;  // the rates differ and neither is 0: the table would be too large
  }
  r.table = ConvAcquireTable(r.shape, &r.coefs);
  if (!r.table) return kConvNoMemory;
  r.cacheBytes = static_cast<int32_t>(platform::CpuL1DataBytes() & 0x7FFFFFFF);
  const uint32_t taps = static_cast<uint32_t>(r.shape.taps);
  if (!CreateScratch(&r)) {
    ConvResamplerFree(s);
    return kConvNoMemory;
  }
  ConvResult result = ConvBufferCreate(&s->resampled, taps, s->resampleChannels);
  for (uint32_t c = 0; c < s->resampleChannels && result == kConvOk; ++c) {
    result = ConvBufferCreate(&r.history[c], taps, 1);
  }
  if (result != kConvOk) ConvResamplerFree(s);
  return result;
}

void ConvResamplerReset(ConvState* s) {
  ConvResampler& r = Rs(s);
  ConvBufferClear(&s->resampled, s->resampleChannels);
  for (uint32_t c = 0; c < s->resampleChannels; ++c) ConvBufferClear(&r.history[c], 1);
  r.available = r.phase = r.pending = 0;
  r.accepted = 0;
}

void ConvResamplerFree(ConvState* s) {
  ConvResampler& r = Rs(s);
  ConvReleaseTable(r.table);
  ConvFree(r.scratchBlock);
  ConvBufferRelease(&s->resampled);
  for (uint32_t c = 0; c < s->resampleChannels; ++c) ConvBufferRelease(&r.history[c]);
  r = ConvResampler{};
}

ConvResult ConvResampleFrames(ConvState* s, uint32_t in, uint8_t endOfInput, uint64_t* frames) {
  ConvResampler& r = Rs(s);
  *frames = 0;
  r.accepted = 0;
  r.pending = 0;
  const int64_t K = r.shape.K, held = r.history[0].frames;
  const int64_t available = held + in + (endOfInput ? K : 0);
  // The outputs whose 2K-sample window lies inside the available samples. 64-bit: the product
  // passes 32 bits for large tables and blocks; the block limit keeps it far below 2^63.
  int64_t count = available < K + 1 ? 0 : ((available - K) * r.shape.L - r.phase - 1) / r.shape.M + 1;
  if (endOfInput && count > kConvTailPieceFrames) {
    // A steep ratio makes a long tail: one piece now, the rest at the next feeds (the silence
    // stays after the input samples not yet passed, so each feed with the end of input counts
    // what is left). The stages after this one wait for the last piece.
    count = kConvTailPieceFrames;
    s->endOfInput = 0;
  }
  const uint64_t historySamples = static_cast<uint64_t>(K + available - 1);
  if (!ConvBlockFits(static_cast<uint64_t>(count), s->resampleChannels) ||
      !ConvBlockFits(historySamples, 1)) {
    return kConvTooLarge;
  }
  const uint32_t outFrames = static_cast<uint32_t>(count);
  ConvResult result = ConvBufferGrow(&s->resampled, outFrames, s->resampleChannels);
  for (uint32_t c = 0; c < s->resampleChannels && result == kConvOk; ++c) {
    result = GrowHistory(&r.history[c], static_cast<uint32_t>(historySamples));
  }
  if (result != kConvOk) return result;
  if (endOfInput) {  // silence after the last input sample lets it be interpolated
    for (uint32_t c = 0; c < s->resampleChannels; ++c) {
      float* at = ConvSamples(&r.history[c]) + (K - 1) + r.history[c].frames + in;
      std::memset(at, 0, static_cast<size_t>(K) * sizeof(float));
    }
  }
  r.available = static_cast<int32_t>(available);
  r.pending = static_cast<int32_t>(count);
  r.accepted = in;
  *frames = static_cast<uint64_t>(count);
  return kConvOk;
}

ConvResult Resample_x87(ConvState* s, ConvBuffer* src, ConvBuffer* dst) {
  return Run(s, src, dst, ConvResampleKernel_x87);
}

ConvResult Resample_sse(ConvState* s, ConvBuffer* src, ConvBuffer* dst) {
  return Run(s, src, dst, ConvResampleKernel_sse);
}

ConvResult Resample_avx(ConvState* s, ConvBuffer* src, ConvBuffer* dst) {
  return Run(s, src, dst, ConvResampleKernel_avx, ConvSplitStereo_avx);
}

ConvResult Resample_avx512(ConvState* s, ConvBuffer* src, ConvBuffer* dst) {
  return Run(s, src, dst, ConvResampleKernel_avx512, ConvSplitStereo_avx);
}
