// The current user's registry: keys below the user's root, named by paths whose names are
// separated by backslashes, holding typed values. On Windows this is HKEY_CURRENT_USER; elsewhere
// a store of our own with the same semantics (portable/registry_store.h).
//
// Key and value names are compared without regard to ASCII letter case; empty names inside a path
// (a trailing backslash, two in a row) are skipped. Every call stands alone: no call reports more
// than its result, and a key handle is only a name plus the right to use it until it is closed.
#pragma once

#include <cstdint>

namespace platform {

using RegistryKey = void*;  // an open key; null is never a valid key

constexpr uint32_t kRegBinary = 3;
constexpr uint32_t kRegDword = 4;  // data: 4 bytes, little-endian

// Opens an existing key; false (and *key untouched) when it does not exist or `path` is null.
bool RegistryOpenKey(const char* path, RegistryKey* key);
// Opens a key, creating it and every missing key above it.
bool RegistryCreateKey(const char* path, RegistryKey* key);
void RegistryCloseKey(RegistryKey key);  // null is ignored

// Reads value `name` of `key` into `data`, which holds *size bytes (at most 64), whatever the
// value's type. On success *size is the value's length, that many bytes of `data` were written and
// *type (unless null) is its type. A value longer than *size fails and leaves `data` as it was.
bool RegistryQueryValue(RegistryKey key, const char* name, uint32_t* type, void* data,
                        uint32_t* size);
// Sets value `name` of `key` to `size` bytes of `type`, replacing any value of that name.
bool RegistrySetValue(RegistryKey key, const char* name, uint32_t type, const void* data,
                      uint32_t size);

// Deletes the key at `path` with everything below it; true when nothing is left there.
bool RegistryDeleteTree(const char* path);

// For its lifetime, the reads of the calling thread see the store as one reading of it: the first
// read reads it, later ones use that reading, and a write in between makes the next read read it
// again. A series of reads that belong together (the four settings of a load) so costs one
// reading of the store. Where the registry is the system's, it changes nothing.
class RegistryReadBatch {
 public:
  RegistryReadBatch();
  ~RegistryReadBatch();
  RegistryReadBatch(const RegistryReadBatch&) = delete;
  RegistryReadBatch& operator=(const RegistryReadBatch&) = delete;

 private:
  void* reading_;  // owned by the outermost batch of the thread
};

}  // namespace platform
