// A routine table forced on every open for the guard's lifetime, and the processor test's choice
// back when it ends, also when an assertion leaves the test early.
#pragma once

#include <cstdio>
#include <vector>

#include "engine/dispatch.h"
#include "engine/test_hooks.h"

class ForcedTable {
 public:
  explicit ForcedTable(const ConvDispatch* table) { ConvTestForceDispatch(table); }
  ~ForcedTable() { ConvTestForceDispatch(nullptr); }
  ForcedTable(const ForcedTable&) = delete;
  ForcedTable& operator=(const ForcedTable&) = delete;
};

// The tables among x87, sse, avx and avx512 that run here; a line names each one that does not.
inline std::vector<const ConvDispatch*> TablesThatRun() {
  std::vector<const ConvDispatch*> tables;
  for (const char* name : {"x87", "sse", "avx", "avx512"}) {
    const ConvDispatch* table = ConvDispatchNamed(name);
    if (table && ConvDispatchRuns(table)) {
      tables.push_back(table);
    } else {
      std::printf("[  SKIPPED ] the %s table: this processor does not run it\n", name);
    }
  }
  return tables;
}
