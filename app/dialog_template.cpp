#include "app/dialog_template.h"

#include <QCheckBox>
#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QValidator>

#include <algorithm>
#include <cmath>

#include "app/app_icon.h"
#include "app/entry_list_view.h"

namespace {

constexpr int kIconPixels = 32;

// Turns every letter into lower case as it is typed or pasted.
class LowerCaseValidator : public QValidator {
 public:
  using QValidator::QValidator;

  State validate(QString& input, int&) const override {
    input = input.toLower();
    return Acceptable;
  }
};

// A push button that, with the focus, draws a focus frame inside its outline, as the style
// draws one around a focused check box's text: the style marks a focused button only by the
// outline it also gives the default button.
class PushButton : public QPushButton {
 public:
  using QPushButton::QPushButton;

  // From the button's edge to the focus frame, inside the style's outline.
  static constexpr int kFocusInset = 4;

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPushButton::paintEvent(event);
    if (!hasFocus()) return;
    QStyleOptionFocusRect frame;
    frame.initFrom(this);
    frame.rect = rect().adjusted(kFocusInset, kFocusInset, -kFocusInset, -kFocusInset);
    QStylePainter painter(this);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, frame);
  }
};

int Round(double value) { return static_cast<int>(std::lround(value)); }

QString Utf8(const char* text) { return QString::fromUtf8(text ? text : ""); }

QWidget* MakeControl(QDialog& dialog, const ControlTemplate& control) {
  switch (control.kind) {
    case ControlKind::StaticText: {
      auto* label = new QLabel(Utf8(control.text), &dialog);
      label->setTextFormat(Qt::PlainText);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      // One line, cut off at the control's edge: a text set by the engine may be longer.
      return label;
    }
    case ControlKind::GroupBox:
      return new QGroupBox(Utf8(control.text), &dialog);
    case ControlKind::Icon: {
      auto* label = new QLabel(&dialog);
      label->setPixmap(AppIcon().pixmap(kIconPixels, kIconPixels));
      return label;
    }
    case ControlKind::PushButton:
    case ControlKind::DefaultPushButton: {
      auto* button = new PushButton(Utf8(control.text), &dialog);
      button->setDefault(control.kind == ControlKind::DefaultPushButton);
      return button;
    }
    case ControlKind::CheckBox:
      return new QCheckBox(Utf8(control.text), &dialog);
    case ControlKind::Edit:
    case ControlKind::LowerCaseEdit: {
      auto* edit = new QLineEdit(Utf8(control.text), &dialog);
      if (control.kind == ControlKind::LowerCaseEdit)
        edit->setValidator(new LowerCaseValidator(edit));
      return edit;
    }
    case ControlKind::UnsortedList:
    case ControlKind::SortedList:
      return new EntryListView(control.kind == ControlKind::SortedList, &dialog);
  }
  return nullptr;
}

bool TakesFocus(ControlKind kind) {
  return kind != ControlKind::StaticText && kind != ControlKind::GroupBox &&
         kind != ControlKind::Icon;
}

// In pixels: the rectangle in dialog units under the font, an icon at its 32x32 size from the
// same corner, and a static text widened to the right where its text needs more room than the
// rectangle gives (the template was drawn for a narrower font).
QRect PlaceOf(const ControlTemplate& control, const DialogUnits& units, const QFont& font) {
  QRect place = units.ToPixels(control.x, control.y, control.width, control.height);
  if (control.kind == ControlKind::Icon) place.setSize(QSize(kIconPixels, kIconPixels));
  if (control.kind == ControlKind::StaticText) {
    const int needed = QFontMetrics(font).horizontalAdvance(Utf8(control.text));
    place.setWidth(std::max(place.width(), needed));
  }
  return place;
}

}  // namespace

QFont DialogFont() {
  QFont font(QStringLiteral("DejaVu Sans"), 8);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

DialogUnits::DialogUnits(const QFont& font) {
  // In whole pixels: the average letter width rounded to the nearest pixel, and the font's
  // height.
  const QFontMetrics metrics(font);
  const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  const int averageWidth = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
  horizontal_ = averageWidth / 4.0;
  vertical_ = metrics.height() / 8.0;
}

QRect DialogUnits::ToPixels(int x, int y, int width, int height) const {
  const int left = Round(x * horizontal_);
  const int top = Round(y * vertical_);
  const int right = Round((x + width) * horizontal_);
  const int bottom = Round((y + height) * vertical_);
  return QRect(left, top, right - left, bottom - top);
}

QSize DialogUnits::ToPixels(int width, int height) const {
  return ToPixels(0, 0, width, height).size();
}

QWidget* TemplateControls::Find(int id) const {
  const auto found = byId.find(id);
  return found == byId.end() ? nullptr : found->second;
}

TemplateControls BuildDialogFromTemplate(QDialog& dialog, const DialogTemplate& layout) {
  dialog.setFont(DialogFont());
  dialog.setWindowTitle(Utf8(layout.caption));
  const DialogUnits units(dialog.font());
  dialog.setFixedSize(units.ToPixels(layout.width, layout.height));

  TemplateControls made;
  QWidget* lastTabStop = nullptr;
  for (const ControlTemplate& control : layout.controls) {
    QWidget* widget = MakeControl(dialog, control);
    widget->setGeometry(PlaceOf(control, units, widget->font()));

    if (!TakesFocus(control.kind))
      widget->setFocusPolicy(Qt::NoFocus);
    else
      widget->setFocusPolicy(control.tabStop ? Qt::StrongFocus : Qt::ClickFocus);
    if (control.tabStop) {
      if (lastTabStop) QWidget::setTabOrder(lastTabStop, widget);
      lastTabStop = widget;
    }

    if (control.id != kNoControlId) {
      widget->setObjectName(QStringLiteral("control%1").arg(control.id));
      made.byId[control.id] = widget;
    }
    made.inOrder.push_back(widget);
  }
  // A group box only frames its neighbours: it is drawn beneath them and lets clicks through.
  for (QWidget* widget : made.inOrder) {
    if (qobject_cast<QGroupBox*>(widget)) {
      widget->lower();
      widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
  }
  return made;
}

TemplateDialog::TemplateDialog(const DialogTemplate& layout, Qt::WindowFlags flags, QWidget* parent)
    : QDialog(parent, flags), layout_(layout), controls_(BuildDialogFromTemplate(*this, layout)) {}

bool TemplateDialog::event(QEvent* event) {
  const bool handled = QDialog::event(event);
  // Styles mark the focused control only after the focus has moved by the keyboard, and Qt
  // forgets that at every activation of the window. Here the mark shows whichever way the focus
  // came.
  if (event->type() == QEvent::WindowActivate && !testAttribute(Qt::WA_KeyboardFocusChange)) {
    setAttribute(Qt::WA_KeyboardFocusChange);
    if (QWidget* focused = focusWidget()) focused->update();
  }
  return handled;
}

Qt::WindowFlags EntryDialogFlags() {
  return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
         Qt::WindowCloseButtonHint;
}

int RunModalOver(QDialog& dialog, QWidget* owner) {
  if (owner) {
    dialog.setParent(owner, dialog.windowFlags());
    dialog.move(owner->mapToGlobal(QPoint(0, 0)));
  }
  return dialog.exec();
}
