// The four conversion settings and their store in the current user's registry. They are edited in
// memory by the configuration dialog and persist only when the host asks the plug-in to save.
// Nothing here reports a failure to the host: a value that cannot be read keeps what it holds, a
// value that cannot be written is simply not saved.
#pragma once

#include <atomic>
#include <cstdint>

namespace settings {

// Method numbers: 0 Stretch, 1 Linear, 2 Sinc. A sinc quality is meant to lie in 1..100; the store
// keeps any 32-bit value. Each variable is named as its registry value. Atomic integers: the host
// may call Configure, LoadSettings and SaveSettings from different threads at once, and each
// variable then holds one of the values written, whole.
extern std::atomic<int32_t> Method;            // other purposes; default 2
extern std::atomic<int32_t> SincQuality;       // other purposes; default 50
extern std::atomic<int32_t> Method_Play;       // playback; default 2
extern std::atomic<int32_t> SincQuality_Play;  // playback; default 50

// Reads value `valueName` of the key "Software\name1\name2\name3\name4" into *destination. Data of
// at most 4 bytes is copied byte for byte whatever its type (shorter data replaces only the low
// bytes); longer data, a missing key or value, or a null name or destination leave *destination
// unchanged and give false. `name4` may be null (an empty name). Creates nothing.
bool RegReadDword(const char* name1, const char* name2, const char* name3, const char* name4,
                  const char* valueName, int32_t* destination);
// Writes `value` as REG_DWORD value `valueName` of the same key, creating the key and every key
// above it when missing. False when a name is null or the key or value cannot be written.
bool RegWriteDword(const char* name1, const char* name2, const char* name3, const char* name4,
                   const char* valueName, int32_t value);

// The names of the settings key, asked afresh for every value: the host's two key names and the
// plug-in's display name. A null answer skips the value concerned.
class KeyNames {
 public:
  virtual const char* First() = 0;
  virtual const char* Second() = 0;
  virtual const char* Third() = 0;

 protected:
  ~KeyNames() = default;
};

// Loads and saves the four values, in the order Method, SincQuality, Method_Play,
// SincQuality_Play; each value stands alone and failures are ignored.
void LoadValues(KeyNames& names);
void SaveValues(KeyNames& names);

}  // namespace settings
