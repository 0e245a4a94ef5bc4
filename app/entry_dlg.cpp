#include "app/entry_dlg.h"

#include <QLineEdit>
#include <QPushButton>

EntryDialog::EntryDialog(const DialogTemplate& layout, int editId, QString openingText,
                         QWidget* parent)
    : QDialog(parent, EntryDialogFlags()), openingText_(std::move(openingText)) {
  const TemplateControls controls = BuildDialogFromTemplate(*this, layout);
  edit_ = static_cast<QLineEdit*>(controls.Find(editId));
  connect(static_cast<QPushButton*>(controls.Find(IDOK)), &QPushButton::clicked, this, [this] {
    OnOK(edit_->text().toStdString());
    accept();
  });
  connect(static_cast<QPushButton*>(controls.Find(IDCANCEL)), &QPushButton::clicked, this,
          &QDialog::reject);
}

int EntryDialog::exec() {
  OnInitDialog();
  return QDialog::exec();
}

void EntryDialog::OnInitDialog() {
  edit_->setText(openingText_);
  edit_->setFocus();
}
