// The seam through which test programs watch the engine's allocations (tests/support/test_hooks.cpp,
// linked into test programs only). The shipped products never install a watch: it stays null.
#pragma once

#include <atomic>

struct ConvMemoryWatch {
  bool (*fails)();             // asked before every allocation: true makes it fail
  void (*counted)(int delta);  // +1 for every block handed out, -1 for every block released
};
extern std::atomic<const ConvMemoryWatch*> g_convMemoryWatch;
