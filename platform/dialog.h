// Dialogs from the module's dialog templates, and what a dialog does with its controls. On Windows
// these are real dialogs (the ANSI dialog functions, with the common controls registered); where
// there is no window system a modal dialog shows nothing and ends as cancelled, and the same
// template can be opened as an in-memory window tree for tests (portable/dialog_tree.h).
#pragma once

#include <cstdint>

#include "platform/window.h"

namespace platform {

constexpr int kDialogOk = 1;      // IDOK: the OK button's id and the code a dialog ends with
constexpr int kDialogCancel = 2;  // IDCANCEL

// Notification codes of WM_COMMAND that the dialogs handle.
constexpr int kNotifyClicked = 0;           // BN_CLICKED
constexpr int kNotifySelectionChanged = 1;  // CBN_SELCHANGE

constexpr uint32_t kGroupStyle = 0x00020000;  // WS_GROUP: the first control of a group

// What a dialog's window procedure calls.
class DialogHandler {
 public:
  // The dialog's windows exist; true lets the system give the focus to the first control.
  virtual bool DialogInit(Window dialog) = 0;
  // A control sent `code` (or a button was pressed: id 1 OK, 2 Cancel, the Escape key and the
  // close box also give 2).
  virtual void DialogCommand(int id, int code) = 0;
  // The dialog window is being destroyed.
  virtual void DialogDestroyed() = 0;

 protected:
  ~DialogHandler() = default;
};

// Runs dialog template `templateId` of this module modally with no owner window, and answers the
// code the dialog ended with: EndDialogWith's code, or kDialogCancel when it cannot be shown.
int RunModalDialog(unsigned templateId, DialogHandler* handler);
// Ends the dialog with `code` (on Windows the modal loop then destroys it).
void EndDialogWith(Window dialog, int code);

bool IsButtonChecked(Window button);
void CheckButton(Window button, bool checked);
bool IsWindowEnabledOf(Window window);
void EnableWindowOf(Window window, bool enabled);
// Invalidates the whole window, erases its background and repaints it at once.
void RedrawNow(Window window);
// The range of an up-down control.
void SetSpinRange(Window spin, int lower, int upper);
void SpinRange(Window spin, int* lower, int* upper);
void FocusWindow(Window window);

// Shows `text` in a message box with an OK button only, owned by `owner`, until the user closes it.
void ShowMessage(Window owner, const char* text);

}  // namespace platform
