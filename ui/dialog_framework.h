// The small dialog framework the configuration dialog is written against: a dialog class with a
// modal run, controls attached to member objects, and the data exchange between members and
// controls. It runs over the dialog and window layers of platform/, so the same dialog logic
// drives real windows on Windows and the in-memory window tree elsewhere.
#pragma once

#include <cstdint>

#include "platform/dialog.h"

namespace ui {

// A control attached to a member: a window handle, null until DDX_Control attaches it.
class CWnd {
 public:
  platform::Window m_hWnd = nullptr;

  void EnableWindow(bool enabled) const { platform::EnableWindowOf(m_hWnd, enabled); }
  bool IsWindowEnabled() const { return platform::IsWindowEnabledOf(m_hWnd); }
  // Invalidates, erases and repaints at once.
  void RedrawNow() const { platform::RedrawNow(m_hWnd); }
};

class CComboBox : public CWnd {
 public:
  int GetCurSel() const { return platform::ListSelection(m_hWnd, platform::ListKind::kComboBox); }
  void SetCurSel(int index) const { platform::SelectListItem(m_hWnd, platform::ListKind::kComboBox, index); }
};

class CSpinButtonCtrl : public CWnd {
 public:
  void SetRange(int lower, int upper) const { platform::SetSpinRange(m_hWnd, lower, upper); }
};

class CEdit : public CWnd {};

// One exchange between a dialog's members and its controls. Reading (saveAndValidate) stops at
// the first field that does not hold what its member needs: the user is told, and the members
// after it are neither read nor written.
struct CDataExchange {
  bool m_bSaveAndValidate;
  platform::Window m_hDialog;
  bool m_bFailed = false;
};

// The text the framework shows for a field that does not hold a whole number.
constexpr const char kNotAWholeNumber[] = "Please enter a whole number.";

// Attaches control `id` to `control` (once; later exchanges leave it).
void DDX_Control(CDataExchange* dx, int id, CWnd& control);
// The group of radio buttons starting with control `firstId` (up to the next control that starts
// a group): reading gives the index of the checked one, -1 when none is; writing checks button
// `value` and clears the others (a value outside the group clears all).
void DDX_Radio(CDataExchange* dx, int firstId, int32_t& value);
// Control `id`'s text as a whole number: optional spaces, an optional sign, decimal digits within
// 32 bits, optional spaces. Anything else fails the reading. Writing sets the decimal text.
void DDX_Text(CDataExchange* dx, int id, int32_t& value);
// The selected index of combo box `id` (-1: none).
void DDX_CBIndex(CDataExchange* dx, int id, int32_t& value);

// Parses a whole number as DDX_Text does; false when `text` is not one.
bool ParseWholeNumber(const char* text, int32_t* value);

class CDialog : public platform::DialogHandler {
 public:
  explicit CDialog(unsigned templateId) : templateId_(templateId) {}
  virtual ~CDialog() = default;
  CDialog(const CDialog&) = delete;
  CDialog& operator=(const CDialog&) = delete;

  // Runs the dialog modally with no owner window; the code it ended with (platform::kDialogOk,
  // platform::kDialogCancel). Where it cannot be shown, platform::kDialogCancel.
  int DoModal();
  // Reads the controls into the members (true) or writes the members into the controls (false);
  // false when a reading failed.
  bool UpdateData(bool saveAndValidate = true);

  unsigned TemplateId() const { return templateId_; }
  platform::Window m_hWnd = nullptr;  // the dialog while it exists

 protected:
  virtual void DoDataExchange(CDataExchange* dx) { (void)dx; }
  // Writes the members into the controls (which attaches them); true lets the system give the
  // focus to the first control.
  virtual bool OnInitDialog();
  // Reads the controls and ends the dialog with OK when that succeeds.
  virtual void OnOK();
  virtual void OnCancel();
  // The dialog's message map: handles command `code` from control `id`; false when it has no entry.
  virtual bool OnCommandMessage(int id, int code) {
    (void)id;
    (void)code;
    return false;
  }
  virtual void OnDestroy() {}
  void EndDialog(int code) { platform::EndDialogWith(m_hWnd, code); }

 private:
  bool DialogInit(platform::Window dialog) final;
  void DialogCommand(int id, int code) final;
  void DialogDestroyed() final;

  unsigned templateId_;
};

}  // namespace ui
