/*
 * Widens a label to fit its text, rightwards first, then leftwards within the room, each time from
 * the original geometry so a shorter text shrinks it back.
 */
#include "app/text_room.h"

#include <QFontMetrics>
#include <QLabel>

#include <algorithm>

TextRoom::TextRoom(QLabel& label, const QRect& room)
    : label_(label), place_(label.geometry()), room_(room) {}

void TextRoom::SetText(const QString& text) {
  label_.setText(text);
  const int needed = QFontMetrics(label_.font()).horizontalAdvance(text);
  QRect placed = place_;
  if (needed > placed.width()) {
    // QRect's right edge is inclusive: left 100 and needed 50 give 149.
    placed.setRight(std::min(room_.right(), placed.left() + needed - 1));
    if (placed.width() < needed)
      placed.setLeft(std::max(room_.left(), placed.right() - needed + 1));
  }
  label_.setGeometry(placed);
}
