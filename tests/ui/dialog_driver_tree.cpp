/*
 * Plays the dialog's user on the in-memory window tree. Open builds the tree from the template
 * with a CConfigDlg as its logic; the calls about a control then look it up by id and pass the
 * request to the platform functions. Clicks and purpose changes finish with Settle, which notices
 * that the dialog has ended, keeps its result and destroys the tree. After that only IsOpen and
 * Result still have an answer, as the window handle is not cleared.
 */
#include "platform/dialog.h"
#include "platform/portable/dialog_tree.h"
#include "plugin/host_services.h"
#include "tests/ui/dialog_driver.h"
#include "ui/config_dlg.h"
#include "ui/resource_ids.h"

struct DialogDriver::State {
  // Takes the address of HostLanguageId, not a language, because State is built before Open sets
  // the host context.
  CConfigDlg dialog{&plugin::HostLanguageId};
  platform::Window window = nullptr;
  bool closed = false;
  // Stays -1 until the dialog has ended, so Result is false for one still open.
  int result = -1;

  platform::Window Control(int id) const { return platform::ChildById(window, id); }
  // A dialog that has ended is destroyed, as the modal loop does.
  void Settle() {
    // The result has to be read before CloseDialogTree destroys the window that holds it; closed
    // keeps a later call from touching that window again.
    if (window && !closed && platform::DialogTreeResult(window) != -1) {
      result = platform::DialogTreeResult(window);
      platform::CloseDialogTree(window);
      closed = true;
    }
  }
};

DialogDriver::DialogDriver() : state_(new State) {}

DialogDriver::~DialogDriver() {
  // Cancelling comes first, while the host context is still set.
  if (IsOpen()) Click(platform::kDialogCancel);
  plugin::SetHostContext(nullptr);
}

void DialogDriver::Open(IHostContext* host) {
  plugin::SetHostContext(host);
  // Drops messages left from an earlier dialog, so a test sees only those of its own.
  platform::TakeTreeMessages();
  state_->window = platform::OpenDialogTree(ui::kConfigDialog, &state_->dialog);
}

bool DialogDriver::IsOpen() { return state_->window && !state_->closed; }
bool DialogDriver::Result() { return state_->result == platform::kDialogOk; }

std::string DialogDriver::Caption() { return platform::WindowText(state_->window, 999); }
std::string DialogDriver::Text(int id) { return platform::WindowText(state_->Control(id), 999); }
bool DialogDriver::Checked(int id) { return platform::IsButtonChecked(state_->Control(id)); }
bool DialogDriver::Enabled(int id) { return platform::IsWindowEnabledOf(state_->Control(id)); }

std::vector<std::string> DialogDriver::Items(int id) {
  std::vector<std::string> items;
  platform::Window box = state_->Control(id);
  for (int i = 0; i < platform::ListCount(box, platform::ListKind::kComboBox); ++i)
    items.push_back(platform::ListItemText(box, platform::ListKind::kComboBox, i));
  return items;
}

int DialogDriver::Selection(int id) { return platform::ListSelection(state_->Control(id), platform::ListKind::kComboBox); }
void DialogDriver::SpinRange(int* lower, int* upper) { platform::SpinRange(state_->Control(ui::kQualitySpin), lower, upper); }

void DialogDriver::Click(int id) {
  platform::ClickTreeButton(state_->Control(id));
  state_->Settle();
}

void DialogDriver::Type(int id, const std::string& text) { platform::SetWindowTextOf(state_->Control(id), text); }

void DialogDriver::ChoosePurpose(int index) {
  platform::ChooseTreeItem(state_->Control(ui::kPurposeList), index);
  state_->Settle();
}

std::vector<std::string> DialogDriver::TakeMessages() { return platform::TakeTreeMessages(); }

uint32_t DialogDriver::DialogStyle() { return platform::WindowStyle(state_->window); }

std::vector<DialogDriver::Control> DialogDriver::Controls() {
  std::vector<Control> controls;
  for (platform::Window c = platform::FirstChild(state_->window); c; c = platform::NextSibling(c))
    controls.push_back({platform::WindowClassName(c, 999), platform::WindowText(c, 999), platform::WindowId(c),
                        platform::WindowStyle(c)});
  return controls;
}
