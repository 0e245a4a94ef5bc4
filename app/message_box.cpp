/*
 * Shows a modal box with a mapped icon and returns only once it has been closed.
 */
#include "app/message_box.h"

#include <QMessageBox>

#include "app/display_text.h"

namespace {

QMessageBox::Icon ToQtIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information:
      return QMessageBox::Information;
    case MessageIcon::Exclamation:
      return QMessageBox::Warning;
    case MessageIcon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

void ShowMessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                    MessageIcon icon) {
  QMessageBox box(ToQtIcon(icon), DisplayText(caption), DisplayText(text), QMessageBox::Ok, owner);
  // Qt's default format guesses, so a text that looks like HTML would otherwise be rendered as
  // markup.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}
