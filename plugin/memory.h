// Allocation of the plug-in's own objects. Every object the plug-in hands to its host comes from
// here, so that a shortage is reported (null) instead of thrown, and so that tests can inject one
// (plugin/memory_watch.h).
#pragma once

#include <cstddef>
#include <new>
#include <utility>

namespace plugin {

// Null when memory is short (or when a test asked for a failure); never throws.
void* Allocate(std::size_t bytes);
void Free(void* block);  // null is ignored

template <class T, class... Args>
T* New(Args&&... args) {
  void* block = Allocate(sizeof(T));
  return block ? new (block) T(std::forward<Args>(args)...) : nullptr;
}

template <class T>
void Delete(T* object) {
  if (!object) return;
  object->~T();
  Free(object);
}

}  // namespace plugin
