#include "engine/markers.h"

namespace {

uint32_t AddSaturated(uint32_t a, uint32_t b) { return a > UINT32_MAX - b ? UINT32_MAX : a + b; }

// Input frames since the previous marker to output frames, exactly: the output position of a
// marker is truncate(its input position x outRate / inRate), and the distance is the step between
// two such positions. Truncating each step on its own would lose up to a frame at every marker
// (at 44.1 to 48 kHz, markers at input frames 1000 and 30000 would land on 1088 and 32652, not
// 32653), so the part of an output frame that the previous step left over is carried. Every term
// fits 64 bits: frames x outRate + carry < 2^64 for 32-bit values. At most INT32_MAX.
int32_t OutputDistance(ConvState* state, uint32_t frames) {
  const uint64_t in = state->inFormat.sampleRate;
  const uint64_t scaled = uint64_t(frames) * state->outFormat.sampleRate + state->markCarry;
  state->markCarry = uint32_t(scaled % in);
  const uint64_t d = scaled / in;
  return d >= 2147483647u ? INT32_MAX : static_cast<int32_t>(d);
}

void DropFirst(ConvState* state) {
  ConvMarker* node = state->markers.first;
  state->markers.first = node->next;
  if (!state->markers.first) state->markers.last = nullptr;
  --state->markers.count;
  ConvFree(node);
}

}  // namespace

// A marker's distance counts from the previous marker's output position. When that marker has been
// reported already, the frames delivered since then lie behind the reader, so the new marker is
// that much nearer to it.
void ConvMarkerAppend(ConvState* state, ConvMarker* node, uint32_t tagA, uint32_t tagB) {
  int32_t distance = OutputDistance(state, state->framesSinceMark);
  if (!state->markers.first) {
    const uint32_t behind = state->framesPastMark;
    distance = behind >= static_cast<uint32_t>(distance) ? 0 : distance - static_cast<int32_t>(behind);
  }
  *node = ConvMarker{tagA, tagB, distance, nullptr};
  if (state->markers.last) {
    state->markers.last->next = node;
  } else {
    state->markers.first = node;
  }
  state->markers.last = node;
  ++state->markers.count;
  state->framesSinceMark = 0;
}

void ConvMarkersFed(ConvState* state, uint32_t frames) {
  state->framesSinceMark = AddSaturated(state->framesSinceMark, frames);
}

int32_t ConvMarkerStop(const ConvState* state) {
  const ConvMarker* first = state->markers.first;
  if (!first) return 0;
  if (first->distance > 0) return first->distance;
  return first->next && first->next->distance > 0 ? first->next->distance : 0;
}

void ConvMarkersAdvance(ConvState* state, uint32_t written, uint32_t* markOut) {
  ConvMarker* first = state->markers.first;
  if (!first) {
    state->framesPastMark = AddSaturated(state->framesPastMark, written);
    return;
  }
  if (first->distance != 0) {
    first->distance -= static_cast<int32_t>(written);  // reads stop at a marker: never below 0
    return;
  }
  markOut[0] = first->tagA;
  markOut[1] = first->tagB;
  DropFirst(state);
  state->framesPastMark = written;
  if (ConvMarker* next = state->markers.first) {
    next->distance = next->distance > static_cast<int32_t>(written) ? next->distance - static_cast<int32_t>(written) : 0;
  }
}

void ConvMarkersDrop(ConvState* state) {
  while (state->markers.first) DropFirst(state);
  state->framesSinceMark = 0;
  state->framesPastMark = 0;
  state->markCarry = 0;
}
