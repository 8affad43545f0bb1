// The routine tables: x87 (the extended-precision form of the arithmetic), sse, avx and avx512. An open
// takes the processor test's answer, or the table forced by name, and the handle keeps it, with
// the coding loops that go with it, for its whole life (ConvState::table). Slots 0-2 are the stage
// lifecycle, the rest stage routines (state, source, destination). A slot of a stage that this
// build lacks is null; the pipeline refuses at open any conversion that would need it.
#pragma once

#include "engine/coding/limiter.h"
#include "engine/coding/pcm_rows.h"
#include "engine/conv_state.h"
#include "engine/mix/downmix.h"
#include "engine/mix/matrix.h"
#include "engine/mix/upmix.h"
#include "engine/spatial/spatial.h"
#include "engine/stages.h"

using ConvInitFn = ConvResult (*)(ConvState* state, const ConvFormat* in, const ConvFormat* out);
using ConvStateFn = ConvResult (*)(ConvState* state);

struct ConvDispatch {
  ConvInitFn initStages;      // 0: creates every stage's private state
  ConvStateFn resetStages;    // 1: returns every stage to its initial state
  ConvStateFn freeStages;     // 2: releases every stage's private state
  ConvStageFn resample;       // 3: resampler; x87, SSE or AVX form
  ConvStageFn mixFixed;       // 4: matrix mix, modes 4 and 6
  ConvStageFn mixDown;        // 5: down-mix, modes 5 and 7
  ConvStageFn mixUp;          // 6: up-mix from two or more channels, modes 2 and 3; SSE or x87 form
  ConvStageFn mixUpMono;      // 7: up-mix from mono, modes 2 and 3
  ConvStageFn mixRoute;       // 8: channel copy by speaker position, mode 1
  ConvStageFn stereoMode8;    // 9: virtual surround, headphones
  ConvStageFn stereoMode9;    // 10: virtual surround, headphones, limited
  ConvStageFn stereoMode10;   // 11: virtual surround, loudspeakers
  ConvStageFn stereoMode11;   // 12: virtual surround, loudspeakers, limited
  ConvStageFn limit;          // 13: peak limiter
  ConvStageFn mixPick;        // 14: one speaker to mono, modes 64..72
};
static_assert(sizeof(ConvDispatch) == 15 * sizeof(void*), "15 slots");

// The slots that every table shares, with the table's own forms of slots 3 and 6. A null slot is a
// stage that this build lacks.
constexpr ConvDispatch ConvDispatchWithForms(ConvStageFn resample, ConvStageFn mixUp) {
  return ConvDispatch{InitStages,  // 0
                      ResetStages,  // 1
                      FreeStages,   // 2
                      resample,     // 3
                      ConvMixFixed, // 4 matrix mix
                      ConvMixDown,  // 5 down-mix
                      mixUp,        // 6
                      ConvMixUpMono,  // 7 up-mix from mono
                      ConvMixRoute,   // 8 channel copy
                      StereoMode8,    // 9 virtual surround, headphones
                      StereoMode9,    // 10 headphones, limited
                      StereoMode10,   // 11 loudspeakers
                      StereoMode11,   // 12 loudspeakers, limited
                      Limit,        // 13 limiter
                      ConvMixPick}; // 14 one speaker to mono
}

extern const ConvDispatch kDispatchX87;  // dispatch_x87.cpp: every sum in extended precision
extern const ConvDispatch kDispatchSse;  // dispatch_sse.cpp: processors with MMX and SSE
extern const ConvDispatch kDispatchAvx;  // dispatch_sse.cpp: the same, where AVX runs too
extern const ConvDispatch kDispatchAvx512;  // dispatch_sse.cpp: the same, where AVX-512F runs too

// What else varies by routine table, beside its slots, so that every loop a handle runs comes
// from the table it was opened with (ConvState::forms): a handle of the x87 or sse table runs no
// AVX code, whatever the processor.
struct ConvTableForms {
  const ConvDispatch* table;
  const char* name;                       // "x87", "sse", "avx", "avx512"
  ConvMixGroupsFn mixGroups;              // the matrix mixer's group loop (engine/mix/matrix.h);
                                          // null: the SSE2 pair loop alone
  const ConvCodingRows* (*codingRows)();  // the coding loops of its handles (engine/coding/pcm_rows.h)
  ConvSparsePairsFn sparsePairs;          // the loudspeaker paths' recursion (engine/spatial/spatial.h)
};
extern const ConvTableForms kFormsX87;  // beside each table, in its file
extern const ConvTableForms kFormsSse;
extern const ConvTableForms kFormsAvx;
extern const ConvTableForms kFormsAvx512;
// Every table an open may choose, narrowest first.
extern const ConvTableForms* const kConvTables[4];

// The forms of `table`; for a table that a test made, "other" with the baseline loops.
const ConvTableForms* ConvFormsOf(const ConvDispatch* table);

// The processor test's answer, which every automatic open stores (so concurrent opens store the
// same value); null until the first one.
const ConvDispatch* ConvActiveDispatch();
// The table for an open: the forced one, or the processor test's answer (which it stores as the
// module-wide choice).
const ConvDispatch* ConvChooseDispatch();
// The coding loops that handles of `table` run (its forms' codingRows): the AVX rows for the avx
// tables where they run, the SSE2 rows otherwise (both give the reference's bits).
const ConvCodingRows* ConvDispatchRows(const ConvDispatch* table);
// "x87", "sse", "avx", "avx512" (its forms' name), or "other" for a table that a test made.
const char* ConvDispatchName(const ConvDispatch* table);
// The table of that name ("x87", "sse", "avx", "avx512"), or null; for tests and for choosing a table by hand.
const ConvDispatch* ConvDispatchNamed(const char* name);
// Whether this processor and operating system can run the routines of `table`.
bool ConvDispatchRuns(const ConvDispatch* table);
// Makes every later open choose `table` instead of asking the processor test (ConvForceTable);
// null returns to the processor test. The caller makes sure that the table runs here.
void ConvForceDispatch(const ConvDispatch* table);
