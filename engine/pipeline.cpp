#include "engine/pipeline.h"

#include "engine/buffers.h"
#include "engine/coding/coding.h"
#include "engine/dispatch.h"
#include "engine/mix/modes.h"
#include "engine/mix/speakers.h"
#include "engine/stages.h"

namespace {

// Whether the resampler runs before the mix stage. With a mix stage it runs first when that leaves
// it less work: a compares the channel counts and b twice the rates, both in thousandths and
// truncated; 64-bit, so that no rate can wrap them.
bool ResampleFirst(const ConvState* state, const ConvFormat* in, const ConvFormat* out) {
  if (!state->mixing) return true;
  if (state->mixMode->Has(kConvTraitResampleAfter)) return false;
  const uint64_t a = static_cast<uint64_t>(in->channels) * 1000 / out->channels;
  const uint64_t b = 2 * (static_cast<uint64_t>(in->sampleRate) * 1000 / out->sampleRate);
  return a < b;
}

}  // namespace

ConvResult BuildPipeline(ConvState* state, uint32_t levelPreset, const ConvFormat* in, const ConvFormat* out) {
  const ConvDispatch* table = state->table;
  state->mix = state->decode = state->encode = state->post = nullptr;
  state->firstCount = state->secondCount = nullptr;
  state->postCount = PassThroughFrames;
  state->dither = state->resample = state->resampleFirst = 0;
  state->mixing = state->noiseShaping = state->limiting = 0;
  state->stageCount = 0;
  state->mixMode = nullptr;

  if (in->tag == kConvTagFloat) {
    state->decode = levelPreset == kConvLevelUnity ? ConvDecodeFloatCopy : ConvDecodeFloatSum;
  } else {
    state->decode = ConvDecodePcm;
  }

  // The mode's row; mode 0 takes that of the up-mix or the down-mix by the channel counts. Its
  // limiter runs whether or not equal masks leave the mix out.
  const ConvModeRow& row = ConvResolveMode(state->options.mode, in->channels, out->channels);
  state->limiting = levelPreset != kConvLevelUnity || row.Has(kConvTraitLimits) ? 1 : 0;
  state->post = state->limiting ? table->limit : PassThrough;
  if (state->limiting) state->postCount = kLimiterHooks.frames;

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

  const ConvMixForm& form = ConvMixFormOf(row, in->channels);
  const bool masksDiffer = in->channelMask != out->channelMask;
  state->mixing = form.slot && (masksDiffer || row.Has(kConvTraitEqualMasks)) ? 1 : 0;
  ConvCountFn mixCount = nullptr;
  if (state->mixing) {
    state->mixMode = &row;
    if (state->options.mode == kConvModeAuto) state->options.mode = row.first;
    state->mix = table->*form.slot;
    mixCount = !form.ownCount ? MixFrames : row.hooks ? row.hooks->frames : nullptr;
  }

  state->resampleChannels = out->channels;
  if (state->resample) {
    state->resampleFirst = ResampleFirst(state, in, out) ? 1 : 0;
    if (state->resampleFirst) state->resampleChannels = in->channels;
  }
  if (state->mixing) state->mixRate = state->resampleFirst ? out->sampleRate : in->sampleRate;

  // The stage list, in running order, and the count functions from it.
  const auto add = [state](ConvStageFn run, ConvBuffer* output, ConvCountFn count) {
    state->stages[state->stageCount++] = ConvPipelineStage{run, output, count};
  };
  if (state->resample && state->resampleFirst) add(table->resample, &state->resampled, kResamplerHooks.frames);
  if (state->mixing) add(state->mix, &state->mixed, mixCount);
  if (state->resample && !state->resampleFirst) add(table->resample, &state->resampled, kResamplerHooks.frames);
  state->firstCount = state->stageCount > 0 ? state->stages[0].count : PassThroughFrames;
  state->secondCount = state->stageCount > 1 ? state->stages[1].count : PassThroughFrames;

  // Every routine and hook the list needs must be there.
  bool present = state->decode && state->encode && state->post && state->postCount;
  for (uint32_t k = 0; k < state->stageCount; ++k) present = present && state->stages[k].run && state->stages[k].count;
  present = present && (!state->resample || kResamplerHooks.init) && (!state->limiting || kLimiterHooks.init) &&
            (!state->mixing || (row.hooks && row.hooks->init));
  return present ? kConvOk : kConvNeedsStage;
}

ConvBuffer* ConvFinalBlock(ConvState* state) {
  return state->stageCount > 0 ? state->stages[state->stageCount - 1].output : &state->decoded;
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

  return kConvReasonNone;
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
