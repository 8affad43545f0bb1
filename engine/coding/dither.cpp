#include "engine/coding/dither.h"

#include <atomic>

namespace {

// Draw numbers, not states: the value of a draw is a hash of its number, so reserving a run is a
// single atomic addition.
std::atomic<uint64_t> g_nextDraw{0};

constexpr float kDitherStep = 5.0864182e-06f;  // 0.5 / (3 * 32767), in output steps per unit drawn

}  // namespace

uint64_t ConvDitherReserve(uint32_t count) {
  return g_nextDraw.fetch_add(count, std::memory_order_relaxed);
}

uint32_t ConvDitherDraw(uint64_t draw) {
  // SplitMix64: a Weyl sequence through a 64-bit finaliser; the top 15 bits are the draw.
  uint64_t z = (draw + 1) * 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return static_cast<uint32_t>(z >> 49);
}

long double ConvDitherValue(uint64_t first) {
  const uint32_t sum = ConvDitherDraw(first) + ConvDitherDraw(first + 1) + ConvDitherDraw(first + 2);
  return static_cast<long double>(sum) * kDitherStep - 0.25L;
}

long double ConvDitherTriangular(uint64_t first) {
  const int32_t difference = static_cast<int32_t>(ConvDitherDraw(first)) - static_cast<int32_t>(ConvDitherDraw(first + 1));
  return static_cast<long double>(difference) / 32767.0L;
}

void ConvDitherSeek(uint64_t draw) { g_nextDraw.store(draw); }
