// The format check, opening and closing a handle.
#include <new>

#include "engine/conv_state.h"
#include "engine/dispatch.h"
#include "engine/markers.h"
#include "engine/mix/speakers.h"
#include "engine/pipeline.h"
#include "platform/fpu.h"

namespace {

bool ChannelsValid(const ConvFormat* f) { return f->channels >= 1 && f->channels <= 8; }

bool WidthValid(const ConvFormat* f) {
  const uint16_t b = f->bitsPerSample;
  return b == 8 || b == 16 || b == 20 || b == 24 || b == 32;
}

// A zero mask means the default layout; six and eight channels default to the layouts with LFE.
void DefaultMask(ConvFormat* f) {
  if (f->channelMask == 0) f->channelMask = ConvDefaultMask(f->channels, f->channels == 6 || f->channels == 8);
}

void Release(ConvState* state) {
  state->~ConvState();
  ConvFree(state);
}

}  // namespace

ConvResult ConvCheck(const ConvFormat* in, const ConvFormat* out, const ConvOptions* options) {
  if (!in || !out || !options) return kConvRefused;
  if (!ChannelsValid(in) || !ChannelsValid(out)) return kConvRefused;
  const uint32_t mode = options->mode;
  if (out->channels != 2 && mode >= kConvModeSurroundFirst && mode <= kConvModeSurroundLast) return kConvRefused;
  if (!WidthValid(in) || !WidthValid(out)) return kConvRefused;
  // A rate of 0 has no meaning, and every rate ratio divides by one.
  if (in->sampleRate == 0 || out->sampleRate == 0) return kConvRefused;
  if (mode >= kConvModePickFirst && mode <= kConvModePickLast) {
    // The caller's mask as given (0 is not defaulted here); an unknown mask leaves every entry 0.
    SpeakerTable table = {};
    ConvSpeakerTable(in->channelMask, table);
    if (table[mode - kConvModePickFirst] == -1 || out->channels != 1) return kConvRefused;
  }
  return kConvOk;
}

ConvResult ConvOpen(ConvState** handle, uint32_t levelPreset, const ConvFormat* in, const ConvFormat* out,
                    const ConvOptions* options) {
  if (!handle) return kConvBadArgument;
  const ConvResult checked = ConvCheck(in, out, options);
  if (checked != kConvOk) return checked;

  // The stages' initialisation may compute in extended precision (filter and gain design).
  platform::ExtendedPrecisionScope precision;
  void* block = ConvAlloc(1, sizeof(ConvState));
  if (!block) return kConvNoMemory;
  ConvState* state = new (block) ConvState();  // all fields zero
  const ConvDispatch* table = ConvChooseDispatch();

  state->options = *options;
  state->inFormat = state->coderSrc = *in;
  state->outFormat = state->coderDst = *out;
  state->inputGain = 1.0f;
  state->outputGain = 1.0f;
  state->levelPreset = levelPreset;
  DefaultMask(&state->inFormat);
  DefaultMask(&state->outFormat);
  BuildPipeline(state, levelPreset, &state->inFormat, &state->outFormat);

  ConvResult result = table ? CheckPipeline(state) : kConvNoTable;
  if (result == kConvOk) result = table->initStages(state, &state->inFormat, &state->outFormat);
  if (result != kConvOk) {
    Release(state);  // a failed InitStages has released the stages again
    return result;
  }
  *handle = state;
  return kConvOk;
}

ConvResult ConvClose(ConvState** handle) {
  if (!handle || !*handle) return kConvOk;
  ConvState* state = *handle;
  ConvMarkersDrop(state);
  if (const ConvDispatch* table = ConvActiveDispatch()) table->freeStages(state);
  Release(state);
  *handle = nullptr;
  return kConvOk;
}
