// Routine tables for processors with MMX and SSE: the shared slots, and the sse forms of the
// resampler (slot 3) and of the up-mix from two or more channels (slot 6). The avx table is the
// same but for the resampler, whose avx form gives the sse form's bits; it is chosen where the
// processor and the operating system support AVX. Its up-mix is the sse form: the four-wide
// analysis is a small part of the stage's time. The avx512 table is the avx table with the
// sixteen-lane resampler, where the processor and the system run AVX-512F (64-bit builds).
// The avx table's matrix mixer runs four frames at a time in AVX registers ahead of the pair loop,
// the avx512 table's eight in AVX-512 registers; the coding loops of both are the AVX rows where
// FMA3 runs too; the sse table's are the baseline's.
#include "engine/dispatch.h"
#include "engine/mix/matrix_terms.h"
#include "engine/mix/upmix.h"
#include "engine/resample/resampler.h"

const ConvDispatch kDispatchSse = ConvDispatchWithForms(Resample_sse, ConvMixUp_sse);
const ConvDispatch kDispatchAvx = ConvDispatchWithForms(Resample_avx, ConvMixUp_avx);
const ConvDispatch kDispatchAvx512 = ConvDispatchWithForms(Resample_avx512, ConvMixUp_avx512);

const ConvTableForms kFormsSse = {&kDispatchSse, "sse", nullptr, ConvBaselineCodingRows, ConvSparsePairs_sse};
const ConvTableForms kFormsAvx = {&kDispatchAvx, "avx", ConvMixQuads_avx, ConvChooseCodingRows,
                                  ConvSparsePairs_sse};
const ConvTableForms kFormsAvx512 = {&kDispatchAvx512, "avx512", ConvMixOcts_avx512, ConvChooseCodingRows,
                                     ConvSparsePairs_avx512};
