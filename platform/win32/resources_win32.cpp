/*
 * Reads resources and strings from the module this code is linked into, so inside a DLL the
 * lookups do not go to the host program. ThisModule supplies the handle to both readers. Resource
 * bytes are not copied: they point into the loaded module and last only as long as it does.
 */
#include <windows.h>

#include "platform/resources.h"
#include "platform/win32/module.h"

namespace platform {

HMODULE ThisModule() {
  static const char anchor = 0;  // any address inside this module
  HMODULE module = nullptr;
  // The reference count is left alone, so the handle must not be freed.
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     &anchor, &module);
  return module;
}

bool FindModuleResource(const char* type, unsigned id, ResourceBytes* out) {
  if (!type || !out) return false;
  const HMODULE module = ThisModule();
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), type);
  if (!found) return false;
  HGLOBAL loaded = LoadResource(module, found);
  if (!loaded) return false;
  const DWORD size = SizeofResource(module, found);
  const void* data = LockResource(loaded);  // resources need no unlocking or freeing
  if (!data && size) return false;
  out->data = static_cast<const unsigned char*>(data);
  out->size = size;
  return true;
}

bool LoadModuleString(unsigned id, std::string* text) {
  if (!text) return false;
  char buffer[4096];  // string-table entries are at most 4097 characters; the dialog's are short
  const int length = LoadStringA(ThisModule(), id, buffer, sizeof buffer);
  // A missing string and an empty one both end here, with the caller's text unchanged.
  if (length <= 0) return false;
  text->assign(buffer, static_cast<std::size_t>(length));
  return true;
}

}  // namespace platform
