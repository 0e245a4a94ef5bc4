#pragma once

#include <QRect>

class QLabel;
class QString;

// A static text whose text changes while the window is open. A text that fits the label's
// template rectangle is shown there; one that needs more room, because the font is wider than
// the one the template was drawn for, widens the label into the free space beside it: first to
// the right, up to the right edge of `room`, then to the left, down to its left edge.
class TextRoom {
 public:
  // The label's geometry now is its template rectangle; `room` contains it.
  TextRoom(QLabel& label, const QRect& room);

  // Shows the text and places the label for it.
  void SetText(const QString& text);

 private:
  QLabel& label_;
  QRect place_;
  QRect room_;
};
