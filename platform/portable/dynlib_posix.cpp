/*
 * Wraps the dlopen family with null checks; RTLD_NOW makes unresolved symbols fail at loading
 * instead of at a first call.
 */
#include "platform/dynlib.h"

#include <dlfcn.h>

namespace platform {

void* LoadLibraryFile(const char* path) { return path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr; }

void* LibrarySymbol(void* library, const char* name) {
  return library && name ? dlsym(library, name) : nullptr;
}

void CloseLibrary(void* library) {
  if (library) dlclose(library);
}

const char* PluginLibraryName() { return "librawconv.so"; }

}  // namespace platform
