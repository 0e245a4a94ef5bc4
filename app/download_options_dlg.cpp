/*
 * Builds the dialog from a fixed layout and moves a DownloadOptions value into its controls and
 * back. The table kTextControls pairs each edit field with its label and its member; the
 * constructor, the filling, the reading and the refusal loop over it. Each exec fills the controls
 * from m_options, and OnOK reads them into a separate value that replaces m_options only when
 * CheckDownloadOptions finds no fault. Cancel goes straight to reject and leaves m_options alone.
 */
#include "app/download_options_dlg.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <string>

#include "app/message_box.h"

namespace {

// The labels in front of the fields, each the buddy of its field.
constexpr int IDC_ACCEPT_LABEL = 1051;
constexpr int IDC_REJECT_LABEL = 1052;
constexpr int IDC_WAIT_LABEL = 1053;
// A label's id is its field's id plus 10: IDC_LIMIT_RATE is 1045, so its label is 1055. 1054 is
// left out because 1044 is a check box, which carries its own text.
constexpr int IDC_LIMIT_RATE_LABEL = 1055;
constexpr int IDC_TRIES_LABEL = 1056;
constexpr int IDC_USER_AGENT_LABEL = 1057;

// Three groups: what is fetched, the pace, then how the requests name the program; each field with
// its label on its left and what it takes on its right or below. OK and Cancel as in the URL
// dialog, at the bottom corners.
// clang-format off
constexpr ControlTemplate kControls[] = {
    {ControlKind::GroupBox, kNoControlId, "Which Pages And Files", 5, 5, 266, 78, false},
    {ControlKind::CheckBox, IDC_NO_PARENT, "Stay &Below The Start Folder (No Parent)", 12, 17, 190, 10, true},
    {ControlKind::StaticText, IDC_ACCEPT_LABEL, "&Accept Files:", 12, 35, 58, 8, false},
    {ControlKind::Edit, IDC_ACCEPT, "", 72, 33, 192, 14, true},
    {ControlKind::StaticText, IDC_REJECT_LABEL, "&Reject Files:", 12, 53, 58, 8, false},
    {ControlKind::Edit, IDC_REJECT, "", 72, 51, 192, 14, true},
    {ControlKind::StaticText, kNoControlId, "Suffixes or shell patterns, comma-separated: jpg,*.png", 72, 68, 192, 8, false},
    {ControlKind::GroupBox, kNoControlId, "Pace And Tries", 5, 88, 266, 79, false},
    {ControlKind::StaticText, IDC_WAIT_LABEL, "&Wait:", 12, 102, 58, 8, false},
    {ControlKind::Edit, IDC_WAIT, "", 72, 100, 36, 14, true},
    {ControlKind::StaticText, kNoControlId, "Seconds Between Requests (m, h, d)", 112, 102, 152, 8, false},
    {ControlKind::CheckBox, IDC_RANDOM_WAIT, "Ra&ndom Wait, 0.5 To 1.5 Times As Long", 72, 117, 192, 10, true},
    {ControlKind::StaticText, IDC_LIMIT_RATE_LABEL, "&Limit Rate:", 12, 134, 58, 8, false},
    {ControlKind::Edit, IDC_LIMIT_RATE, "", 72, 132, 36, 14, true},
    {ControlKind::StaticText, kNoControlId, "Bytes A Second (K, M)", 112, 134, 152, 8, false},
    {ControlKind::StaticText, IDC_TRIES_LABEL, "&Tries:", 12, 151, 58, 8, false},
    {ControlKind::Edit, IDC_TRIES, "", 72, 149, 36, 14, true},
    {ControlKind::StaticText, kNoControlId, "Per Request (0 Or inf For 1000)", 112, 151, 152, 8, false},
    {ControlKind::GroupBox, kNoControlId, "Requests", 5, 172, 266, 46, false},
    {ControlKind::StaticText, IDC_USER_AGENT_LABEL, "Us&er Agent:", 12, 186, 58, 8, false},
    {ControlKind::Edit, IDC_USER_AGENT, "", 72, 184, 192, 14, true},
    {ControlKind::StaticText, kNoControlId, "Sent In Place Of \"Quorrel 1.0 Beta\"", 72, 201, 192, 8, false},
    {ControlKind::DefaultPushButton, IDOK, "OK", 5, 224, 50, 14, true},
    {ControlKind::PushButton, IDCANCEL, "Cancel", 221, 224, 50, 14, true},
};
// clang-format on

constexpr DialogTemplate kTemplate{"Download Options", 276, 243, kControls};

// Each text field with its label, and the field of DownloadOptions it stands for.
struct TextControl {
  // Both ids must belong to controls of the right kind in kControls, an Edit and a StaticText,
  // because they are cast to QLineEdit and QLabel without a check.
  int id;
  int labelId;
  // Compared with a fault's field to find the edit field to go back to.
  DownloadOptionField field;
  std::string DownloadOptions::*text;
};

// A text field left out here would get no buddy and show no text, and FromControls would return it
// empty, so OK would wipe its option.
constexpr TextControl kTextControls[] = {
    {IDC_ACCEPT, IDC_ACCEPT_LABEL, DownloadOptionField::Accept, &DownloadOptions::accept},
    {IDC_REJECT, IDC_REJECT_LABEL, DownloadOptionField::Reject, &DownloadOptions::reject},
    {IDC_WAIT, IDC_WAIT_LABEL, DownloadOptionField::Wait, &DownloadOptions::wait},
    {IDC_LIMIT_RATE, IDC_LIMIT_RATE_LABEL, DownloadOptionField::LimitRate,
     &DownloadOptions::limitRate},
    {IDC_TRIES, IDC_TRIES_LABEL, DownloadOptionField::Tries, &DownloadOptions::tries},
    {IDC_USER_AGENT, IDC_USER_AGENT_LABEL, DownloadOptionField::UserAgent,
     &DownloadOptions::userAgent},
};

}  // namespace

