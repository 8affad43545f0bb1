/*
 * Prepares, runs and frees the mix stage, either as a weighted matrix or as a copy of one input
 * channel. Initialisation creates the output buffer, then fills the mixer or the picked channel
 * index, depending on the mode's traits. The mix routines read only what it left in the shared
 * downmix state, so it must succeed before they run.
 */
#include "engine/mix/downmix.h"

#include "engine/buffers.h"
#include "engine/conv_state.h"
#include "engine/dispatch.h"
#include "engine/mix/downmix_matrix.h"
#include "engine/mix/mix_block.h"
#include "engine/mix/modes.h"

namespace {

// The scratch matrix is input-major and the mixer's own copy is output-major: from 6 channels to
// 2, input 2's weight in output 1 moves from cell 2 * 2 + 1 = 5 to 1 * 6 + 2 = 8.
ConvResult LoadMatrix(ConvState* state) {
  const ConvFormat& in = state->inFormat;
  const ConvFormat& out = state->outFormat;
  const ConvModeRow& mode = *state->mixMode;
  const uint32_t cells = uint32_t{in.channels} * out.channels;
  float* matrix = static_cast<float*>(ConvAlloc(cells, sizeof(float)));
  if (!matrix) return kConvNoMemory;
  // The open has checked that each mask has as many bits as its format has channels.
  const bool supported = ConvBuildDownmixMatrix(in.channelMask, out.channelMask, matrix,
                                                mode.Has(kConvTraitRaisedCentre) ? 1 : 0,
                                                mode.Has(kConvTraitPeakNormalised) ? 1 : 0);
  ConvResult result = kConvRefused;
  if (supported) {
    result = ConvMatrixLoad(&state->downmix.mixer, in.channels, out.channels, matrix, state->forms->mixGroups)
                 ? kConvOk
                 : kConvNoMemory;
    // Integer samples are never infinite or NaN, which lets the mixer leave out zero weights; with
    // float input, 0 times infinity must still give NaN.
    state->downmix.mixer.finiteInputs = in.tag != kConvTagFloat;
  }
  ConvFree(matrix);
  return result;
}

}  // namespace

ConvResult ConvDownmixInit(ConvState* state) {
  ConvDownmixState& dm = state->downmix;
  ConvResult result = ConvBufferCreate(&state->mixed, 32, state->outFormat.channels);
  if (result == kConvOk) {
    for (int32_t& entry : dm.inputPositions) entry = 0;
    ConvSpeakerTable(state->inFormat.channelMask, dm.inputPositions);
    const ConvModeRow& mode = *state->mixMode;
    if (!mode.Has(kConvTraitPicksSpeaker)) {
      result = LoadMatrix(state);
    } else {
      // The check has refused a missing speaker (-1); an unknown layout picks channel 0.
      const int32_t channel = dm.inputPositions[state->options.mode - mode.first];
      dm.pickedChannel = static_cast<uint32_t>(channel);
      // A negative channel has already wrapped to a huge index above, but the refusal makes the
      // cleanup below reset it.
      if (channel < 0 || channel >= state->inFormat.channels) result = kConvRefused;
    }
  }
  if (result != kConvOk) ConvDownmixFree(state);
  return result;
}

void ConvDownmixReset(ConvState* state) {
  ConvBufferClear(&state->mixed, state->outFormat.channels);
}

void ConvDownmixFree(ConvState* state) {
  ConvBufferRelease(&state->mixed);
  ConvMatrixFree(&state->downmix.mixer);
  // Must come last: clearing the state sooner would lose the mixer's coefficient pointer and leak
  // its block.
  state->downmix = ConvDownmixState{};
}

ConvResult ConvMixFixed(ConvState* state, ConvBuffer* source, ConvBuffer* destination) {
  return ConvMixThrough(state, &state->downmix.mixer, source, destination);
}

ConvResult ConvMixDown(ConvState* state, ConvBuffer* source, ConvBuffer* destination) {
  return ConvMixFixed(state, source, destination);
}

ConvResult ConvMixPick(ConvState* state, ConvBuffer* source, ConvBuffer* destination) {
  const uint32_t n = ConvFramesToMix(state, source, destination);
  const uint32_t channels = state->inFormat.channels;
  const float* in = ConvSamples(source) + state->downmix.pickedChannel;
  float* out = ConvSamples(destination);
  // With 6 channels and channel 2 picked, frames 0, 1 and 2 read samples 2, 8 and 14.
  for (uint32_t f = 0; f < n; ++f) out[f] = in[static_cast<size_t>(f) * channels];
  ConvMixConsumed(state, destination, n);
  return kConvOk;
}
