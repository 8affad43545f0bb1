/*
 * Moves values between a dialog's members and its controls, and routes the platform's dialog
 * events to overridable handlers. DialogInit stores the window handle first, because UpdateData
 * gives up without one. UpdateData then passes one CDataExchange through DoDataExchange, whose
 * DDX_ calls share its direction and failure flag. Once a reading sets that flag, later DDX_ calls
 * return at once, so their order decides which members a failed reading has still updated.
 */
#include "ui/dialog_framework.h"

#include <cstdint>
#include <string>

namespace ui {
namespace {

constexpr int kTextBytes = 255;  // a whole number needs far fewer
constexpr uint32_t kButtonTypeMask = 0x000F;
constexpr uint32_t kRadioButton = 0x0004, kAutoRadioButton = 0x0009;  // BS_RADIOBUTTON, BS_AUTORADIOBUTTON

bool IsRadio(platform::Window w) {
  const uint32_t type = platform::WindowStyle(w) & kButtonTypeMask;
  return type == kRadioButton || type == kAutoRadioButton;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

bool ParseWholeNumber(const char* text, int32_t* value) {
  const char* p = text;
  while (IsSpace(*p)) ++p;
  const char* start = p;
  if (*p == '+' || *p == '-') ++p;
  if (*p < '0' || *p > '9') return false;
  int64_t n = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    n = n * 10 + (*p - '0');
    // Checked after each digit, so n cannot overflow 64 bits however long the text is. The bound
    // is INT32_MAX + 1 to let "-2147483648" through; "2147483648" passes here but fails the range
    // check below.
    if (n > 2147483648LL) return false;
  }
  while (IsSpace(*p)) ++p;
  if (*p) return false;
  if (*start == '-') n = -n;
  if (n > INT32_MAX || n < INT32_MIN) return false;
  *value = static_cast<int32_t>(n);
  return true;
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  if (dx->m_bFailed || control.m_hWnd) return;
  control.m_hWnd = platform::ChildById(dx->m_hDialog, id);
}

void DDX_Radio(CDataExchange* dx, int firstId, int32_t& value) {
  if (dx->m_bFailed) return;
  platform::Window button = platform::ChildById(dx->m_hDialog, firstId);
  if (dx->m_bSaveAndValidate) value = -1;
  for (int index = 0; button; button = platform::NextSibling(button)) {
    // The first button may carry the group style itself, so the style ends the group only once a
    // radio button has been counted.
    if (index > 0 && (platform::WindowStyle(button) & platform::kGroupStyle)) break;
    // Other controls between the buttons take no index.
    if (!IsRadio(button)) continue;
    if (dx->m_bSaveAndValidate) {
      if (platform::IsButtonChecked(button)) value = index;
    } else {
      platform::CheckButton(button, index == value);
    }
    ++index;
  }
}

void DDX_Text(CDataExchange* dx, int id, int32_t& value) {
  if (dx->m_bFailed) return;
  platform::Window field = platform::ChildById(dx->m_hDialog, id);
  if (!dx->m_bSaveAndValidate) {
    platform::SetWindowTextOf(field, std::to_string(value));
    return;
  }
  // A failed parse leaves `value` untouched, so the member keeps its last good reading.
  if (!ParseWholeNumber(platform::WindowText(field, kTextBytes).c_str(), &value)) {
    platform::ShowMessage(dx->m_hDialog, kNotAWholeNumber);
    platform::FocusWindow(field);
    dx->m_bFailed = true;
  }
}

void DDX_CBIndex(CDataExchange* dx, int id, int32_t& value) {
  if (dx->m_bFailed) return;
  platform::Window box = platform::ChildById(dx->m_hDialog, id);
  if (dx->m_bSaveAndValidate) value = platform::ListSelection(box, platform::ListKind::kComboBox);
  else platform::SelectListItem(box, platform::ListKind::kComboBox, value);
}

int CDialog::DoModal() { return platform::RunModalDialog(templateId_, this); }

bool CDialog::UpdateData(bool saveAndValidate) {
  if (!m_hWnd) return false;
  CDataExchange dx{saveAndValidate, m_hWnd};
  DoDataExchange(&dx);
  return !dx.m_bFailed;
}

bool CDialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

void CDialog::OnOK() {
  if (UpdateData(true)) EndDialog(platform::kDialogOk);
}

void CDialog::OnCancel() { EndDialog(platform::kDialogCancel); }

bool CDialog::DialogInit(platform::Window dialog) {
  m_hWnd = dialog;
  return OnInitDialog();
}

void CDialog::DialogCommand(int id, int code) {
  // The message map comes first: an entry for the OK or Cancel button replaces the default
  // handling.
  if (OnCommandMessage(id, code)) return;
  if (code != platform::kNotifyClicked) return;
  if (id == platform::kDialogOk) OnOK();
  else if (id == platform::kDialogCancel) OnCancel();
}

void CDialog::DialogDestroyed() {
  // Runs before the handle is cleared, so an override can still use m_hWnd.
  OnDestroy();
  m_hWnd = nullptr;
}

}  // namespace ui
