// The format check, opening and closing a handle.
#include <new>

#include "engine/conv_state.h"
#include "engine/dispatch.h"
#include "engine/explain.h"
#include "engine/markers.h"
#include "engine/mix/modes.h"
#include "engine/mix/speakers.h"
#include "engine/pipeline.h"
#include "platform/fpu.h"

namespace {

// Judges a conversion request, then builds or tears down the state behind a handle.
// ConvCheckReason looks at formats and options before anything is allocated. ConvOpenWithReason
// then builds the pipeline on the state's own copies, checks its shape, initialises the stages and
// stores the handle only once all of that has succeeded. ConvClose frees the stages through the
// state's own routine table before it destroys the state.
bool ChannelsValid(const ConvFormat* f) { return f->channels >= 1 && f->channels <= 8; }

bool WidthValid(const ConvFormat* f) {
  const uint16_t b = f->bitsPerSample;
  return b == 8 || b == 16 || b == 20 || b == 24 || b == 32;
}

// A zero mask means the default layout (ConvDefaultLayout).
void DefaultMask(ConvFormat* f) {
  if (f->channelMask == 0) ConvDefaultLayout(f->channels, &f->channelMask);
}

// The state is built by placement new in a ConvAlloc block, so its destructor is called by hand
// and the block goes back to ConvFree; delete would not match that allocation.
void Release(ConvState* state) {
  state->~ConvState();
  ConvFree(state);
}

}  // namespace

// The checks of ConvCheck, in their order.
ConvReason ConvCheckReason(const ConvFormat* in, const ConvFormat* out, const ConvOptions* options) {
  if (!in || !out || !options) return kConvReasonNullRecord;
  if (!ChannelsValid(in) || !ChannelsValid(out)) return kConvReasonChannels;
  const ConvModeRow& row = ConvModeRowOf(options->mode);
  if (out->channels != 2 && row.Has(kConvTraitStereoOutput)) return kConvReasonSurroundOutput;
  if (!WidthValid(in) || !WidthValid(out)) return kConvReasonWidth;
  // A rate of 0 has no meaning, and every rate ratio divides by one.
  if (in->sampleRate == 0 || out->sampleRate == 0) return kConvReasonRate;
  if (row.Has(kConvTraitPicksSpeaker)) {
    if (out->channels != 1) return kConvReasonPickOutput;
    // The caller's mask as given (0 is not defaulted here); an unknown mask leaves every entry 0.
    SpeakerTable table = {};
    ConvSpeakerTable(in->channelMask, table);
    if (table[options->mode - row.first] == -1) return kConvReasonPickSpeaker;
  }
  return kConvReasonNone;
}

ConvResult ConvCheck(const ConvFormat* in, const ConvFormat* out, const ConvOptions* options) {
  return ConvCheckReason(in, out, options) == kConvReasonNone ? kConvOk : kConvRefused;
}

ConvResult ConvOpenWithReason(ConvState** handle, uint32_t levelPreset, const ConvFormat* in, const ConvFormat* out,
                              const ConvOptions* options, ConvReason* reason) {
  *reason = ConvCheckReason(in, out, options);
  if (*reason != kConvReasonNone) return kConvRefused;

  // The stages' initialisation may compute in extended precision (filter and gain design).
  platform::ArithmeticScope precision;
  void* block = ConvAlloc(1, sizeof(ConvState));
  if (!block) return *reason = kConvReasonNoMemory, kConvNoMemory;
  ConvState* state = new (block) ConvState();  // all fields zero
  const ConvDispatch* table = ConvChooseDispatch();
  state->table = table;
  state->forms = ConvFormsOf(table);
  state->rows = state->forms->codingRows();

  state->options = *options;
  state->inFormat = state->coderSrc = *in;
  state->outFormat = state->coderDst = *out;
  state->inputGain = 1.0f;
  state->levelPreset = levelPreset;
  DefaultMask(&state->inFormat);
  DefaultMask(&state->outFormat);
  const ConvResult built = BuildPipeline(state, levelPreset, &state->inFormat, &state->outFormat);

  // A shape that no stage can carry is refused before a stage this build lacks is reported.
  *reason = CheckPipeline(state);
  ConvResult result = *reason != kConvReasonNone ? kConvRefused : built;
  if (result == kConvNeedsStage) *reason = kConvReasonNeedsStage;
  if (result == kConvOk) {
    result = table->initStages(state, &state->inFormat, &state->outFormat);
    if (result == kConvRefused) *reason = state->refusal;
    if (result == kConvNoMemory) *reason = kConvReasonNoMemory;
    if (result == kConvTooLarge) *reason = kConvReasonTooLarge;
  }
  if (result != kConvOk) {
    Release(state);  // a failed InitStages has released the stages again
    return result;
  }
  *handle = state;
  return kConvOk;
}

ConvResult ConvOpen(ConvState** handle, uint32_t levelPreset, const ConvFormat* in, const ConvFormat* out,
                    const ConvOptions* options) {
  if (!handle) return kConvBadArgument;
  ConvReason reason;
  return ConvOpenWithReason(handle, levelPreset, in, out, options, &reason);
}

ConvResult ConvClose(ConvState** handle) {
  // Closing nulls the caller's handle, so a second close through the same variable ends here with
  // success.
  if (!handle || !*handle) return kConvOk;
  ConvState* state = *handle;
  ConvMarkersDrop(state);
  state->table->freeStages(state);
  Release(state);
  *handle = nullptr;
  return kConvOk;
}
