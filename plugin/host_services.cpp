/*
 * Keeps the host's context in one atomic pointer and sends each service request through it, so a
 * request made while the pointer is null finds no service.
 */
#include "plugin/host_services.h"

#include <atomic>

namespace plugin {
namespace {
std::atomic<IHostContext*> g_context{nullptr};
}  // namespace

void SetHostContext(IHostContext* context) { g_context.store(context); }

IHostContext* HostContext() { return g_context.load(); }

IRcUnknown* QueryHostService(const RcGuid& iid) {
  IHostContext* context = HostContext();
  if (!context) return nullptr;
  void* result = nullptr;
  (void)context->QueryInterface(&iid, &result);  // hosts differ in what they return; the pointer decides
  return static_cast<IRcUnknown*>(result);
}

bool HostHasCapability(uint32_t capability) {
  // The callback runs only when the service is present, so this initial 0 is the answer for an
  // absent one.
  RcBool granted = 0;
  WithHostService<ICapabilityQuery>(IID_ICapabilityQuery,
                                    [&](ICapabilityQuery* q) { granted = q->HasCapability(capability); });
  return granted != 0;
}

bool HostLanguageId(uint32_t* id) {
  return WithHostService<IHostLanguage>(IID_IHostLanguage,
                                        [&](IHostLanguage* l) { *id = l->GetLanguageId(); });
}

}  // namespace plugin
