#pragma once

#include <QDialog>

#include <string>

#include "app/dialog_template.h"

class QLineEdit;

inline constexpr int IDD_ADD_EXT = 131;
inline constexpr int IDC_EXT_EDIT = 1025;  // the edit field

// The extension entry dialog: one line that turns letters into lower case as they are typed,
// empty at every opening, above a table of suggested extensions.
class CAddExtDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CAddExtDlg(QWidget* parent = nullptr);

  int exec() override;

  // The field's text when OK was pressed (UTF-8); of no use after Cancel.
  std::string m_ext;

 private:
  void OnInitDialog();
  void OnOK();

  QLineEdit* edit_;
};
