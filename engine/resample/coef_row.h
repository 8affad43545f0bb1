// The address of a coefficient table's row: row p of a table whose rows lie `stride` floats
// apart. Internal linkage: the kernel files, built with instruction-set flags, include it (see
// kernel_loop.h), and design.h gives it the table's shape.
#pragma once

#include <cstdint>

namespace {

inline const float* ConvCoefRow(const float* coefs, int32_t stride, uint32_t p) {
  return coefs + uint64_t{p} * static_cast<uint32_t>(stride);
}

}  // namespace
