#include "engine/markers.h"

namespace {

uint32_t AddSaturated(uint32_t a, uint32_t b) { return a > UINT32_MAX - b ? UINT32_MAX : a + b; }

// Input frames to output frames: truncate(frames * outRate / inRate), exact in extended precision
// for equal rates; at most INT32_MAX.
int32_t OutputDistance(const ConvState* state, uint32_t frames) {
  const long double d = static_cast<long double>(frames) * state->outFormat.sampleRate / state->inFormat.sampleRate;
  return d >= 2147483647.0L ? INT32_MAX : static_cast<int32_t>(d);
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
}
