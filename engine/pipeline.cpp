#include "engine/pipeline.h"

#include "engine/buffers.h"
#include "engine/coding/coding.h"
#include "engine/dispatch.h"
#include "engine/mix/speakers.h"
#include "engine/stages.h"

namespace {

using MixSlot = ConvStageFn ConvDispatch::*;

bool InRange(uint32_t mode, uint32_t first, uint32_t last) { return mode >= first && mode <= last; }

// The routine-table slot of the mix stage, or null when no mix stage is built. Rewrites mode 0 to
// 2 or 5 and sets `limiting` where the mix calls for the limiter.
MixSlot ChooseMix(ConvState* state, const ConvFormat* in, const ConvFormat* out) {
  uint32_t& mode = state->options.mode;
  if (InRange(mode, kConvModeSurroundFirst, kConvModeSurroundLast)) {
    if (mode == 9 || mode == 11) state->limiting = 1;
    constexpr MixSlot kSurround[] = {&ConvDispatch::stereoMode8, &ConvDispatch::stereoMode9,
                                     &ConvDispatch::stereoMode10, &ConvDispatch::stereoMode11};
    return kSurround[mode - kConvModeSurroundFirst];
  }
  if (InRange(mode, kConvModePickFirst, kConvModePickLast)) return &ConvDispatch::mixPick;
  if (in->channelMask == out->channelMask) return nullptr;
  if (mode == kConvModeRoute) return &ConvDispatch::mixRoute;
  if ((mode == kConvModeAuto && in->channels < out->channels) || mode == 2 || mode == 3) {
    if (mode == kConvModeAuto) mode = 2;
    return in->channels == 1 ? &ConvDispatch::mixUpMono : &ConvDispatch::mixUp;
  }
  if (mode == 4 || mode == 6) return &ConvDispatch::mixFixed;
  if ((mode == kConvModeAuto && in->channels > out->channels) || mode == 5 || mode == 7) {
    if (mode == kConvModeAuto) mode = 5;
    state->limiting = 1;
    return &ConvDispatch::mixDown;
  }
  return nullptr;  // any other mode, and mode 0 with equal channel counts
}

// Whether the resampler runs before the mix stage. With a mix stage it runs first when that leaves
// it less work: a compares the channel counts and b twice the rates, both in thousandths and
// truncated; 64-bit, so that no rate can wrap them.
bool ResampleFirst(const ConvState* state, const ConvFormat* in, const ConvFormat* out) {
  if (!state->mixing) return true;
  if (InRange(state->options.mode, kConvModePickFirst, kConvModePickLast)) return false;
  const uint64_t a = static_cast<uint64_t>(in->channels) * 1000 / out->channels;
  const uint64_t b = 2 * (static_cast<uint64_t>(in->sampleRate) * 1000 / out->sampleRate);
  return a < b;
}

// The mix stage's count function: the steered up-mix (modes 2 and 3 over two or more channels)
// and the virtual surround (which grows its scratch there) have their own, every other mix stage
// uses MixFrames.
ConvCountFn MixCount(const ConvState* state, const ConvFormat* in) {
  const uint32_t mode = state->options.mode;
  if (InRange(mode, kConvModeSurroundFirst, kConvModeSurroundLast)) return kSpatialHooks.frames;
  return (mode == 2 || mode == 3) && in->channels > 1 ? kUpmixHooks.frames : MixFrames;
}

}  // namespace

