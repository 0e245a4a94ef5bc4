#pragma once

#include <string>

#include "app/entry_dlg.h"

inline constexpr int IDC_URL_EDIT = 1011;  // the edit field

// The URL entry dialog: one line, "http://" at every opening.
class CAddUrlDlg : public EntryDialog {
  Q_OBJECT

 public:
  explicit CAddUrlDlg(QWidget* parent = nullptr);

  // The field's text when OK was pressed (UTF-8); of no use after Cancel.
  std::string m_url;

 protected:
  void OnOK(std::string text) override { m_url = std::move(text); }
};
