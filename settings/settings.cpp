#include "settings/settings.h"

#include <cstring>
#include <string>

#include "platform/registry.h"

namespace settings {

std::atomic<int32_t> Method{2};
std::atomic<int32_t> SincQuality{50};
std::atomic<int32_t> Method_Play{2};
std::atomic<int32_t> SincQuality_Play{50};

namespace {

// "Software\%s\%s\%s\%s": with an empty fourth name the path ends in a backslash, which the
// registry ignores.
std::string KeyPath(const char* name1, const char* name2, const char* name3, const char* name4) {
  std::string path = "Software\\";
  path += name1;
  path += '\\';
  path += name2;
  path += '\\';
  path += name3;
  path += '\\';
  // A null pointer must not be appended to a std::string; loading and saving both pass null here.
  path += name4 ? name4 : "";
  return path;
}

struct Setting {
  const char* valueName;
  std::atomic<int32_t>* variable;
};
// Loading writes through these pointers and saving reads through them, so a row added here takes
// part in both.
const Setting kSettings[] = {{"Method", &Method},
                             {"SincQuality", &SincQuality},
                             {"Method_Play", &Method_Play},
                             {"SincQuality_Play", &SincQuality_Play}};

}  // namespace

bool RegReadDword(const char* name1, const char* name2, const char* name3, const char* name4,
                  const char* valueName, int32_t* destination) {
  if (!name1 || !name2 || !name3 || !valueName || !destination) return false;
  platform::RegistryKey key = nullptr;
  if (!platform::RegistryOpenKey(KeyPath(name1, name2, name3, name4).c_str(), &key)) return false;
  unsigned char data[4];
  // Goes in as the room in the buffer and comes back as the byte count to copy.
  uint32_t size = sizeof data;
  const bool read = platform::RegistryQueryValue(key, valueName, nullptr, data, &size);
  platform::RegistryCloseKey(key);
  // One stored byte 05 over a variable holding -1 gives 0xFFFFFF05, that is -251, because the
  // upper three bytes stay.
  if (read) std::memcpy(destination, data, size);  // little-endian: the low bytes come first
  return read;
}

bool RegWriteDword(const char* name1, const char* name2, const char* name3, const char* name4,
                   const char* valueName, int32_t value) {
  if (!name1 || !name2 || !name3 || !valueName) return false;
  const std::string path = KeyPath(name1, name2, name3, name4);
  platform::RegistryKey key = nullptr;
  // Creation is tried only after opening fails; either call fills the one handle closed below.
  if (!platform::RegistryOpenKey(path.c_str(), &key) &&
      !platform::RegistryCreateKey(path.c_str(), &key))
    return false;
  unsigned char data[4];
  std::memcpy(data, &value, sizeof data);
  const bool written = platform::RegistrySetValue(key, valueName, platform::kRegDword, data, sizeof data);
  platform::RegistryCloseKey(key);
  return written;
}

namespace {

// Calls use(first, second, third, setting) for each setting in store order, with the key names
// asked afresh each time.
template <class Use>
void ForEachSetting(KeyNames& names, Use&& use) {
  for (const Setting& s : kSettings) {
    const char* first = names.First();
    const char* second = names.Second();
    const char* third = names.Third();
    use(first, second, third, s);
  }
}

}  // namespace

void LoadValues(KeyNames& names) {
  const platform::RegistryReadBatch batch;  // one reading of the store for the four values
  ForEachSetting(names, [](const char* a, const char* b, const char* c, const Setting& s) {
    int32_t value = s.variable->load();  // shorter data replaces only its low bytes
    if (RegReadDword(a, b, c, nullptr, s.valueName, &value)) s.variable->store(value);
  });
}

void SaveValues(KeyNames& names) {
  ForEachSetting(names, [](const char* a, const char* b, const char* c, const Setting& s) {
    (void)RegWriteDword(a, b, c, nullptr, s.valueName, s.variable->load());
  });
}

}  // namespace settings
