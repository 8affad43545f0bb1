// The seam through which test programs watch the plug-in's allocations (tests/support/test_hooks.cpp,
// linked into test programs only). The shipped libraries never install a watch: it stays null.
#pragma once

#include <atomic>

namespace plugin {

struct MemoryWatch {
  bool (*fails)();             // asked before every allocation: true makes it fail
  void (*counted)(int delta);  // +1 for every object allocated, -1 for every object freed
};
extern std::atomic<const MemoryWatch*> g_memoryWatch;

}  // namespace plugin
