// Routine table for processors with MMX and SSE: the shared slots, and the sse forms of the
// resampler (slot 3) and of the up-mix from two or more channels (slot 6) once they are built.
#include "engine/dispatch.h"

const ConvDispatch kDispatchSse = ConvDispatchWithForms(nullptr, nullptr);
