// The marker queue: tags on input frames, kept as output distances and reported when the output
// reaches them.
#pragma once

#include <cstdint>

#include "engine/conv_state.h"

// Queues `node` (from ConvAlloc) for the block about to be fed, at the output position of the
// frames fed since the previous marker, and restarts that count.
void ConvMarkerAppend(ConvState* state, ConvMarker* node, uint32_t tagA, uint32_t tagB);
// Counts `frames` input frames fed after the latest marker.
void ConvMarkersFed(ConvState* state, uint32_t frames);
// Distance to the next marker ahead of the reader, where a read must stop: the first marker's, or,
// when the reader stands on the first marker, the second's; 0 when there is none ahead.
int32_t ConvMarkerStop(const ConvState* state);
// After a read wrote `written` (> 0) frames: reports the marker the output started on to
// markOut[0..1] and drops it, or counts the distance down.
void ConvMarkersAdvance(ConvState* state, uint32_t written, uint32_t* markOut);
// Releases every marker and restarts the position counts.
void ConvMarkersDrop(ConvState* state);
