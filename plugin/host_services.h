// What the plug-in asks of its host. Every service goes through the host context that the host
// handed to IAudioPlugin::LoadSettings: the context is asked with QueryInterface, the status is
// ignored and the result pointer alone decides, the service is used and then released. A missing
// context or a null result means the service is absent; no service is required.
#pragma once

#include <cstdint>

#include "plugin/interfaces.h"

namespace plugin {

// The module's host context: replaced by every LoadSettings, also by null. No reference is taken;
// the host keeps it alive while the library is loaded.
void SetHostContext(IHostContext* context);
IHostContext* HostContext();

// Asks the context for `iid`; the result carries a reference that the caller must release.
IRcUnknown* QueryHostService(const RcGuid& iid);

// Calls use(service) with the service as T* and releases it afterwards; false when it is absent.
template <class T, class Use>
bool WithHostService(const RcGuid& iid, Use&& use) {
  T* service = static_cast<T*>(QueryHostService(iid));
  if (!service) return false;
  use(service);
  service->Release();
  return true;
}

// Whether the host grants `capability`; an absent service counts as no.
bool HostHasCapability(uint32_t capability);
// The host's language identifier (the low 16 bits are a Windows LANGID); false when it is absent.
bool HostLanguageId(uint32_t* id);

}  // namespace plugin
