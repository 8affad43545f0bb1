// The engine's memory routines. A block is a reservation of 20 bytes more than asked; the address
// handed out is the first multiple of 16 above (start + 4), at 5 to 20 bytes from the start, and the
// 4 bytes just below it hold that distance, which ConvFree uses to find the start again.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine/conv.h"
#include "engine/memory_watch.h"

std::atomic<const ConvMemoryWatch*> g_convMemoryWatch{nullptr};

namespace {

constexpr size_t kSlack = 20;  // 16 for the alignment, 4 for the distance

}  // namespace

void* ConvAlloc(size_t count, size_t size) {
  if (size != 0 && count > (std::numeric_limits<size_t>::max() - kSlack) / size) return nullptr;
  const ConvMemoryWatch* watch = g_convMemoryWatch.load(std::memory_order_acquire);
  if (watch && watch->fails()) return nullptr;
  char* start = static_cast<char*>(std::malloc(count * size + kSlack));
  if (!start) return nullptr;
  const uintptr_t base = reinterpret_cast<uintptr_t>(start);
  const uint32_t distance = static_cast<uint32_t>(((base + 4) / 16 + 1) * 16 - base);
  char* block = start + distance;
  std::memcpy(block - 4, &distance, 4);
  if (watch) watch->counted(1);
  return block;
}

void ConvFree(void* block) {
  if (!block) return;
  uint32_t distance;
  std::memcpy(&distance, static_cast<char*>(block) - 4, 4);
  if (const ConvMemoryWatch* watch = g_convMemoryWatch.load(std::memory_order_acquire)) watch->counted(-1);
  std::free(static_cast<char*>(block) - distance);
}

void* ConvResize(void* block, size_t oldCount, size_t newCount, size_t size) {
  void* grown = ConvAlloc(newCount, size);
  if (!grown) return nullptr;
  if (block) {
    std::memcpy(grown, block, (oldCount < newCount ? oldCount : newCount) * size);
    ConvFree(block);
  }
  return grown;
}
