#pragma once

#include <string>

#include "app/entry_dlg.h"

inline constexpr int IDC_EXT_EDIT = 1025;  // the edit field

// The extension entry dialog: one line that turns letters into lower case as they are typed,
// empty at every opening, above a table of suggested extensions.
class CAddExtDlg : public EntryDialog {
  Q_OBJECT

 public:
  explicit CAddExtDlg(QWidget* parent = nullptr);

  // The field's text when OK was pressed (UTF-8); of no use after Cancel.
  std::string m_ext;

 protected:
  void OnOK(std::string text) override { m_ext = std::move(text); }
};
