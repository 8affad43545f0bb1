// Feeding and reading: one block in, decoded and predicted; the stages run over it, and as much as
// the caller's block holds comes out encoded. Markers travel with the frames they tag.
#include <cstdint>
#include <initializer_list>

#include "engine/buffers.h"
#include "engine/coding/coding.h"
#include "engine/dispatch.h"
#include "engine/markers.h"
#include "platform/fpu.h"

namespace {

ConvResult FirstFailure(ConvResult kept, ConvResult next) { return kept != kConvOk ? kept : next; }

// Every array that the decoder will read must exist.
bool InputReadable(const ConvBuffer* input) {
  if (input->frames == 0 || input->count == 0) return true;
  if (!input->holder) return false;
  for (uint32_t k = 0; k < input->count; ++k) {
    if (!input->holder[k]) return false;
  }
  return true;
}

// Bytes of one output sample.
uint32_t OutputSampleBytes(const ConvFormat& out) {
  return out.tag == kConvTagFloat ? 4 : ConvSampleBytes(out.bitsPerSample);
}

// The stages of the handle's list, then the post stage; `current` ends on the latest output.
// The first stage empties the decode buffer it read; the second leaves its source to itself.
ConvResult RunStages(ConvState* state) {
  if (state->stagesRan) return kConvOk;  // a retried read: the output waits in `current`
  state->stagesRan = 1;
  ConvResult result = kConvOk;
  for (uint32_t k = 0; k < state->stageCount; ++k) {
    const ConvPipelineStage& stage = state->stages[k];
    ConvBuffer* source = state->current;
    result = FirstFailure(result, stage.run(state, source, stage.output));
    if (k == 0) source->frames = 0;
    state->current = stage.output;
  }
  return FirstFailure(result, state->post(state, state->current, state->current));
}

}  // namespace

ConvResult ConvFeed(ConvState* state, const ConvBuffer* input, uint32_t tagA, uint32_t tagB, uint8_t mark,
                    uint8_t endOfInput, uint64_t* outFrames) {
  if (!state || !input || !outFrames || !InputReadable(input)) return kConvBadArgument;
  const ConvFormat& in = state->inFormat;
  const uint64_t total = static_cast<uint64_t>(state->decoded.frames) + input->frames;
  if (!ConvBlockFits(total, in.channels)) return kConvTooLarge;
  platform::ArithmeticScope precision;

  // Everything that can fail comes before the block is taken; a refused feed records nothing of
  // it, its end of input included (a read after it must not drain the stages).
  ConvResult result = ConvGrowDecodeBuffer(state, static_cast<uint32_t>(total));
  if (result != kConvOk) return result;
  ConvMarker* node = nullptr;
  if (mark) {
    node = static_cast<ConvMarker*>(ConvAlloc(1, sizeof(ConvMarker)));
    if (!node) return kConvNoMemory;
  }
  const uint8_t recorded = state->endOfInput;
  state->endOfInput = endOfInput;
  uint64_t predicted = total;
  // A stage whose drain goes on at the next feed (the resampler's long tail) clears
  // state->endOfInput, so that the stages after it, and the limiter's run, do not end yet.
  for (ConvCountFn count : {state->firstCount, state->secondCount, state->postCount}) {
    if (result == kConvOk && predicted > UINT32_MAX) result = kConvTooLarge;
    if (result == kConvOk) {
      result = count(state, static_cast<uint32_t>(predicted), state->endOfInput, &predicted);
    }
  }
  if (result != kConvOk) {
    state->endOfInput = recorded;
    ConvFree(node);
    return result;
  }

  if (node) ConvMarkerAppend(state, node, tagA, tagB);
  ConvMarkersFed(state, input->frames);

  state->coderSrc = in;
  state->coderDst = in;
  state->coderDst.bitsPerSample = 32;
  state->current = &state->decoded;
  state->stagesRan = 0;
  ConvBuffer source = *input;
  result = state->decode(state, &source, &state->decoded);

  predicted += FifoCount(&state->outFifo) / state->outFormat.channels;
  // With a second marker queued the read will stop at the next one; a stop of 0 (two markers on
  // the reader's frame) would starve the caller, who sizes the next read by this prediction.
  const int32_t stop = ConvMarkerStop(state);
  if (state->markers.count > 1 && !endOfInput && stop > 0 && predicted > static_cast<uint64_t>(stop)) {
    predicted = static_cast<uint64_t>(stop);
  }
  *outFrames = predicted;
  return result;
}

ConvResult ConvRead(ConvState* state, ConvBuffer* output, uint32_t* markOut, uint8_t* morePending) {
  if (!state || !output || !markOut || !morePending) return kConvBadArgument;
  const ConvFormat& out = state->outFormat;
  const uint32_t room = ConvRoom(output);
  if (room > 0 && (!output->holder || !*output->holder)) return kConvBadArgument;
  // A block beyond the address space cannot exist; its byte offsets would wrap.
  if (static_cast<uint64_t>(output->capacity) * out.channels * OutputSampleBytes(out) > SIZE_MAX) return kConvTooLarge;
  platform::ArithmeticScope precision;

  if (!state->current) state->current = &state->decoded;  // a read before any feed: nothing decoded
  ConvResult result = RunStages(state);
  ConvBuffer* processed = state->current;

  uint32_t limit = room;
  const int32_t stop = ConvMarkerStop(state);
  if (stop > 0 && limit > static_cast<uint32_t>(stop)) limit = static_cast<uint32_t>(stop);
  ConvBuffer* source = processed;  // the encoder's input
  if (FifoCount(&state->outFifo) != 0 || processed->frames > limit) {
    // Through the ring buffer: queue the new frames behind the waiting ones and take what fits. (With
    // nothing waiting and room for everything, the encoder reads the stage output directly: the
    // same samples in the same order, without two copies.) On failure the frames stay where they
    // are, and the next read queues them.
    const ConvResult queued = FifoPush(&state->outFifo, ConvSamples(processed), processed->frames * out.channels);
    if (queued != kConvOk) return queued;
    processed->frames = 0;
    state->stagesRan = 0;
    uint32_t n = FifoCount(&state->outFifo) / out.channels;
    if (n > limit) n = limit;
    const ConvResult staged = ConvBufferGrow(&state->staged, n, out.channels);
    if (staged != kConvOk) return staged;
    FifoPop(&state->outFifo, ConvSamples(&state->staged), n * out.channels);
    state->staged.frames = n;
    source = &state->staged;
  }
  state->coderDst = out;
  state->coderSrc = out;
  state->coderSrc.bitsPerSample = 32;
  const uint32_t before = output->frames;
  result = FirstFailure(result, state->encode(state, source, output));
  source->frames = 0;
  state->stagesRan = 0;

  const uint32_t written = output->frames - before;
  if (written > 0) ConvMarkersAdvance(state, written, markOut);
  *morePending = state->markers.count > 0 ? 1 : 0;
  return result;
}

ConvResult ConvReset(ConvState* state) {
  if (!state) return kConvBadArgument;
  platform::ArithmeticScope precision;
  state->table->resetStages(state);
  state->endOfInput = 0;
  ConvMarkersDrop(state);
  return kConvOk;
}
