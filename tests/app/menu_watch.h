#pragma once

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QObject>
#include <QTimer>

#include <functional>

// Acts on the window's menu once it is open: act(menu) with the menu as the active popup. The
// menu is closed afterwards unless act closed it.
struct MenuWatch {
  bool opened = false;
  QString active;  // the item marked when it opened

  void ActWhenOpen(std::function<void(QMenu*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [this, timer, act] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      opened = true;
      active = menu->activeAction() ? menu->activeAction()->text() : QString();
      act(menu);
      if (menu->isVisible()) menu->close();
      timer->deleteLater();
    });
    timer->start();
  }
};
