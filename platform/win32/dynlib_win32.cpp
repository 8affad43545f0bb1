/*
 * Loads DLLs and finds their exports behind untyped handles, null meaning failure; each successful
 * load is balanced by one CloseLibrary, after which its symbols may be gone.
 */
#include "platform/dynlib.h"

#include <windows.h>

namespace platform {

void* LoadLibraryFile(const char* path) {
  return path ? reinterpret_cast<void*>(LoadLibraryA(path)) : nullptr;
}

void* LibrarySymbol(void* library, const char* name) {
  if (!library || !name) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(void* library) {
  if (library) FreeLibrary(static_cast<HMODULE>(library));
}

const char* PluginLibraryName() { return "rawconv.dll"; }

}  // namespace platform
