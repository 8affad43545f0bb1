// The test programs' controls of the engine's and the plug-in's internals (engine/test_hooks.h,
// plugin/test_hooks.h). Built into the test programs only (rawconv_test_hooks): the shipped
// products hold none of it. Each side's allocator is watched through its seam, installed before
// main so that every block of the program is counted.
#include <atomic>
#include <cstdint>

#include "engine/coding/dither.h"
#include "engine/conv_state.h"
#include "engine/dispatch.h"
#include "engine/mix/modes.h"
#include "engine/memory_watch.h"
#include "engine/test_hooks.h"
#include "plugin/memory_watch.h"
#include "plugin/test_hooks.h"

namespace {

// Failures on request and a count of the blocks alive, for one allocator.
struct Countdown {
  std::atomic<int> failAt{0};  // 0: never fail; n: the nth allocation from now fails
  std::atomic<int> live{0};
  std::atomic<uint64_t> made{0};  // every allocation, freed or not

  bool Fails() {
    int n = failAt.load(std::memory_order_relaxed);
    while (n > 0 && !failAt.compare_exchange_weak(n, n - 1)) {
    }
    return n == 1;
  }
  void Set(int nth) { failAt.store(nth > 0 ? nth : 0); }
  void Count(int delta) {
    live.fetch_add(delta);
    if (delta > 0) made.fetch_add(static_cast<uint64_t>(delta));
  }
};

Countdown g_engine, g_plugin;

constexpr ConvMemoryWatch kEngineWatch = {[] { return g_engine.Fails(); }, [](int delta) { g_engine.Count(delta); }};
constexpr plugin::MemoryWatch kPluginWatch = {[] { return g_plugin.Fails(); },
                                              [](int delta) { g_plugin.Count(delta); }};

const bool g_installed = (g_convMemoryWatch.store(&kEngineWatch), plugin::g_memoryWatch.store(&kPluginWatch), true);

}  // namespace

void ConvTestFailAllocation(int nth) { g_engine.Set(nth); }
int ConvTestLiveAllocations() { return g_installed ? g_engine.live.load() : 0; }
uint64_t ConvTestAllocationsMade() { return g_installed ? g_engine.made.load() : 0; }
void ConvTestForceDispatch(const ConvDispatch* table) { ConvForceDispatch(table); }
void ConvTestSeekDither(uint64_t draw) { ConvDitherSeek(draw); }

const char* ConvTestLoopTable(const ConvState* state, ConvTestLoop loop) {
  const ConvStageFn resampler = state->resample ? state->stages[state->resampleFirst ? 0 : state->stageCount - 1].run
                                                : nullptr;
  const ConvStageFn steering = state->mixing && state->mixMode->hooks == &kUpmixHooks ? state->mix : nullptr;
  const ConvMixMatrix* mixer = !state->mixing                                 ? nullptr
                               : state->mixMode->hooks == &kUpmixHooks   ? &state->upmix.mixer
                               : state->mixMode->hooks == &kDownmixHooks ? &state->downmix.mixer
                                                                         : nullptr;
  if (mixer && !mixer->coefficients) mixer = nullptr;  // the pick holds no matrix
  const auto holds = [&](const ConvTableForms* forms) {
    const ConvDispatch* t = forms->table;
    if (!t) return false;  // a table that a test made
    switch (loop) {
      case ConvTestLoop::kResampler: return resampler && resampler == t->resample;
      case ConvTestLoop::kSteering: return steering && steering == t->mixUp;
      case ConvTestLoop::kMixer: return mixer && mixer->groups == forms->mixGroups;
      case ConvTestLoop::kCoding: return state->rows == forms->codingRows();
    }
    return false;
  };
  if (holds(state->forms)) return state->forms->name;
  for (const ConvTableForms* forms : kConvTables) {
    if (holds(forms)) return forms->name;
  }
  return nullptr;
}

namespace plugin {
void TestFailAllocation(int nth) { g_plugin.Set(nth); }
int TestLiveAllocations() { return g_installed ? g_plugin.live.load() : 0; }
unsigned long long TestAllocationsMade() { return g_installed ? g_plugin.made.load() : 0; }
}  // namespace plugin
