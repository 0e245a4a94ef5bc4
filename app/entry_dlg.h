#pragma once

#include <QString>

#include <string>

#include "app/dialog_template.h"

class QLineEdit;

// A dialog that collects one line of text: built from a template with an OK button (the
// default), a Cancel button and one edit field. Every opening starts the field afresh and gives
// it the focus. Every check of the text is the caller's.
class EntryDialog : public TemplateDialog {
  Q_OBJECT

 public:
  // Puts the opening text into the field, gives it the focus and runs the dialog modally.
  int exec() override;
  // Showing the dialog hands the field a focus-in as if tabbed into, which selects its whole
  // text; on opening the caret goes after the opening text instead, with nothing selected, so
  // that what the user types continues it.
  void setVisible(bool visible) override;

 protected:
  EntryDialog(const DialogTemplate& layout, int editId, QString openingText, QWidget* parent);

  // Takes the field's text (UTF-8) when OK is pressed.
  virtual void OnOK(std::string text) = 0;

 private:
  void OnInitDialog();

  QLineEdit* edit_;
  QString openingText_;
};
