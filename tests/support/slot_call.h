// Calls an interface method through its raw table slot, the way a host built by another compiler
// does: the object pointer is the address of the interface's table pointer, the method is the
// slot-th entry of that table, and it takes the object pointer first, with the interfaces'
// calling convention.
#pragma once

#include "platform/abi.h"

template <class R, class... Args>
R CallSlot(const void* iface, int slot, Args... args) {
  using Method = R(RC_CALL*)(const void*, Args...);
  void* const* table = *static_cast<void* const* const*>(iface);
  return reinterpret_cast<Method>(table[slot])(iface, args...);
}
