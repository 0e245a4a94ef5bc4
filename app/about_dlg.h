#pragma once

#include "app/dialog_template.h"

// The About box: the icon twice, the framed version line, who made the program, where to ask
// and the release notes. OK, Enter, Escape and the close box all close it.
class CAboutDlg : public TemplateDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
};
