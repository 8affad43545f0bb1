// Dialogs without a window system: a modal dialog shows nothing and ends as cancelled; for tests
// a template becomes an in-memory window tree whose handler gets the calls a real dialog's window
// procedure would make.
#include "platform/portable/dialog_tree.h"

#include <utility>

#include "platform/portable/resource_table.h"
#include "platform/portable/window_tree.h"

namespace platform {
namespace {

WindowNode* N(Window w) { return static_cast<WindowNode*>(w); }

// The low four bits are one number, not separate flags, so they are masked and compared whole:
// 0x50020009 gives 9.
constexpr uint32_t kButtonTypeMask = 0x000F;
constexpr uint32_t kAutoRadioButton = 0x0009;  // BS_AUTORADIOBUTTON

// Built on first use, so it is ready whatever the order of static initialisation.
std::vector<std::string>& Messages() {
  static std::vector<std::string> shown;
  return shown;
}

const EmbeddedDialog* FindTemplate(unsigned id) {
  for (std::size_t i = 0; i < kEmbeddedDialogCount; ++i)
    if (kEmbeddedDialogs[i].id == id && kEmbeddedDialogs[i].controls) return &kEmbeddedDialogs[i];
  return nullptr;
}

bool IsButtonClass(const std::string& name) {
  static const char kButton[] = "button";
  if (name.size() != sizeof kButton - 1) return false;
  // Setting bit 0x20 turns a capital letter into its small one: 'B' 0x42 becomes 0x62.
  for (std::size_t i = 0; i < name.size(); ++i)
    if ((name[i] | 0x20) != kButton[i]) return false;
  return true;
}

bool IsAutoRadio(const WindowNode* n) {
  return (n->style & kButtonTypeMask) == kAutoRadioButton && IsButtonClass(n->className);
}

// Climbs from a control, or starts at the dialog itself, to the nearest node with a handler; null
// when the window belongs to no open dialog.
WindowNode* DialogOf(WindowNode* n) {
  while (n && !n->handler) n = n->parent;
  return n;
}

}  // namespace

int RunModalDialog(unsigned, DialogHandler*) { return kDialogCancel; }

// Only records the code, and a later call overwrites it. The tree stands until CloseDialogTree.
void EndDialogWith(Window dialog, int code) {
  if (WindowNode* d = DialogOf(N(dialog))) d->result = code;
}

// As the system's functions do, these ignore a null window.
bool IsButtonChecked(Window button) { return button && N(button)->checked; }
void CheckButton(Window button, bool checked) {
  if (button) N(button)->checked = checked;
}
bool IsWindowEnabledOf(Window window) { return window && N(window)->enabled; }
void EnableWindowOf(Window window, bool enabled) {
  if (window) N(window)->enabled = enabled;
}
void RedrawNow(Window window) {
  if (window) ++N(window)->redrawCount;
}

void SetSpinRange(Window spin, int lower, int upper) {
  if (!spin) return;
  N(spin)->spinLower = lower;
  N(spin)->spinUpper = upper;
}

void SpinRange(Window spin, int* lower, int* upper) {
  *lower = spin ? N(spin)->spinLower : 0;
  *upper = spin ? N(spin)->spinUpper : 0;
}

void FocusWindow(Window window) {
  if (window) ++N(window)->focusCount;
}

void ShowMessage(Window, const char* text) { Messages().push_back(text ? text : ""); }

Window OpenDialogTree(unsigned templateId, DialogHandler* handler) {
  const EmbeddedDialog* t = FindTemplate(templateId);
  if (!t || !handler) return nullptr;
  Window dialog = CreateWindowOf("#32770", t->caption, t->style, 0, nullptr);
  if (!dialog) return nullptr;
  for (std::size_t i = 0; i < t->controlCount; ++i) {
    const EmbeddedControl& c = t->controls[i];
    CreateWindowOf(c.className, c.text, c.style, c.id, dialog);
  }
  // Set after the controls exist and before DialogInit, so that the handler can find its controls
  // and may already end the dialog with EndDialogWith. Its answer about the focus is not used.
  N(dialog)->handler = handler;
  handler->DialogInit(dialog);
  return dialog;
}

void CloseDialogTree(Window dialog) {
  if (!dialog) return;
  // The handler runs while the tree still stands, so it can read its controls a last time.
  if (DialogHandler* h = N(dialog)->handler) h->DialogDestroyed();
  DestroyWindowTree(dialog);
}

int DialogTreeResult(Window dialog) { return dialog ? N(dialog)->result : -1; }

void ClickTreeButton(Window button) {
  WindowNode* b = N(button);
  if (!b || !b->enabled) return;  // a disabled button takes no clicks
  if (IsAutoRadio(b) && b->parent) {
    const auto& siblings = b->parent->children;
    std::size_t at = 0;
    while (siblings[at] != b) ++at;
    // A group runs from the nearest control at or before the button with the group style, else
    // from the first child, up to the next control with that style. With the style on children 2
    // and 5, a click on 4 walks back to 2 and clears the automatic radio buttons among 2 to 4.
    std::size_t first = at;
    while (first > 0 && !(siblings[first]->style & kGroupStyle)) --first;
    for (std::size_t i = first; i < siblings.size(); ++i) {
      // The first control's own group style must not end the loop at once, hence i > first.
      if (i > first && (siblings[i]->style & kGroupStyle)) break;
      if (IsAutoRadio(siblings[i])) siblings[i]->checked = false;
    }
    b->checked = true;
  }
  // Sent last, so that the handler already reads the new checked state.
  if (WindowNode* d = DialogOf(b)) d->handler->DialogCommand(b->id, kNotifyClicked);
}

void ChooseTreeItem(Window comboBox, int index) {
  if (!comboBox) return;
  // Selecting sends no notification by itself here; the command below stands in for the user's
  // action and finds the new entry selected.
  SelectListItem(comboBox, ListKind::kComboBox, index);
  if (WindowNode* d = DialogOf(N(comboBox))) d->handler->DialogCommand(N(comboBox)->id, kNotifySelectionChanged);
}

// Leaves an empty list behind, so each message is handed out once.
std::vector<std::string> TakeTreeMessages() { return std::exchange(Messages(), {}); }

}  // namespace platform
