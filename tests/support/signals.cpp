/*
 * Builds test inputs from a seeded xorshift generator or a fixed list of floats, and condenses
 * long outputs into a 64-bit hash.
 */
#include "tests/support/signals.h"

#include <limits>

namespace signals {
namespace {

struct XorShift {
  uint32_t state;
  uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
};

}  // namespace

std::vector<float> Noise(size_t n, uint32_t seed, float amplitude) {
  // Seed 0 gives state 1; from state 0 the generator would yield nothing but zeros.
  XorShift gen{seed * 2654435761u + 1};
  std::vector<float> out(n);
  for (float& x : out) x = static_cast<float>(static_cast<int32_t>(gen.Next())) * (amplitude * 0x1p-31f);
  return out;
}

std::vector<uint8_t> Bytes(size_t n, uint32_t seed) {
  XorShift gen{seed * 2654435761u + 1};
  std::vector<uint8_t> out(n);
  // Keeps the top eight bits: a draw of 0xAB123456 gives 0xAB.
  for (uint8_t& b : out) b = static_cast<uint8_t>(gen.Next() >> 24);
  return out;
}

std::vector<float> Edges() {
  const float inf = std::numeric_limits<float>::infinity();
  // Scaled by 127, 0.5f / 127 lies halfway between two steps; 0.6f / 32767 and 0.4f / 32767 lie on
  // either side of such a midpoint.
  return {0.0f,          -0.0f,         1.0f,          -1.0f,        1.0000001f,  -1.0000305f,
          2.0f,          -2.0f,         1e30f,         -1e30f,       inf,         -inf,
          std::numeric_limits<float>::quiet_NaN(),     1e-45f,       -1e-45f,     1e-38f,
          0.5f / 127,    -0.5f / 127,   0.5f / 32767,  -0.5f / 32767, 1.5f / 8388607, -1.5f / 8388607,
          0.6f / 32767,  0.4f / 32767,  -0.6f / 32767, -128.0f / 127, 0.75f,       -0.75f,
          0.99999994f,   -0.99999994f,  254.5f / 127 - 1, 32766.5f / 32767};
}

uint64_t Hash(const std::vector<uint8_t>& bytes) {
  uint64_t h = 14695981039346656037ull;
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

}  // namespace signals
