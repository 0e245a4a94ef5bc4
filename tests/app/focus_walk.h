#pragma once

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <vector>

// Shows the window, puts the focus on `start` and presses Tab `presses` times; returns the
// widgets that had the focus, `start` first.
inline std::vector<QWidget*> WalkTabOrder(QWidget& window, QWidget* start, int presses) {
  window.show();
  window.activateWindow();
  if (!QTest::qWaitForWindowActive(&window)) return {};
  start->setFocus(Qt::OtherFocusReason);
  std::vector<QWidget*> visited{QApplication::focusWidget()};
  for (int i = 0; i < presses; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visited.push_back(QApplication::focusWidget());
  }
  return visited;
}
