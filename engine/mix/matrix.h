// Matrix mixer: every output channel is a weighted sum of the input channels of the same frame.
#pragma once

#include <cstddef>
#include <cstdint>

struct ConvMixPlan;  // engine/mix/matrix_terms.h

// A loop over whole groups of frames whose sums stay normal: returns the frames it mixed.
using ConvMixGroupsFn = uint32_t (*)(const ConvMixPlan& plan, const float* src, float* dst, uint32_t frames);

// coefficients: [outputs][inputs], output-major, so that one output's weights are contiguous for
// the inner loop; the weight of input i in output j is coefficients[j * inputs + i].
// Builders produce input-major matrices ([inputs][outputs], weight at i * outputs + j); loading
// transposes them.
struct ConvMixMatrix {
  uint16_t inputs;
  uint16_t outputs;
  float* coefficients;  // owned, from ConvAlloc; null before the first load
  bool finiteInputs;    // the inputs are never infinite or NaN (integer samples): weights of 0 are
                        // skipped, as they add nothing then
  ConvMixGroupsFn groups;  // the routine table's loop over groups of frames, run ahead of the
                           // SSE2 pair loop (the avx table's: four frames in AVX registers); null:
                           // the pair loop alone. The same bits either way.
};

inline float ConvMatrixWeight(const ConvMixMatrix* m, uint32_t output, uint32_t input) {
  return m->coefficients[output * m->inputs + input];
}

// Replaces the mixer's coefficients by the input-major `matrix` (inputs x outputs floats, still
// owned by the caller) and sets its group loop, the handle's table's (ConvTableForms::mixGroups).
// False, with the mixer emptied, when memory is short.
bool ConvMatrixLoad(ConvMixMatrix* mixer, uint32_t inputs, uint32_t outputs, const float* matrix,
                    ConvMixGroupsFn groups);

// Copies an input-major matrix of the mixer's size into the output-major store.
void ConvMatrixTranspose(ConvMixMatrix* mixer, const float* matrix);

// Releases the coefficients and leaves the mixer empty (0 x 0, null). Safe on an empty mixer.
void ConvMatrixFree(ConvMixMatrix* mixer);

// dst[f * outputs + j] = sum over i of weight(j, i) * src[f * inputs + i], for `frames` interleaved
// frames. Each term is the exact product of two floats, added in extended precision to the float
// running sum, which is rounded to float after every term, inputs in ascending order. Nothing is
// clipped. src and dst must not overlap. Returns 1.
int ConvMatrixApply(const ConvMixMatrix* mixer, const float* src, float* dst, uint32_t frames);
