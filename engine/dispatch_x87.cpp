// Routine table for processors with the x87 unit alone: the shared slots, and the x87 forms of the
// resampler (slot 3) and of the up-mix from two or more channels (slot 6).
#include "engine/dispatch.h"
#include "engine/mix/upmix.h"
#include "engine/resample/resampler.h"

const ConvDispatch kDispatchX87 = ConvDispatchWithForms(Resample_x87, ConvMixUp_x87);
