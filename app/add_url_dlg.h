#pragma once

#include <QDialog>

#include <string>

#include "app/dialog_template.h"

class QLineEdit;

inline constexpr int IDD_ADD_URL = 129;
inline constexpr int IDC_URL_EDIT = 1011;  // the edit field

// The URL entry dialog: one line, "http://" at every opening. Every check of the text is the
// caller's.
class CAddUrlDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CAddUrlDlg(QWidget* parent = nullptr);

  // Puts "http://" into the field and runs the dialog modally.
  int exec() override;

  // The field's text when OK was pressed (UTF-8); of no use after Cancel.
  std::string m_url;

 private:
  void OnInitDialog();
  void OnOK();

  QLineEdit* edit_;
};
