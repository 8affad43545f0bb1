// Deterministic test signals: an integer generator and exact float steps, so that every target
// produces the same values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace signals {

// Uniform floats in [-amplitude, amplitude): a 32-bit xorshift scaled by amplitude * 2^-31.
std::vector<float> Noise(size_t n, uint32_t seed, float amplitude = 1.0f);
// Uniformly random bytes.
std::vector<uint8_t> Bytes(size_t n, uint32_t seed);
// Values where coding goes wrong first: zeros of both signs, full scale and just beyond, the
// smallest steps of each width, subnormals, infinities and NaN.
std::vector<float> Edges();
// FNV-1a hash of a byte string: a compact expected value for long outputs.
uint64_t Hash(const std::vector<uint8_t>& bytes);

}  // namespace signals
