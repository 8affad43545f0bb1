// The test programs' controls of the engine's internals. This file is built into the test
// programs only (rawconv_engine_test_hooks); the shipped products hold none of it.
#include "engine/test_hooks.h"

#include <atomic>

#include "engine/coding/dither.h"
#include "engine/dispatch.h"
#include "engine/memory_watch.h"

namespace {

std::atomic<int> g_failCountdown{0};  // 0: never fail; n: the nth allocation from now fails
std::atomic<int> g_live{0};

bool Fails() {
  int n = g_failCountdown.load(std::memory_order_relaxed);
  while (n > 0 && !g_failCountdown.compare_exchange_weak(n, n - 1)) {
  }
  return n == 1;
}

void Counted(int delta) { g_live.fetch_add(delta, std::memory_order_relaxed); }

constexpr ConvMemoryWatch kWatch = {Fails, Counted};

// Installed before main, so that every block of the program is counted.
const bool g_installed = (g_convMemoryWatch.store(&kWatch), true);

}  // namespace

void ConvTestFailAllocation(int nth) { g_failCountdown.store(nth > 0 ? nth : 0); }

int ConvTestLiveAllocations() { return g_installed ? g_live.load() : 0; }

void ConvTestForceDispatch(const ConvDispatch* table) { ConvForceDispatch(table); }

void ConvTestSeekDither(uint64_t draw) { ConvDitherSeek(draw); }
