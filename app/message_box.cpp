#include "app/message_box.h"

#include <QLabel>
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

void ShowBox(QWidget* owner, const std::string& caption, const std::string& text,
             const std::string& details, MessageIcon icon) {
  QMessageBox box(ToQtIcon(icon), DisplayText(caption), DisplayText(text), QMessageBox::Ok, owner);
  box.setTextFormat(Qt::PlainText);
  // The informative text is a label of its own, shown only when it holds something; it is
  // plain text as well, whatever it looks like.
  box.setInformativeText(DisplayText(details));
  if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
    label->setTextFormat(Qt::PlainText);
  box.exec();
}

}  // namespace

void ShowMessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                    MessageIcon icon) {
  ShowBox(owner, caption, text, {}, icon);
}

void ShowComplaint(QWidget* owner, const std::string& complaint, const std::string& about,
                   MessageIcon icon) {
  ShowBox(owner, complaint, complaint, about, icon);
}
