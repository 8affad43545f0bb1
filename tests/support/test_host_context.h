// A host context for tests. It implements IHostContext and the three host services with answers
// that a test sets, and counts every AddRef and Release on each service, so that a test can prove
// that every interface the plug-in asked for was released again.
#pragma once

#include <cstdint>

#include "plugin/interfaces.h"

class TestHostContext final : public IHostContext {
 public:
  // What a query for each service answers.
  enum class Answer {
    kGive,              // the service and 0
    kGiveWithError,     // the service, but a failure status: the pointer must decide
    kRefuse,            // null and 0x80004002
    kNullWithSuccess,   // null, but status 0: the pointer must decide
  };

  Answer appInfo = Answer::kGive;
  Answer capability = Answer::kGive;
  Answer language = Answer::kGive;

  const char* keyName1 = "Test Vendor";
  const char* keyName2 = "Test Host";
  uint32_t grantedCapability = 1;  // HasCapability answers true for this number only
  uint32_t languageId = 0x0407;

  // Counts, summed over the three services.
  int queries = 0;        // QueryInterface calls on the context
  int serviceAddRefs = 0;
  int serviceReleases = 0;
  int capabilityCalls = 0;
  int keyNameCalls = 0;
  int languageCalls = 0;
  // References that the services handed out and that were not released (0 when balanced).
  int Outstanding() const { return serviceAddRefs - serviceReleases; }

  TestHostContext();

  RcResult RC_CALL QueryInterface(const RcGuid* iid, void** out) override;
  uint32_t RC_CALL AddRef() override { return 1; }   // static lifetime for the test's duration
  uint32_t RC_CALL Release() override { return 1; }

 private:
  struct AppInfo final : IHostAppInfo {
    TestHostContext* host;
    RcResult RC_CALL QueryInterface(const RcGuid*, void**) override;
    uint32_t RC_CALL AddRef() override;
    uint32_t RC_CALL Release() override;
    void RC_CALL Reserved3() override {}
    const char* RC_CALL GetKeyName1() override;
    void RC_CALL Reserved5() override {}
    const char* RC_CALL GetKeyName2() override;
  };
  struct Capability final : ICapabilityQuery {
    TestHostContext* host;
    RcResult RC_CALL QueryInterface(const RcGuid*, void**) override;
    uint32_t RC_CALL AddRef() override;
    uint32_t RC_CALL Release() override;
    RcBool RC_CALL HasCapability(uint32_t capability) override;
    RcBool RC_CALL HasCapabilityValue(uint32_t, uint32_t) override { return 0; }
  };
  struct Language final : IHostLanguage {
    TestHostContext* host;
    RcResult RC_CALL QueryInterface(const RcGuid*, void**) override;
    uint32_t RC_CALL AddRef() override;
    uint32_t RC_CALL Release() override;
    void RC_CALL Reserved3() override {}
    uint32_t RC_CALL GetLanguageId() override;
  };

  RcResult Offer(Answer answer, IRcUnknown* service, void** out);

  AppInfo appInfo_;
  Capability capability_;
  Language language_;
};
