/*
 * Answers the plug-in's queries with services embedded in the context, and counts the calls they
 * receive. QueryInterface matches the identifier and hands the service with its configured answer
 * to Offer, which adds the reference that the caller must release. The services reach the shared
 * counters through their host pointers, so the constructor sets these before any query.
 */
#include "tests/support/test_host_context.h"

TestHostContext::TestHostContext() {
  appInfo_.host = this;
  capability_.host = this;
  language_.host = this;
}

RcResult TestHostContext::Offer(Answer answer, IRcUnknown* service, void** out) {
  switch (answer) {
    case Answer::kGive:
      *out = service;
      service->AddRef();
      return kOk;
    case Answer::kGiveWithError:
      *out = service;
      // The pointer is live despite the failure status, so a caller that goes by the status alone
      // leaves Outstanding() at 1.
      service->AddRef();
      return kNoInterface;
    case Answer::kRefuse:
      *out = nullptr;
      return kNoInterface;
    case Answer::kNullWithSuccess:
      *out = nullptr;
      return kOk;
  }
  return kNoInterface;
}

RcResult RC_CALL TestHostContext::QueryInterface(const RcGuid* iid, void** out) {
  // Counted before the null check, so a call without an out pointer counts too.
  ++queries;
  if (!out) return kInvalidArg;
  if (SameGuid(*iid, IID_IHostAppInfo)) return Offer(appInfo, &appInfo_, out);
  if (SameGuid(*iid, IID_ICapabilityQuery)) return Offer(capability, &capability_, out);
  if (SameGuid(*iid, IID_IHostLanguage)) return Offer(language, &language_, out);
  *out = nullptr;
  return kNoInterface;
}

// The services never hand out further interfaces; their counts belong to the context.
#define RAWCONV_TEST_SERVICE_UNKNOWN(Service)                                          \
  RcResult RC_CALL TestHostContext::Service::QueryInterface(const RcGuid*, void** out) { \
    if (out) *out = nullptr;                                                            \
    return kNoInterface;                                                                \
  }                                                                                     \
  uint32_t RC_CALL TestHostContext::Service::AddRef() { return ++host->serviceAddRefs; } \
  uint32_t RC_CALL TestHostContext::Service::Release() { return ++host->serviceReleases; }
// AddRef and Release return running totals, not a live reference count: the first Release returns
// 1 even when it balances the first AddRef. Nothing is freed at any count, as the services are
// members of the context.
RAWCONV_TEST_SERVICE_UNKNOWN(AppInfo)
RAWCONV_TEST_SERVICE_UNKNOWN(Capability)
RAWCONV_TEST_SERVICE_UNKNOWN(Language)
#undef RAWCONV_TEST_SERVICE_UNKNOWN

const char* RC_CALL TestHostContext::AppInfo::GetKeyName1() {
  ++host->keyNameCalls;
  return host->keyName1;
}
const char* RC_CALL TestHostContext::AppInfo::GetKeyName2() {
  ++host->keyNameCalls;
  return host->keyName2;
}
RcBool RC_CALL TestHostContext::Capability::HasCapability(uint32_t c) {
  ++host->capabilityCalls;
  return c == host->grantedCapability ? 1 : 0;
}
uint32_t RC_CALL TestHostContext::Language::GetLanguageId() {
  ++host->languageCalls;
  return host->languageId;
}
