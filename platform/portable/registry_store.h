// The registry store of systems without a registry: an image of keys and values in memory, and
// its text form, one file per user. The file is plain text, one item per line:
//
//   rawconv-registry 1                      the first line, always
//   key "Software\Vendor\Host"              a key; the values that follow belong to it
//   value "Method" 4 02000000               name, type, data in hex ("-" for no data)
//
// Names are quoted; inside the quotes a byte below 0x20, above 0x7E, '"' or '%' is written as
// %XX. Lines starting with '#' and empty lines are ignored. A key is listed once, with its full
// path; the keys above it exist without being listed. Anything else makes the file unparseable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct RegistryValue {
  std::string name;
  uint32_t type = 0;
  std::string data;  // the value's bytes
};

struct RegistryImageKey {
  std::vector<std::string> path;  // the names from the root, none empty, as first created
  std::vector<RegistryValue> values;
};

struct RegistryImage {
  std::vector<RegistryImageKey> keys;

  // The key at `path` when it is listed, else null (a key that only lies above others is not).
  RegistryImageKey* Find(const std::vector<std::string>& path);
  const RegistryImageKey* Find(const std::vector<std::string>& path) const;
  // Whether `path` is a listed key or lies above one.
  bool Exists(const std::vector<std::string>& path) const;
  // The listed key at `path`, added when missing.
  RegistryImageKey& Add(const std::vector<std::string>& path);
  // Removes `path` and every key below it.
  void RemoveTree(const std::vector<std::string>& path);
};

// Splits a key path at its backslashes, skipping empty names.
std::vector<std::string> SplitRegistryPath(const char* path);
// Whether two names are equal without regard to ASCII letter case.
bool SameRegistryName(const std::string& a, const std::string& b);

// Reads the text form; false when it is not a well-formed store (then *image is unspecified).
// Takes any bytes: this is where a damaged or hostile file is met. Linear in the size of the text.
bool ParseRegistryText(const char* text, std::size_t size, RegistryImage* image);
std::string FormatRegistryText(const RegistryImage& image);

}  // namespace platform
