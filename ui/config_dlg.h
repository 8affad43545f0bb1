// CConfigDlg: the modal dialog "Configure Convertor". The user picks the conversion method and
// the sinc quality, separately for playback and for other purposes; the dialog edits the four
// settings variables in memory and never touches the registry. It translates itself into the
// host's language when the host tells it one.
#pragma once

#include <cstdint>

#include "nls/translator.h"
#include "ui/dialog_framework.h"

class CConfigDlg : public ui::CDialog {
 public:
  // Answers the host's language identifier; false when the host offers none.
  using LanguageSource = bool (*)(uint32_t* languageId);

  explicit CConfigDlg(LanguageSource hostLanguage);
  ~CConfigDlg() override;

  CNlsTranslator* m_pTranslator = nullptr;  // owned; made when the dialog opens
  ui::CComboBox m_comboPurpose;             // 3009: index 0 playback, 1 other purposes
  ui::CSpinButtonCtrl m_spinQuality;        // 3008
  ui::CEdit m_editQuality;                  // 3007
  int32_t m_nMethod = -1;   // 0 Stretch, 1 Linear, 2 Sinc; -1 none checked
  int32_t m_nQuality = 0;
  int32_t m_nPurpose = -1;  // the purpose whose pair the controls show; -1 before the first

 protected:
  void DoDataExchange(ui::CDataExchange* dx) override;
  bool OnInitDialog() override;
  void OnOK() override;
  bool OnCommandMessage(int id, int code) override;
  void OnDestroy() override;

  void OnMethodClicked();
  void OnPurposeChanged();

 private:
  struct MessageMapEntry {
    int code;  // notification
    int id;    // control
    void (CConfigDlg::*handler)();
  };
  static const MessageMapEntry kMessageMap[];

  // Enables the quality field for Sinc only, and repaints the arrows beside it.
  void ShowQualityState();

  LanguageSource hostLanguage_;
};
