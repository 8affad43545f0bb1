// The test programs' controls of the plug-in's internals. This file is built into the test
// programs only (rawconv_plugin_test_hooks); the shipped libraries hold none of it.
#include "plugin/test_hooks.h"

#include <atomic>

#include "plugin/memory_watch.h"

namespace plugin {
namespace {

std::atomic<int> g_failCountdown{0};  // 0: never fail; n: the n-th allocation from now fails
std::atomic<int> g_live{0};

bool Fails() {
  int n = g_failCountdown.load(std::memory_order_relaxed);
  while (n > 0 && !g_failCountdown.compare_exchange_weak(n, n - 1)) {
  }
  return n == 1;
}

void Counted(int delta) { g_live.fetch_add(delta, std::memory_order_relaxed); }

constexpr MemoryWatch kWatch = {Fails, Counted};

// Installed before main, so that every object of the program is counted.
const bool g_installed = (g_memoryWatch.store(&kWatch), true);

}  // namespace

void TestFailAllocation(int nth) { g_failCountdown.store(nth > 0 ? nth : 0); }

int TestLiveAllocations() { return g_installed ? g_live.load() : 0; }

}  // namespace plugin
