#pragma once

// Drives modal dialogs and message boxes from a test: each step waits, on a timer, for the next
// modal widget to open and acts on it (fills it, reads it, accepts it).

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

// Runs an event loop until done() holds or the time is up; true when it held. Unlike
// QTest::qWaitFor, which sleeps between rounds, the loop serves every posted event (such as a
// crawl thread's hand-off) as soon as it arrives.
template <typename Condition>
bool ServeEventsUntil(Condition done, int timeoutMs = 10000) {
  if (done()) return true;
  QEventLoop loop;
  QTimer poll;
  QElapsedTimer waited;
  waited.start();
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (done() || waited.elapsed() > timeoutMs) loop.quit();
  });
  poll.start(2);
  loop.exec();
  return done();
}

// Delivers every event already posted or waiting, and returns: whatever they open (a menu, a
// modal box) opens before this returns.
inline void DeliverPendingEvents() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

// What a message box showed: its text, the informative text below it, its caption.
struct SeenBox {
  QString text;
  QString caption;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString details;
};

class ModalSteps {
 public:
  // A step gets the active modal widget and returns true once it has dealt with it; a widget it
  // does not want (false) is offered to it again at the next tick.
  using Step = std::function<bool(QWidget*)>;

  ModalSteps() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
  }

  ModalSteps& Then(Step step) {
    steps_.push_back(std::move(step));
    if (!timer_.isActive()) timer_.start();
    return *this;
  }

  // Waits (serving events) until every step has run.
  bool WaitDone(int timeoutMs = 10000) {
    return ServeEventsUntil([this] { return done(); }, timeoutMs);
  }
  bool done() const { return next_ == steps_.size(); }

 private:
  void Tick() {
    if (done()) return;
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == lastHandled_) return;
    // Let the widget finish opening (its exec() set-up) before acting on it.
    if (!modal->isVisible()) return;
    if (!steps_[next_](modal)) return;
    lastHandled_ = modal;
    ++next_;
  }

  QTimer timer_;
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  QPointer<QWidget> lastHandled_;
};

// Reads a message box into *seen and presses its OK button.
inline ModalSteps::Step AcceptBox(SeenBox* seen) {
  return [seen](QWidget* widget) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    if (!box) return false;
    if (seen) *seen = SeenBox{box->text(), box->windowTitle(), box->icon(), box->informativeText()};
    box->button(QMessageBox::Ok)->click();
    return true;
  };
}

// Types text into the dialog's edit field (after clearing it when asked) and presses a key.
template <typename Dialog>
ModalSteps::Step TypeInto(const QString& text, Qt::Key key = Qt::Key_Return, bool clear = true,
                          QString* before = nullptr) {
  return [=](QWidget* widget) {
    auto* dialog = qobject_cast<Dialog*>(widget);
    if (!dialog) return false;
    auto* edit = dialog->template findChild<QLineEdit*>();
    if (before) *before = edit->text();
    if (clear) edit->clear();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, key);
    return true;
  };
}

// Presses Escape in a modal widget of the given kind.
template <typename Dialog>
ModalSteps::Step PressEscape() {
  return [](QWidget* widget) {
    if (!qobject_cast<Dialog*>(widget)) return false;
    QTest::keyClick(widget, Qt::Key_Escape);
    return true;
  };
}

// Closes any modal widget that stays open for longer than `patienceMs` and notes its caption,
// so a test that meets a box it did not expect fails instead of hanging.
class UnexpectedModalGuard {
 public:
  explicit UnexpectedModalGuard(int patienceMs = 8000) : patienceMs_(patienceMs) {
    timer_.setInterval(50);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    timer_.start();
  }

  QStringList closed;

 private:
  void Tick() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != watched_) {
      watched_ = modal;
      since_.start();
      return;
    }
    if (!modal || since_.elapsed() < patienceMs_) return;
    closed << modal->windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(modal))
      box->button(QMessageBox::Ok)->click();
    else if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    watched_ = nullptr;
  }

  int patienceMs_;
  QTimer timer_;
  QPointer<QWidget> watched_;
  QElapsedTimer since_;
};