// Only copies the options and wires the controls; the values are filled in by exec.
CDownloadOptionsDlg::CDownloadOptionsDlg(const DownloadOptions& options, QWidget* parent)
    : TemplateDialog(kTemplate, EntryDialogFlags(), parent), m_options(options) {
  // An access key in a QLabel works through its buddy: the W of "&Wait:" takes the focus to the
  // wait's edit field.
  for (const TextControl& control : kTextControls)
    static_cast<QLabel*>(Control(control.labelId))->setBuddy(Control(control.id));
  // Connected here and not in exec, as a dialog run twice would otherwise call OnOK twice for one
  // click. The click goes to OnOK instead of accept so that a refusal can keep the dialog open.
  connect(static_cast<QPushButton*>(Control(IDOK)), &QPushButton::clicked, this,
          &CDownloadOptionsDlg::OnOK);
  connect(static_cast<QPushButton*>(Control(IDCANCEL)), &QPushButton::clicked, this,
          &QDialog::reject);
}

// Filling comes before each run, so a dialog opened again after Cancel shows m_options and not the
// text left in its fields.
int CDownloadOptionsDlg::exec() {
  OnInitDialog();
  return QDialog::exec();
}

void CDownloadOptionsDlg::OnInitDialog() {
  static_cast<QCheckBox*>(Control(IDC_NO_PARENT))->setChecked(m_options.noParent);
  static_cast<QCheckBox*>(Control(IDC_RANDOM_WAIT))->setChecked(m_options.randomWait);
  for (const TextControl& control : kTextControls)
    static_cast<QLineEdit*>(Control(control.id))
        ->setText(QString::fromStdString(m_options.*control.text));
  // The dialog is not yet shown at its first opening; Qt remembers the focus and gives it once the
  // window becomes active.
  Control(IDC_NO_PARENT)->setFocus();
}

// Every member is overwritten from its control. The texts are taken as typed, blanks included, and
// are not checked here.
DownloadOptions CDownloadOptionsDlg::FromControls() const {
  DownloadOptions options;
  options.noParent = static_cast<QCheckBox*>(Control(IDC_NO_PARENT))->isChecked();
  options.randomWait = static_cast<QCheckBox*>(Control(IDC_RANDOM_WAIT))->isChecked();
  for (const TextControl& control : kTextControls)
    options.*control.text = static_cast<QLineEdit*>(Control(control.id))->text().toStdString();
  return options;
}

void CDownloadOptionsDlg::OnOK() {
  // Kept apart from m_options so that Cancel after a refusal still leaves the options from before.
  const DownloadOptions options = FromControls();
  // Only the first fault is known here, so once that field is mended the next OK may name another.
  if (const std::optional<DownloadOptionFault> fault = CheckDownloadOptions(options)) {
    ShowMessageBox(this, fault->reason, kDownloadOptionRefusedCaption, MessageIcon::Exclamation);
    for (const TextControl& control : kTextControls) {
      if (control.field != fault->field) continue;
      auto* edit = static_cast<QLineEdit*>(Control(control.id));
      edit->setFocus();
      // With the whole text selected, typing replaces the refused one.
      edit->selectAll();
    }
    return;
  }
  // Set before accept, so the new options are in place by the time exec returns to the caller.
  m_options = options;
  accept();
}
