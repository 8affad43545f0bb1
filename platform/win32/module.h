// The Windows module (the plug-in DLL, or a test program) that holds this code; its resources are
// the plug-in's.
#pragma once

#include <windows.h>

namespace platform {
HMODULE ThisModule();
}  // namespace platform
