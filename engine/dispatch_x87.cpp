// The extended-precision table: the shared slots, and the x87 forms of the resampler (slot 3) and
// of the up-mix from two or more channels (slot 6), which keep every sum in
// long double. It is chosen by name (ConvForceTable) and tested beside the vector tables; the
// processor test would fall back to it only without MMX and SSE, which both targets require anyway
// (their baseline is SSE2); its matrix mixer and coding loops are the baseline SSE2 ones.
#include "engine/dispatch.h"
#include "engine/mix/upmix.h"
#include "engine/resample/resampler.h"

const ConvDispatch kDispatchX87 = ConvDispatchWithForms(Resample_x87, ConvMixUp_x87);

const ConvTableForms kFormsX87 = {&kDispatchX87, "x87", nullptr, ConvBaselineCodingRows, ConvSparsePairs_sse};
