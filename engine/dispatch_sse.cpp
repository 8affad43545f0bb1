// Routine tables for processors with MMX and SSE: the shared slots, and the sse forms of the
// resampler (slot 3) and of the up-mix from two or more channels (slot 6) once they are built.
// The avx table is the same but for the resampler, whose avx form gives the sse form's bits; it is
// chosen where the processor and the operating system support AVX.
#include "engine/dispatch.h"
#include "engine/resample/resampler.h"

namespace {

constexpr ConvStageFn kMixUpSse = nullptr;  // the sse form of slot 6, in the sse and avx tables

}  // namespace

const ConvDispatch kDispatchSse = ConvDispatchWithForms(Resample_sse, kMixUpSse);
const ConvDispatch kDispatchAvx = ConvDispatchWithForms(Resample_avx, kMixUpSse);
