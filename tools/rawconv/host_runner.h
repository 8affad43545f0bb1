// --host: converts through the plug-in library exactly as an audio host does. The library is
// loaded at run time, the plug-in object is fetched through its export, it receives a host
// context that grants capability 1, and a converter created for the two formats takes the blocks.
#pragma once

#include <cstdint>
#include <string>

#include "plugin/interfaces.h"

namespace rawconv {

class HostRunner {
 public:
  HostRunner() = default;
  ~HostRunner();  // releases everything and unloads the library
  HostRunner(const HostRunner&) = delete;
  HostRunner& operator=(const HostRunner&) = delete;

  // Loads `library` and fetches the plug-in object; false with a reason otherwise.
  bool Load(const std::string& library, std::string* error);
  // Creates a converter; false with a reason when the plug-in refuses the pair.
  bool Create(const PcmFormat& in, const PcmFormat& out, std::string* error);
  // Converts one block. A converter answers false both for a block that yields no output yet and
  // for a failure without an error object, so only an error object counts as an error here; the
  // output is then empty. `error` receives the reason.
  bool Process(const void* data, int32_t bytes, const void** out, int32_t* outBytes,
               std::string* error);

 private:
  void* library_ = nullptr;
  IAudioPlugin* plugin_ = nullptr;
  IConvertorFactory* factory_ = nullptr;
  IConvertor* converter_ = nullptr;
};

}  // namespace rawconv
