// Configure through the shipped DLL: the dialog, its template and its translations come from the
// DLL's own resources (this program has none), it runs with no owner window, and Configure
// answers true for OK and false for Cancel.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/e2e/plugin_library.h"
#include "tests/support/dialog_finder_win32.h"
#include "tests/support/slot_call.h"
#include "tests/support/test_host_context.h"

namespace {

TEST(HostConfigure, RunsTheLibrarysOwnDialogAndAnswersItsEnd) {
  PluginLibrary lib;
  ASSERT_NE(lib.handle, nullptr) << PluginLibrary::path;
  IAudioPlugin* plugin = nullptr;
  ASSERT_EQ(lib.getPrimary(&plugin), 1);
  TestHostContext host;
  host.keyName1 = "rawconv-test";
  host.keyName2 = "e2e";
  host.languageId = 0x0407;
  CallSlot<RcBool>(plugin, 5, static_cast<IHostContext*>(&host), 0u);  // LoadSettings
  void* configurable = nullptr;
  ASSERT_EQ(CallSlot<RcResult>(plugin, 0, &IID_IConfigurable, &configurable), kOk);

  for (int button : {IDCANCEL, IDOK}) {
    std::atomic<DWORD> thread{0};
    std::atomic<int> answer{-1};
    std::atomic<bool> returned{false};
    std::thread run([&] {
      thread = GetCurrentThreadId();
      answer = CallSlot<RcBool>(configurable, 3);
      returned = true;
    });
    HWND dialog = WaitForDialog(thread, returned);
    if (!dialog) run.join();
    ASSERT_NE(dialog, nullptr) << "no dialog appeared";
    SendMessageA(dialog, WM_NULL, 0, 0);
    char caption[256] = {};
    GetWindowTextA(dialog, caption, sizeof caption);
    EXPECT_STREQ(caption, "Konverter einstellen");
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), nullptr) << "no owner window";
    SendNotifyMessageA(GetDlgItem(dialog, button), BM_CLICK, 0, 0);
    run.join();
    EXPECT_EQ(answer.load(), button == IDOK ? 1 : 0);
  }
  CallSlot<uint32_t>(configurable, 2);
  CallSlot<RcBool>(plugin, 5, static_cast<IHostContext*>(nullptr), 0u);
  EXPECT_EQ(host.Outstanding(), 0);
  CallSlot<uint32_t>(plugin, 2);
}

}  // namespace
