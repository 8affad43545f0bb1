// Host services: asked through the context, judged by the pointer, always released.
#include <gtest/gtest.h>

#include "plugin/host_services.h"
#include "tests/support/test_host_context.h"

namespace {

using Answer = TestHostContext::Answer;

// SetUp hands the fake host to the plug-in, which keeps a plain pointer to it. TearDown clears
// that pointer before host_ is destroyed, so a later test cannot reach a dead host.
class HostServices : public ::testing::Test {
 protected:
  void SetUp() override { plugin::SetHostContext(&host_); }
  void TearDown() override {
    plugin::SetHostContext(nullptr);
    EXPECT_EQ(host_.Outstanding(), 0) << "every service asked for must be released";
  }
  TestHostContext host_;
};

TEST_F(HostServices, CapabilityFollowsTheHostsAnswer) {
  EXPECT_TRUE(plugin::HostHasCapability(1));
  EXPECT_FALSE(plugin::HostHasCapability(2));
  // Capability 1 was granted a moment ago and is now refused: the answer is fetched on each call
  // and not cached, hence three calls and three service references.
  host_.grantedCapability = 7;
  EXPECT_FALSE(plugin::HostHasCapability(1));
  EXPECT_EQ(host_.capabilityCalls, 3);
  EXPECT_EQ(host_.serviceAddRefs, 3);
}

// A pointer that arrives with an error status still counts as present and must be released. A
// success status with a null pointer counts as absent.
TEST_F(HostServices, ThePointerDecidesNotTheStatus) {
  struct Case {
    Answer answer;
    bool present;
  } cases[] = {{Answer::kGive, true},
               {Answer::kGiveWithError, true},
               {Answer::kRefuse, false},
               {Answer::kNullWithSuccess, false}};
  for (const Case& c : cases) {
    host_.capability = c.answer;
    host_.language = c.answer;
    EXPECT_EQ(plugin::HostHasCapability(1), c.present);
    uint32_t id = 0;
    EXPECT_EQ(plugin::HostLanguageId(&id), c.present);
    EXPECT_EQ(id, c.present ? 0x0407u : 0u);
    EXPECT_EQ(host_.Outstanding(), 0);
  }
}

TEST_F(HostServices, WithHostServiceUsesAndReleasesOnce) {
  std::string names;
  EXPECT_TRUE(plugin::WithHostService<IHostAppInfo>(IID_IHostAppInfo, [&](IHostAppInfo* a) {
    // The strings are copied inside the callback, because the service is already released when
    // WithHostService returns.
    names = std::string(a->GetKeyName1()) + "/" + a->GetKeyName2();
  }));
  EXPECT_EQ(names, "Test Vendor/Test Host");
  EXPECT_EQ(host_.serviceAddRefs, 1);
  EXPECT_EQ(host_.serviceReleases, 1);
}

TEST_F(HostServices, NoContextMeansEveryServiceIsAbsent) {
  plugin::SetHostContext(nullptr);
  // The nonzero start value shows that a failed call leaves the id untouched.
  uint32_t id = 0x1234;
  EXPECT_FALSE(plugin::HostHasCapability(1));
  EXPECT_FALSE(plugin::HostLanguageId(&id));
  EXPECT_EQ(id, 0x1234u);
  EXPECT_EQ(host_.queries, 0);
}

}  // namespace