ConvResult BuildPipeline(ConvState* state, uint32_t levelPreset, const ConvFormat* in, const ConvFormat* out) {
  const ConvDispatch* table = state->table;
  const uint32_t mode = state->options.mode;
  state->mix = state->decode = state->encode = state->post = nullptr;
  state->firstCount = state->secondCount = nullptr;
  state->postCount = PassThroughFrames;
  state->dither = state->resample = state->resampleFirst = 0;
  state->mixing = state->noiseShaping = state->limiting = 0;

  if (in->tag == kConvTagFloat) {
    state->decode = levelPreset == kConvLevelUnity ? ConvDecodeFloatCopy : ConvDecodeFloatSum;
  } else {
    state->decode = ConvDecodePcm;
  }

  const bool limit = levelPreset != kConvLevelUnity || (mode == kConvModeAuto && in->channels > out->channels) ||
                     mode == 5 || mode == 7 || mode == 9 || mode == 11;
  state->post = limit ? table->limit : PassThrough;
  if (limit) {
    state->postCount = kLimiterHooks.frames;
    state->limiting = 1;
  }

  if (out->tag == kConvTagFloat) {
    state->encode = ConvEncodeFloatCopy;
  } else {
    state->encode = ConvEncodePcm;
    state->dither = (state->options.flags & kConvFlagDitherTriangular) ? 2
                    : (state->options.flags & kConvFlagDither)         ? 1
                                                                       : 0;
    state->noiseShaping = (state->options.flags & (kConvFlagShape1 | kConvFlagShape2)) ? 1 : 0;
  }

  state->resample = in->sampleRate != out->sampleRate ? 1 : 0;

  const MixSlot slot = ChooseMix(state, in, out);
  state->mixing = slot != nullptr ? 1 : 0;
  if (slot) state->mix = table->*slot;

  state->resampleChannels = out->channels;
  if (state->resample) {
    state->resampleFirst = ResampleFirst(state, in, out) ? 1 : 0;
    if (state->resampleFirst) state->resampleChannels = in->channels;
  }
  if (state->mixing) state->mixRate = state->resampleFirst ? out->sampleRate : in->sampleRate;

  const ConvCountFn resampleCount = kResamplerHooks.frames;
  const ConvCountFn mixCount = state->mixing ? MixCount(state, in) : nullptr;
  if (state->resample && state->mixing) {
    state->firstCount = state->resampleFirst ? resampleCount : mixCount;
    state->secondCount = state->resampleFirst ? mixCount : resampleCount;
  } else {
    state->firstCount = state->resample ? resampleCount : state->mixing ? mixCount : PassThroughFrames;
    state->secondCount = PassThroughFrames;
  }
  return kConvOk;
}

ConvReason CheckPipeline(const ConvState* state) {
  const ConvFormat& in = state->inFormat;
  const ConvFormat& out = state->outFormat;
  // Float samples are always 4 bytes: another width would make the caller's block too short.
  if ((in.tag == kConvTagFloat && in.bitsPerSample != 32) || (out.tag == kConvTagFloat && out.bitsPerSample != 32)) {
    return kConvReasonFloatWidth;
  }
  // Without a mix stage the frames pass with the input's channel count into output-sized blocks.
  if (!state->mixing && in.channels != out.channels) return kConvReasonNoMixStage;
  // Mixers size their blocks by the channel counts and take positions from the masks.
  if (state->mixing &&
      (ConvChannelCount(in.channelMask) != in.channels || ConvChannelCount(out.channelMask) != out.channels)) {
    return kConvReasonMaskBits;
  }

  const ConvDispatch* table = state->table;
  const bool routines = state->decode && state->encode && state->post && state->firstCount && state->secondCount &&
                        state->postCount && (!state->mixing || state->mix) && (!state->resample || table->resample);
  const bool hooks = (!state->resample || kResamplerHooks.init) && (!state->limiting || kLimiterHooks.init) &&
                     (!state->mixing || ConvMixHooks(state->options.mode)->init);
  return routines && hooks ? kConvReasonNone : kConvReasonNeedsStage;
}

ConvResult PassThrough(ConvState*, ConvBuffer*, ConvBuffer*) { return kConvOk; }

ConvResult PassThroughFrames(ConvState*, uint32_t in, uint8_t, uint64_t* frames) {
  *frames = in;
  return kConvOk;
}

ConvResult MixFrames(ConvState* state, uint32_t in, uint8_t, uint64_t* frames) {
  // `in` counts every frame in front of the mix stage, the ones a skipped read left decoded too,
  // so the pending count is set, not raised: adding would count those frames twice.
  const ConvResult grown = ConvBufferGrow(&state->mixed, in, state->outFormat.channels);
  if (grown != kConvOk) return grown;
  state->mixPending = state->mixExpected = in;
  *frames = in;
  return kConvOk;
}
