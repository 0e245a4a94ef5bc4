/*
 * Connects the template's OK and Cancel buttons to the dialog's result and refills the field on
 * each exec(), so a second run starts from the opening text again.
 */
#include "app/entry_dlg.h"

#include <QLineEdit>
#include <QPushButton>

// The casts are unchecked: the layout must hold an edit control under editId and push buttons
// under IDOK and IDCANCEL.
EntryDialog::EntryDialog(const DialogTemplate& layout, int editId, QString openingText,
                         QWidget* parent)
    : TemplateDialog(layout, EntryDialogFlags(), parent),
      edit_(static_cast<QLineEdit*>(Control(editId))),
      openingText_(std::move(openingText)) {
  connect(static_cast<QPushButton*>(Control(IDOK)), &QPushButton::clicked, this, [this] {
    OnOK(edit_->text().toStdString());
    accept();
  });
  connect(static_cast<QPushButton*>(Control(IDCANCEL)), &QPushButton::clicked, this,
          &QDialog::reject);
}

int EntryDialog::exec() {
  OnInitDialog();
  return QDialog::exec();
}

void EntryDialog::setVisible(bool visible) {
  TemplateDialog::setVisible(visible);
  if (visible) edit_->end(false);
}

void EntryDialog::OnInitDialog() {
  edit_->setText(openingText_);
  edit_->setFocus();
}
