#pragma once

#include "app/dialog_template.h"
#include "app/download_options.h"

// The dialog's controls.
inline constexpr int IDC_NO_PARENT = 1040;    // check box "Stay Below The Start Folder"
inline constexpr int IDC_ACCEPT = 1041;       // edit field, -A
inline constexpr int IDC_REJECT = 1042;       // edit field, -R
inline constexpr int IDC_WAIT = 1043;         // edit field, --wait
inline constexpr int IDC_RANDOM_WAIT = 1044;  // check box, --random-wait
inline constexpr int IDC_LIMIT_RATE = 1045;   // edit field, --limit-rate
inline constexpr int IDC_TRIES = 1046;        // edit field, --tries
inline constexpr int IDC_USER_AGENT = 1047;   // edit field, -U

// The caption of the box that refuses a field that does not read.
inline constexpr const char* kDownloadOptionRefusedCaption = "Download Option Refused";

// "Download Options...": the options of DownloadOptions, opened with those the window holds.
// Every field has a label with an access key (Alt and the underlined letter go to it); Enter
// is OK, Escape Cancel. OK reads every field as a run would: the first that does not read is
// refused in a message box that names it and says why, and the dialog stays open with that
// field's text selected; else the dialog closes with the options in m_options.
class CDownloadOptionsDlg : public TemplateDialog {
  Q_OBJECT

 public:
  explicit CDownloadOptionsDlg(const DownloadOptions& options = {}, QWidget* parent = nullptr);

  // Puts m_options into the fields, gives the first control the focus and runs the dialog.
  int exec() override;

  // The options the dialog opened with and, after OK, those it closed with.
  DownloadOptions m_options;

 private:
  void OnInitDialog();
  void OnOK();
  DownloadOptions FromControls() const;
};
