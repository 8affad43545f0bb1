// The engine's memory routines. A block is a reservation of 20 bytes more than asked; the address
// handed out is the first multiple of 16 above (start + 4), at 5 to 20 bytes from the start, and the
// 4 bytes just below it hold that distance, which ConvFree uses to find the start again.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine/conv.h"
#include "engine/test_hooks.h"

namespace {

constexpr size_t kSlack = 20;  // 16 for the alignment, 4 for the distance

std::atomic<int> g_failCountdown{0};  // 0: never fail; n: the nth allocation from now fails
std::atomic<int> g_live{0};
std::atomic<uint64_t> g_made{0};

bool InjectedFailure() {
  int n = g_failCountdown.load(std::memory_order_relaxed);
  while (n > 0 && !g_failCountdown.compare_exchange_weak(n, n - 1)) {
  }
  return n == 1;
}

}  // namespace

void* ConvAlloc(size_t count, size_t size) {
  if (size != 0 && count > (std::numeric_limits<size_t>::max() - kSlack) / size) return nullptr;
  if (InjectedFailure()) return nullptr;
  char* start = static_cast<char*>(std::malloc(count * size + kSlack));
  if (!start) return nullptr;
  const uintptr_t base = reinterpret_cast<uintptr_t>(start);
  const uint32_t distance = static_cast<uint32_t>(((base + 4) / 16 + 1) * 16 - base);
  char* block = start + distance;
  std::memcpy(block - 4, &distance, 4);
  g_live.fetch_add(1, std::memory_order_relaxed);
  g_made.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void ConvFree(void* block) {
  if (!block) return;
  uint32_t distance;
  std::memcpy(&distance, static_cast<char*>(block) - 4, 4);
  g_live.fetch_sub(1, std::memory_order_relaxed);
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

void ConvTestFailAllocation(int nth) { g_failCountdown.store(nth > 0 ? nth : 0); }

int ConvTestLiveAllocations() { return g_live.load(); }

uint64_t ConvTestAllocationsMade() { return g_made.load(); }
