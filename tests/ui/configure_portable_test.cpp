// Without a window system Configure shows nothing and answers as a cancelled dialog.
#include <gtest/gtest.h>

#include "platform/portable/dialog_tree.h"
#include "plugin/host_services.h"
#include "plugin/plugin_object.h"
#include "settings/settings.h"
#include "tests/support/slot_call.h"
#include "tests/support/test_host_context.h"

// Configure is called by its number in the interface's table, slot 3, and 0 is its answer for a
// dialog not ended with OK.
TEST(Configure, ShowsNothingAndAnswersAsCancelled) {
  TestHostContext host;
  plugin::SetHostContext(&host);
  void* configurable = nullptr;
  ASSERT_EQ(ThePlugin().QueryInterface(&IID_IConfigurable, &configurable), kOk);
  EXPECT_EQ(CallSlot<RcBool>(configurable, 3), 0);
  static_cast<IRcUnknown*>(configurable)->Release();
  EXPECT_TRUE(platform::TakeTreeMessages().empty());
  EXPECT_EQ(host.languageCalls, 0) << "no dialog was made";
  EXPECT_EQ(settings::Method_Play, 2);
  // The host is a local, so the module's pointer to it is cleared before it goes.
  plugin::SetHostContext(nullptr);
}
