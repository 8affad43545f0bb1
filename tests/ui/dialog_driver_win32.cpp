// The user of the real dialog: Configure runs through the plug-in's IConfigurable slot on a
// thread of its own, inside the dialog's modal loop; this side sends it window messages. A click
// is sent without waiting (the click may open a message box, whose loop would hold a waiting
// sender), then a WM_NULL sent after it returns once the dialog's thread has got that far,
// inside any message box it opened.
#include "tests/support/dialog_finder_win32.h"

#include <commctrl.h>

#include <atomic>
#include <thread>

#include "plugin/host_services.h"
#include "plugin/plugin_object.h"
#include "tests/support/slot_call.h"
#include "tests/ui/dialog_driver.h"
#include "ui/resource_ids.h"

namespace {

constexpr int kMessageTextId = 0xFFFF;  // the text of a message box
constexpr int kWaitSteps = 3000;        // 10 ms each: how long a dialog may take to appear

}  // namespace

struct DialogDriver::State {
  std::thread thread;
  std::atomic<DWORD> threadId{0};
  std::atomic<int> answer{-1};  // Configure's result once it returned
  std::atomic<bool> returned{false};
  HWND dialog = nullptr;
  std::vector<std::string> messages;

  HWND Control(int id) const { return GetDlgItem(dialog, id); }
  HWND FindOnThread(HWND skip) const { return VisibleDialogOf(threadId.load(), skip); }
  void Sync() const {
    if (IsWindow(dialog)) SendMessageA(dialog, WM_NULL, 0, 0);
  }
  // Answers every message box the dialog shows now with OK, noting its text.
  void AnswerMessages() {
    for (HWND box; (box = FindOnThread(dialog)) != nullptr;) {
      char text[512] = {};
      GetDlgItemTextA(box, kMessageTextId, text, sizeof text);
      messages.push_back(text);
      SendNotifyMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
      for (int i = 0; i < kWaitSteps && IsWindow(box); ++i) Sleep(10);
      Sync();
    }
  }
  // EndDialog hides the dialog at once; the modal loop then ends and Configure returns.
  bool Ended() const { return !IsWindow(dialog) || !IsWindowVisible(dialog); }
  void Finish() {
    if (thread.joinable() && Ended()) thread.join();
  }
};

DialogDriver::DialogDriver() : state_(new State) {}

DialogDriver::~DialogDriver() {
  if (IsOpen()) Click(IDCANCEL);
  if (state_->thread.joinable()) state_->thread.join();
  plugin::SetHostContext(nullptr);
}

void DialogDriver::Open(IHostContext* host) {
  plugin::SetHostContext(host);
  void* configurable = nullptr;
  ThePlugin().QueryInterface(&IID_IConfigurable, &configurable);
  State* s = state_.get();
  s->thread = std::thread([s, configurable] {
    s->threadId = GetCurrentThreadId();
    s->answer = CallSlot<RcBool>(configurable, 3);  // IConfigurable::Configure
    s->returned = true;
    static_cast<IRcUnknown*>(configurable)->Release();
  });
  s->dialog = WaitForDialog(s->threadId, s->returned);
  s->Sync();
}

bool DialogDriver::IsOpen() { return state_->dialog && !state_->Ended(); }

bool DialogDriver::Result() {
  if (state_->thread.joinable()) state_->thread.join();
  return state_->answer.load() == 1;
}

std::string DialogDriver::Caption() {
  char text[1000] = {};
  GetWindowTextA(state_->dialog, text, sizeof text);
  return text;
}

std::string DialogDriver::Text(int id) {
  char text[1000] = {};
  GetWindowTextA(state_->Control(id), text, sizeof text);
  return text;
}

bool DialogDriver::Checked(int id) { return SendMessageA(state_->Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
bool DialogDriver::Enabled(int id) { return IsWindowEnabled(state_->Control(id)) != FALSE; }

std::vector<std::string> DialogDriver::Items(int id) {
  std::vector<std::string> items;
  HWND box = state_->Control(id);
  const int count = static_cast<int>(SendMessageA(box, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    char text[1000] = {};
    SendMessageA(box, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    items.push_back(text);
  }
  return items;
}

int DialogDriver::Selection(int id) { return static_cast<int>(SendMessageA(state_->Control(id), CB_GETCURSEL, 0, 0)); }

void DialogDriver::SpinRange(int* lower, int* upper) {
  SendMessageA(state_->Control(ui::kQualitySpin), UDM_GETRANGE32, reinterpret_cast<WPARAM>(lower),
               reinterpret_cast<LPARAM>(upper));
}

void DialogDriver::Click(int id) {
  SendNotifyMessageA(state_->Control(id), BM_CLICK, 0, 0);
  state_->Sync();
  state_->AnswerMessages();
  state_->Finish();
}

void DialogDriver::Type(int id, const std::string& text) {
  SendMessageA(state_->Control(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void DialogDriver::ChoosePurpose(int index) {
  HWND box = state_->Control(ui::kPurposeList);
  SendMessageA(box, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  SendNotifyMessageA(state_->dialog, WM_COMMAND, MAKEWPARAM(ui::kPurposeList, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(box));
  state_->Sync();
  state_->AnswerMessages();
}

std::vector<std::string> DialogDriver::TakeMessages() {
  std::vector<std::string> taken;
  taken.swap(state_->messages);
  return taken;
}

uint32_t DialogDriver::DialogStyle() { return static_cast<uint32_t>(GetWindowLongA(state_->dialog, GWL_STYLE)); }

std::vector<DialogDriver::Control> DialogDriver::Controls() {
  std::vector<Control> controls;
  for (HWND c = GetWindow(state_->dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    char name[256] = {}, text[1000] = {};
    GetClassNameA(c, name, sizeof name);
    GetWindowTextA(c, text, sizeof text);
    controls.push_back({name, text, GetDlgCtrlID(c), static_cast<uint32_t>(GetWindowLongA(c, GWL_STYLE))});
  }
  return controls;
}
