// Real dialogs: DialogBoxParamA on this module's template, with a window procedure that passes
// WM_INITDIALOG, WM_COMMAND and WM_DESTROY to the handler.
#include <windows.h>
#include <commctrl.h>

#include "platform/dialog.h"
#include "platform/win32/module.h"

namespace platform {
namespace {

HWND H(Window w) { return static_cast<HWND>(w); }

INT_PTR CALLBACK DialogProcedure(HWND dialog, UINT message, WPARAM wp, LPARAM lp) {
  // Messages that arrive before WM_INITDIALOG find no handler in DWLP_USER and end at the null
  // test below. Storing the pointer before DialogInit lets commands raised during initialisation
  // reach the handler too.
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrA(dialog, DWLP_USER, lp);
    // TRUE lets the system give the focus to the first control; FALSE says the handler has set the
    // focus itself.
    return reinterpret_cast<DialogHandler*>(lp)->DialogInit(dialog) ? TRUE : FALSE;
  }
  auto* handler = reinterpret_cast<DialogHandler*>(GetWindowLongPtrA(dialog, DWLP_USER));
  if (!handler) return FALSE;
  if (message == WM_COMMAND) {
    handler->DialogCommand(LOWORD(wp), HIWORD(wp));
    return TRUE;
  }
  if (message == WM_DESTROY) {
    handler->DialogDestroyed();
    // From here on the null test above drops whatever messages still follow, so the handler is not
    // called after it has been told of the destruction.
    SetWindowLongPtrA(dialog, DWLP_USER, 0);
  }
  return FALSE;
}

}  // namespace

int RunModalDialog(unsigned templateId, DialogHandler* handler) {
  if (!handler) return kDialogCancel;
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_UPDOWN_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);  // the template holds an up-down control
  const INT_PTR code = DialogBoxParamA(ThisModule(), MAKEINTRESOURCEA(templateId), nullptr,
                                       DialogProcedure, reinterpret_cast<LPARAM>(handler));
  // DialogBoxParamA gives 0 or -1 when it cannot run the dialog, so a code passed to EndDialogWith
  // must be positive to come through: 1 returns as 1, but -1 returns as kDialogCancel.
  return code <= 0 ? kDialogCancel : static_cast<int>(code);
}

void EndDialogWith(Window dialog, int code) { EndDialog(H(dialog), code); }

// A null window is ignored: the system would take some null handles for the desktop.
bool IsButtonChecked(Window button) {
  // A button in the third state (BST_INDETERMINATE) counts as unchecked.
  return button && SendMessageA(H(button), BM_GETCHECK, 0, 0) == BST_CHECKED;
}
void CheckButton(Window button, bool checked) {
  if (button) SendMessageA(H(button), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}
bool IsWindowEnabledOf(Window window) { return window && IsWindowEnabled(H(window)) != FALSE; }
void EnableWindowOf(Window window, bool enabled) {
  if (window) EnableWindow(H(window), enabled ? TRUE : FALSE);
}
void RedrawNow(Window window) {
  if (window) RedrawWindow(H(window), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}
void SetSpinRange(Window spin, int lower, int upper) {
  if (spin) SendMessageA(H(spin), UDM_SETRANGE32, static_cast<WPARAM>(lower), static_cast<LPARAM>(upper));
}
// Both pointers must be valid, as they are written before the window is tested. Without a window
// the range is 0 to 0.
void SpinRange(Window spin, int* lower, int* upper) {
  *lower = *upper = 0;
  if (spin)
    SendMessageA(H(spin), UDM_GETRANGE32, reinterpret_cast<WPARAM>(lower), reinterpret_cast<LPARAM>(upper));
}
void FocusWindow(Window window) {
  if (window) SetFocus(H(window));
}

void ShowMessage(Window owner, const char* text) { MessageBoxA(H(owner), text, "rawconv", MB_OK); }

}  // namespace platform
