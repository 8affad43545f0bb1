#include "platform/registry.h"

#include <windows.h>

#include <cstring>

namespace platform {

bool RegistryOpenKey(const char* path, RegistryKey* key) {
  if (!path || !key) return false;
  HKEY opened = nullptr;
  if (RegOpenKeyA(HKEY_CURRENT_USER, path, &opened) != ERROR_SUCCESS) return false;
  *key = opened;
  return true;
}

bool RegistryCreateKey(const char* path, RegistryKey* key) {
  if (!path || !key) return false;
  HKEY created = nullptr;
  if (RegCreateKeyA(HKEY_CURRENT_USER, path, &created) != ERROR_SUCCESS) return false;
  *key = created;
  return true;
}

void RegistryCloseKey(RegistryKey key) {
  if (key) RegCloseKey(static_cast<HKEY>(key));
}

bool RegistryQueryValue(RegistryKey key, const char* name, uint32_t* type, void* data,
                        uint32_t* size) {
  if (!key || !name || !data || !size) return false;
  // The registry leaves the buffer undefined when the value does not fit, so it gets a copy.
  BYTE buffer[64];
  // The size is the room on entry and the value's length on return: with 16 offered and a 4-byte
  // value stored, 4 bytes are copied and the size becomes 4. Room above 64 is refused even if the
  // value is small.
  if (*size > sizeof buffer) return false;
  DWORD length = *size;
  DWORD kind = 0;
  if (RegQueryValueExA(static_cast<HKEY>(key), name, nullptr, &kind, buffer, &length) !=
      ERROR_SUCCESS)
    return false;
  std::memcpy(data, buffer, length);
  *size = length;
  if (type) *type = kind;
  return true;
}

bool RegistrySetValue(RegistryKey key, const char* name, uint32_t type, const void* data,
                      uint32_t size) {
  if (!key || !name || (!data && size)) return false;
  return RegSetValueExA(static_cast<HKEY>(key), name, 0, type, static_cast<const BYTE*>(data),
                        size) == ERROR_SUCCESS;
}

bool RegistryDeleteTree(const char* path) {
  if (!path) return false;
  const LONG status = RegDeleteTreeA(HKEY_CURRENT_USER, path);  // the key itself goes too
  // A key that was not there counts as deleted.
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

// The system's registry reads each value where it is; there is nothing to keep.
RegistryReadBatch::RegistryReadBatch() : reading_(nullptr) {}
RegistryReadBatch::~RegistryReadBatch() = default;

}  // namespace platform
