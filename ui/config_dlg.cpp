#include "ui/config_dlg.h"

#include "settings/settings.h"
#include "ui/resource_ids.h"

namespace {

constexpr int32_t kSinc = 2;
constexpr int32_t kPlaybackPurpose = 0;
constexpr int32_t kLowestQuality = 1;
constexpr int32_t kHighestQuality = 100;
constexpr const char kRangeMessage[] = "Invalid quality range, 1-100 is allowed.";  // never translated

// The pair of settings of a purpose: playback for 0, other purposes for every other index.
std::atomic<int32_t>& MethodOf(int32_t purpose) {
  return purpose == kPlaybackPurpose ? settings::Method_Play : settings::Method;
}
std::atomic<int32_t>& QualityOf(int32_t purpose) {
  return purpose == kPlaybackPurpose ? settings::SincQuality_Play : settings::SincQuality;
}

}  // namespace

const CConfigDlg::MessageMapEntry CConfigDlg::kMessageMap[] = {
    {platform::kNotifyClicked, ui::kMethodLinear, &CConfigDlg::OnMethodClicked},
    {platform::kNotifySelectionChanged, ui::kPurposeList, &CConfigDlg::OnPurposeChanged},
    {platform::kNotifyClicked, ui::kMethodSinc, &CConfigDlg::OnMethodClicked},
    {platform::kNotifyClicked, ui::kMethodStretch, &CConfigDlg::OnMethodClicked},
};

CConfigDlg::CConfigDlg(LanguageSource hostLanguage)
    : ui::CDialog(ui::kConfigDialog), hostLanguage_(hostLanguage) {}

// The translator goes with the window; this only catches a dialog that never got one.
CConfigDlg::~CConfigDlg() { delete m_pTranslator; }

void CConfigDlg::DoDataExchange(ui::CDataExchange* dx) {
  ui::DDX_Control(dx, ui::kPurposeList, m_comboPurpose);
  ui::DDX_Control(dx, ui::kQualitySpin, m_spinQuality);
  ui::DDX_Control(dx, ui::kQualityField, m_editQuality);
  ui::DDX_Radio(dx, ui::kMethodStretch, m_nMethod);
  ui::DDX_Text(dx, ui::kQualityField, m_nQuality);
  ui::DDX_CBIndex(dx, ui::kPurposeList, m_nPurpose);
}

bool CConfigDlg::OnCommandMessage(int id, int code) {
  for (const MessageMapEntry& entry : kMessageMap) {
    if (entry.id == id && entry.code == code) {
      (this->*entry.handler)();
      return true;
    }
  }
  return false;
}

bool CConfigDlg::OnInitDialog() {
  ui::CDialog::OnInitDialog();  // attaches the controls and shows the initial members
  m_nMethod = settings::Method;
  m_nQuality = settings::SincQuality;
  UpdateData(false);

  uint32_t languageId = 0;
  if (hostLanguage_ && hostLanguage_(&languageId)) {
    m_pTranslator = CNlsTranslator::Create(languageId, ui::kLanguageTable);
    // The quality field's number goes through the translation like every other text.
    if (m_pTranslator) m_pTranslator->TranslateWindow(m_hWnd);
  }
  m_spinQuality.SetRange(kLowestQuality, kHighestQuality);

  static const unsigned kPurposes[] = {ui::kStringPlayback, ui::kStringOther, 0};
  if (m_pTranslator) {
    m_pTranslator->AddStrings(m_comboPurpose.m_hWnd, kPurposes);
  } else {
    const CNlsTranslator untranslated(nullptr, 0, "ENU");  // the strings as the table has them
    untranslated.AddStrings(m_comboPurpose.m_hWnd, kPurposes);
  }
  m_comboPurpose.SetCurSel(kPlaybackPurpose);
  OnPurposeChanged();  // m_nPurpose is still -1: nothing is stored, the playback pair is shown
  return true;
}

void CConfigDlg::ShowQualityState() {
  m_editQuality.EnableWindow(m_nMethod == kSinc);
  m_spinQuality.RedrawNow();
}

void CConfigDlg::OnMethodClicked() {
  UpdateData(true);
  ShowQualityState();
}

// The user chose another purpose: the pair shown so far goes to the purpose it belonged to, and
// the new purpose's pair is shown. The field reports no changes of its own, so a quality typed
// since the last reading is taken from it here, when it is a whole number (else the last reading
// stands, and the reading below tells the user).
void CConfigDlg::OnPurposeChanged() {
  if (m_nPurpose != -1) {
    int32_t typed = 0;
    if (ui::ParseWholeNumber(platform::WindowText(m_editQuality.m_hWnd, 255).c_str(), &typed))
      m_nQuality = typed;
    MethodOf(m_nPurpose) = m_nMethod;
    QualityOf(m_nPurpose) = m_nQuality;
  }
  UpdateData(true);
  m_nMethod = MethodOf(m_nPurpose);
  m_nQuality = QualityOf(m_nPurpose);
  UpdateData(false);
  UpdateData(true);  // a stored method outside 0..2 shows no button and reads back as -1
  ShowQualityState();
}

void CConfigDlg::OnOK() {
  // A quality field that does not hold a whole number has told the user so; OK stops there.
  if (!UpdateData(true)) return;
  if (m_nMethod == kSinc && (m_nQuality < kLowestQuality || m_nQuality > kHighestQuality)) {
    platform::ShowMessage(m_hWnd, kRangeMessage);
    return;
  }
  MethodOf(m_nPurpose) = m_nMethod;
  QualityOf(m_nPurpose) = m_nQuality;
  ui::CDialog::OnOK();
}

void CConfigDlg::OnDestroy() {
  delete m_pTranslator;
  m_pTranslator = nullptr;
}
