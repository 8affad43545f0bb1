// Fixed down-mix matrices, chosen by the pair of speaker layouts.
#pragma once

#include <cstdint>

// Fills `matrix` (ConvChannelCount(inMask) x ConvChannelCount(outMask) floats, input-major: the
// weight of input channel i in output channel j at i * outputs + j) with the down-mix for the pair.
// A one-channel output is mixed as FC whatever its bit.
//   centreBoost == 1: when the input has FC and the output has none, the FC row is raised by
//     1.4142f (the stored constant, not sqrt 2) before normalising.
//   peakNormalise != 0: the matrix is scaled so that its largest weight is 1 (main channels keep
//     unity gain; sums may exceed full scale); otherwise so that its largest column sum is 1 (no
//     output exceeds the largest input). One scale for the whole matrix.
// False, with the matrix all zero, when the pair is not supported; the virtual-surround modes use
// that answer to fall back to their own weights.
bool ConvBuildDownmixMatrix(uint32_t inMask, uint32_t outMask, float* matrix, uint8_t centreBoost,
                            uint8_t peakNormalise);
