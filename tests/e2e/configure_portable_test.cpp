// Configure through the shipped library where there is no window system: nothing is shown and the
// answer is that of a cancelled dialog.
#include <gtest/gtest.h>

#include "tests/e2e/plugin_library.h"
#include "tests/support/slot_call.h"
#include "tests/support/test_host_context.h"

TEST(HostConfigure, AnswersAsACancelledDialog) {
  PluginLibrary lib;
  ASSERT_NE(lib.handle, nullptr) << PluginLibrary::path;
  IAudioPlugin* plugin = nullptr;
  ASSERT_EQ(lib.getPrimary(&plugin), 1);
  TestHostContext host;
  CallSlot<RcBool>(plugin, 5, static_cast<IHostContext*>(&host), 0u);  // LoadSettings
  void* configurable = nullptr;
  ASSERT_EQ(CallSlot<RcResult>(plugin, 0, &IID_IConfigurable, &configurable), kOk);
  EXPECT_EQ(CallSlot<RcBool>(configurable, 3), 0);
  EXPECT_EQ(host.languageCalls, 0);
  CallSlot<uint32_t>(configurable, 2);
  CallSlot<RcBool>(plugin, 5, static_cast<IHostContext*>(nullptr), 0u);
  EXPECT_EQ(host.Outstanding(), 0);
  CallSlot<uint32_t>(plugin, 2);
}
