// Loading a shared library at run time, the way an audio host loads the plug-in.
#pragma once

namespace platform {

// Opens the library at `path`; null when it cannot be loaded.
void* LoadLibraryFile(const char* path);
// Address of the exported symbol `name`, or null.
void* LibrarySymbol(void* library, const char* name);
// Closes a library opened by LoadLibraryFile; null is ignored.
void CloseLibrary(void* library);
// File name of the plug-in library on this platform ("librawconv.so" or "rawconv.dll").
const char* PluginLibraryName();

}  // namespace platform
