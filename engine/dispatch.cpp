#include "engine/dispatch.h"

#include <atomic>
#include <cstring>
#include <initializer_list>

#include "engine/conv_state.h"
#include "platform/cpu.h"

namespace {

// Every automatic open stores the processor test's answer, so concurrent opens store the same value.
std::atomic<const ConvDispatch*> g_active{nullptr};
std::atomic<const ConvDispatch*> g_forced{nullptr};

constexpr uint32_t kMmxSse = 0x2800000;

}  // namespace

uint8_t CpuHasFeatures(uint32_t mask) {
  // In this order: the feature bit must be reported, and an instruction of the set must run.
  constexpr struct {
    uint32_t bit;
    platform::CpuProbe probe;
  } kSets[] = {{0x800000, platform::CpuProbe::kMmx},
               {0x2000000, platform::CpuProbe::kSse},
               {0x4000000, platform::CpuProbe::kSse2}};
  for (const auto& set : kSets) {
    if (!(mask & set.bit)) continue;
    if (!(platform::CpuFeatureWord() & set.bit)) return 0;
    if (!platform::CpuProbeRuns(set.probe)) return 0;
  }
  return 1;
}

const ConvDispatch* ConvActiveDispatch() { return g_active.load(std::memory_order_acquire); }

const ConvDispatch* ConvChooseDispatch() {
  if (const ConvDispatch* forced = g_forced.load(std::memory_order_acquire)) return forced;
  const ConvDispatch* table = !CpuHasFeatures(kMmxSse)             ? &kDispatchX87
                              : ConvDispatchRuns(&kDispatchAvx512) ? &kDispatchAvx512
                              : platform::CpuHasAvx()              ? &kDispatchAvx
                                                                   : &kDispatchSse;
  g_active.store(table, std::memory_order_release);
  return table;
}

const ConvCodingRows* ConvDispatchRows(const ConvDispatch* table) {
  return table == &kDispatchAvx || table == &kDispatchAvx512 ? ConvChooseCodingRows() : &kCodingRowsSse2;
}

const char* ConvDispatchName(const ConvDispatch* table) {
  if (table == &kDispatchX87) return "x87";
  if (table == &kDispatchSse) return "sse";
  if (table == &kDispatchAvx512) return "avx512";
  return table == &kDispatchAvx ? "avx" : "other";
}

const ConvDispatch* ConvDispatchNamed(const char* name) {
  for (const ConvDispatch* table : {&kDispatchX87, &kDispatchSse, &kDispatchAvx, &kDispatchAvx512}) {
    if (name && std::strcmp(name, ConvDispatchName(table)) == 0) return table;
  }
  return nullptr;
}

bool ConvDispatchRuns(const ConvDispatch* table) {
  if (table == &kDispatchX87) return true;
  if (!CpuHasFeatures(kMmxSse)) return false;
  // The avx512 table's sixteen-lane passes are 64-bit code; a 32-bit build does not offer it.
  if (table == &kDispatchAvx512) return sizeof(void*) == 8 && platform::CpuHasAvx() && platform::CpuHasAvx512();
  return table == &kDispatchSse || (table == &kDispatchAvx && platform::CpuHasAvx());
}

void ConvForceDispatch(const ConvDispatch* table) { g_forced.store(table, std::memory_order_release); }


ConvResult ConvForceTable(const char* name) {
  if (!name) {
    ConvForceDispatch(nullptr);
    return kConvOk;
  }
  const ConvDispatch* table = ConvDispatchNamed(name);
  if (!table) return kConvRefused;
  if (!ConvDispatchRuns(table)) return kConvNoTable;
  ConvForceDispatch(table);
  return kConvOk;
}

ConvResult ConvTableName(const ConvState* state, const char** name) {
  if (!state || !name) return kConvBadArgument;
  *name = ConvDispatchName(state->table);
  return kConvOk;
}
