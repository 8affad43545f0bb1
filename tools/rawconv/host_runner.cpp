/*
 * Walks a plug-in library through a host's stages: Load opens it and obtains the factory, Create
 * asks the factory for a converter, and Process feeds that converter. Each stage uses the pointer
 * stored by the one before without testing it, so they must run in this order, each only after the
 * last succeeded. What a failed Load had already obtained stays in the members, and the destructor
 * gives it back.
 */
#include "tools/rawconv/host_runner.h"

#include <cstdio>

#include "platform/dynlib.h"

namespace rawconv {
namespace {

// The host context handed to the plug-in: it grants capability 1 (multichannel formats with a
// speaker mask) and offers no other service.
class ToolHostContext final : public IHostContext, public ICapabilityQuery {
 public:
  // The casts matter: each base has its own vtable pointer, so the address handed out must be that
  // of the interface asked for. An unknown interface leaves *out null.
  RcResult RC_CALL QueryInterface(const RcGuid* iid, void** out) override {
    if (!out) return kInvalidArg;
    *out = nullptr;
    if (SameGuid(*iid, IID_IUnknown)) {
      *out = static_cast<IHostContext*>(this);
    } else if (SameGuid(*iid, IID_ICapabilityQuery)) {
      *out = static_cast<ICapabilityQuery*>(this);
    } else {
      return kNoInterface;
    }
    return kOk;
  }
  uint32_t RC_CALL AddRef() override { return 1; }  // static: lives as long as the tool
  uint32_t RC_CALL Release() override { return 1; }
  RcBool RC_CALL HasCapability(uint32_t capability) override { return capability == 1; }
  RcBool RC_CALL HasCapabilityValue(uint32_t, uint32_t) override { return 0; }
};

ToolHostContext g_context;

}  // namespace

// The objects' code lives in the library, so they are released before it is closed, the last
// obtained first. A library that lacks the ready export, or answers anything but 1, stays loaded.
HostRunner::~HostRunner() {
  if (converter_) converter_->Release();
  if (factory_) factory_->Release();
  if (plugin_) plugin_->Release();
  if (library_) {
    auto ready = reinterpret_cast<ReadyToFinishFn>(platform::LibrarySymbol(library_, kExportReadyToFinish));
    if (ready && ready() == 1) platform::CloseLibrary(library_);  // a host unloads only when allowed
  }
}

bool HostRunner::Load(const std::string& library, std::string* error) {
  // A bare name would be searched for on the library path; the user means a file.
  std::string path = library.find('/') == std::string::npos ? "./" + library : library;
  library_ = platform::LoadLibraryFile(path.c_str());
  if (!library_) return *error = "cannot load the plug-in library", false;
  auto get = reinterpret_cast<GetPrimaryAudioObjectFn>(
      platform::LibrarySymbol(library_, kExportGetPrimaryAudioObject));
  if (!get) return *error = std::string("the library does not export ") + kExportGetPrimaryAudioObject, false;
  if (!get(&plugin_) || !plugin_) return *error = "the library handed out no plug-in object", false;
  // The context is a static object, so the pointer stays good even if the plug-in keeps it.
  plugin_->LoadSettings(&g_context, 0);
  void* factory = nullptr;
  if (plugin_->QueryInterface(&IID_IConvertorFactory, &factory) != kOk || !factory) {
    return *error = "the plug-in object has no converter factory", false;
  }
  factory_ = static_cast<IConvertorFactory*>(factory);
  return true;
}

bool HostRunner::Create(const PcmFormat& in, const PcmFormat& out, std::string* error) {
  IConvertorError* err = nullptr;
  if (factory_->CreateConverter(&in, &out, &converter_, &err) && converter_) return true;
  // Whatever a refused call left in the pointer is dropped, so that the destructor does not
  // release it.
  converter_ = nullptr;
  char code[64] = "";
  if (err) {
    std::snprintf(code, sizeof code, " (error 0x%08X)", err->GetCode());
    err->Release();
  }
  *error = std::string("the plug-in refuses this format pair") + code;
  return false;
}

bool HostRunner::Process(const void* data, int32_t bytes, const void** out, int32_t* outBytes,
                         std::string* error) {
  *out = nullptr;
  *outBytes = 0;
  IConvertorError* err = nullptr;
  if (converter_->Process(data, bytes, &err)) {
    *out = converter_->GetOutputData();
    *outBytes = converter_->GetOutputSize();
    return true;
  }
  if (!err) return true;  // no output for this block
  char text[64];
  std::snprintf(text, sizeof text, "the converter failed (error 0x%08X)", err->GetCode());
  err->Release();
  *error = text;
  return false;
}

}  // namespace rawconv
