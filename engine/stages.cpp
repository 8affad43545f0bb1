/*
 * Creates, resets and releases the coder, the optional stages and the buffers between them. The
 * flags resample, limiting and mixing select the hooks in all three lifecycle functions, so they
 * must keep their values from init to release. Resampler and limiter hooks are fixed here, while
 * the mix stage's come from the mode in state->mixMode.
 */
#include "engine/stages.h"

#include "engine/buffers.h"
#include "engine/coding/coding.h"
#include "engine/coding/limiter.h"
#include "engine/mix/downmix.h"
#include "engine/mix/modes.h"
#include "engine/mix/upmix.h"
#include "engine/resample/resampler.h"
#include "engine/spatial/spatial.h"

const ConvStageHooks kResamplerHooks = {ConvResamplerInit, ConvResamplerReset, ConvResamplerFree,
                                         ConvResampleFrames};
const ConvStageHooks kLimiterHooks = {ConvLimiterInit, ConvLimiterReset, ConvLimiterFree, ConvLimiterFrames};
const ConvStageHooks kUpmixHooks = {ConvUpmixInit, ConvUpmixReset, ConvUpmixFree, ConvUpmixFrames};
const ConvStageHooks kDownmixHooks = {ConvDownmixInit, ConvDownmixReset, ConvDownmixFree, nullptr};
const ConvStageHooks kSpatialHooks = {ConvSpatialInit, ConvSpatialReset, ConvSpatialFree, ConvSpatialFrames};

// Reports the limiter's delay alone; no other stage adds to it. A bad argument leaves the output
// unwritten.
ConvResult ConvDelayFrames(const ConvState* state, uint32_t* frames) {
  if (!state || !frames) return kConvBadArgument;
  *frames = state->limiting ? ConvLimiterDelay(state) : 0;
  return kConvOk;
}

// Order: coder, resampler, encoder input, output ring buffer, limiter, mix stage. The pipeline was
// checked at open, so every hook called here exists.
// A stage that refuses its formats may name the reason in state->refusal itself; otherwise it is
// the one given here.
ConvResult InitStages(ConvState* state, const ConvFormat*, const ConvFormat* out) {
  ConvResult result = ConvCoderInit(state);
  // Does nothing once a step has failed, so the first error survives. Only a refusal gets a
  // reason, not a lack of memory: ConvSpatialInit's refusal of a non-stereo output becomes
  // kConvReasonNoMatrix, while its kConvReasonMixRate is kept.
  const auto stage = [&](ConvResult (*init)(ConvState*), ConvReason reason) {
    if (result != kConvOk) return;
    result = init(state);
    if (result == kConvRefused && state->refusal == kConvReasonNone) state->refusal = reason;
  };
  if (state->resample) stage(kResamplerHooks.init, kConvReasonFilterSize);
  if (result == kConvOk) result = ConvBufferCreate(&state->staged, 32, out->channels);
  if (result == kConvOk) result = FifoCreate(&state->outFifo, 1024);
  if (state->limiting) stage(kLimiterHooks.init, kConvReasonLimiterRate);
  if (state->mixing) stage(state->mixMode->hooks->init, kConvReasonNoMatrix);
  // Also releases stages that were never reached, which relies on each release hook tolerating a
  // missing init.
  if (result != kConvOk) FreeStages(state);
  return result;
}

// Allocations stay in place. The end-of-input flag and the markers are cleared by ConvReset, not
// here.
ConvResult ResetStages(ConvState* state) {
  ConvCoderReset(state);
  if (state->resample) kResamplerHooks.reset(state);
  ConvBufferClear(&state->staged, state->outFormat.channels);
  FifoReset(&state->outFifo);
  if (state->limiting) kLimiterHooks.reset(state);
  if (state->mixing) state->mixMode->hooks->reset(state);
  return kConvOk;
}

ConvResult FreeStages(ConvState* state) {
  ConvCoderFree(state);
  if (state->resample) kResamplerHooks.release(state);
  ConvBufferRelease(&state->staged);
  FifoRelease(&state->outFifo);
  if (state->limiting) kLimiterHooks.release(state);
  if (state->mixing) state->mixMode->hooks->release(state);
  return kConvOk;
}
