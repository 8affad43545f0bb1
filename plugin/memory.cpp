#include "plugin/memory.h"

#include <atomic>
#include <cstdlib>

#include "plugin/test_hooks.h"

namespace plugin {
namespace {
std::atomic<int> g_failCountdown{0};  // 0: never fail; n: the n-th allocation from now fails
std::atomic<int> g_live{0};
std::atomic<unsigned long long> g_made{0};
}  // namespace

void* Allocate(std::size_t bytes) {
  int n = g_failCountdown.load(std::memory_order_relaxed);
  while (n > 0 && !g_failCountdown.compare_exchange_weak(n, n - 1)) {
  }
  if (n == 1) return nullptr;
  void* block = std::malloc(bytes ? bytes : 1);
  if (block) {
    g_live.fetch_add(1, std::memory_order_relaxed);
    g_made.fetch_add(1, std::memory_order_relaxed);
  }
  return block;
}

void Free(void* block) {
  if (!block) return;
  g_live.fetch_sub(1, std::memory_order_relaxed);
  std::free(block);
}

void TestFailAllocation(int nth) { g_failCountdown.store(nth > 0 ? nth : 0); }

int TestLiveAllocations() { return g_live.load(); }

unsigned long long TestAllocationsMade() { return g_made.load(); }

}  // namespace plugin
