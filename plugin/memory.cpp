/*
 * Wraps malloc and free with an optional watch that can refuse an allocation and is told of each
 * block made or freed.
 */
#include "plugin/memory.h"

#include <atomic>
#include <cstdlib>

#include "plugin/memory_watch.h"

namespace plugin {

std::atomic<const MemoryWatch*> g_memoryWatch{nullptr};

void* Allocate(std::size_t bytes) {
  const MemoryWatch* watch = g_memoryWatch.load(std::memory_order_acquire);
  if (watch && watch->fails()) return nullptr;
  // malloc(0) may return null, which callers would take for a shortage.
  void* block = std::malloc(bytes ? bytes : 1);
  if (block && watch) watch->counted(1);
  return block;
}

void Free(void* block) {
  if (!block) return;
  if (const MemoryWatch* watch = g_memoryWatch.load(std::memory_order_acquire)) watch->counted(-1);
  std::free(block);
}

}  // namespace plugin
