#include "engine/dispatch.h"

#include <atomic>
#include <cstring>

#include "engine/conv_state.h"
#include "platform/cpu.h"

namespace {

// Every automatic open stores the processor test's answer, so concurrent opens store the same value.
std::atomic<const ConvDispatch*> g_active{nullptr};
std::atomic<const ConvDispatch*> g_forced{nullptr};

// 0x800000 | 0x2000000: CpuHasFeatures tests MMX and SSE for this mask and skips its SSE2 entry.
constexpr uint32_t kMmxSse = 0x2800000;

// The instruction sets among MMX, SSE and SSE2 whose feature bit is reported and one of whose
// instructions runs, found once per process (the first open, or the first call of
// CpuHasFeatures; concurrent first calls wait for one answer). The probe swaps the process's
// fault handlers for a moment, so it must not run again while a host thread may be installing
// its own; and the answer cannot change within a process.
uint32_t SetsThatRun() {
  static const uint32_t sets = [] {
    constexpr struct {
      uint32_t bit;
      platform::CpuProbe probe;
    } kSets[] = {{0x800000, platform::CpuProbe::kMmx},
                 {0x2000000, platform::CpuProbe::kSse},
                 {0x4000000, platform::CpuProbe::kSse2}};
    uint32_t found = 0;
    const uint32_t reported = platform::CpuFeatureWord();
    for (const auto& set : kSets) {
      // In this order: the feature bit must be reported, and an instruction of the set must run.
      if ((reported & set.bit) && platform::CpuProbeRuns(set.probe)) found |= set.bit;
    }
    return found;
  }();
  return sets;
}

}  // namespace

uint8_t CpuHasFeatures(uint32_t mask) {
  constexpr uint32_t kProbed = 0x800000 | 0x2000000 | 0x4000000;
  return (mask & kProbed & ~SetsThatRun()) == 0 ? 1 : 0;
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

const ConvTableForms* const kConvTables[4] = {&kFormsX87, &kFormsSse, &kFormsAvx, &kFormsAvx512};

const ConvTableForms* ConvFormsOf(const ConvDispatch* table) {
  static const ConvTableForms kOther = {nullptr, "other", nullptr, ConvBaselineCodingRows, ConvSparsePairs_sse};
  for (const ConvTableForms* forms : kConvTables) {
    if (forms->table == table) return forms;
  }
  return &kOther;
}

const ConvCodingRows* ConvDispatchRows(const ConvDispatch* table) { return ConvFormsOf(table)->codingRows(); }

const char* ConvDispatchName(const ConvDispatch* table) { return ConvFormsOf(table)->name; }

const ConvDispatch* ConvDispatchNamed(const char* name) {
  for (const ConvTableForms* forms : kConvTables) {
    if (name && std::strcmp(name, forms->name) == 0) return forms->table;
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
  // Tested before the store, so a refused table leaves the earlier choice in force.
  if (!ConvDispatchRuns(table)) return kConvNoTable;
  ConvForceDispatch(table);
  return kConvOk;
}

ConvResult ConvTableName(const ConvState* state, const char** name) {
  if (!state || !name) return kConvBadArgument;
  *name = state->forms->name;
  return kConvOk;
}
