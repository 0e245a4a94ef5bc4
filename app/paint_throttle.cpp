#include "app/paint_throttle.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QWidget>

qint64 PaintThrottle::MonotonicMilliseconds() {
  return QDeadlineTimer::current(Qt::PreciseTimer).deadline();
}

PaintThrottle::PaintThrottle(QWidget* window, std::function<bool()> busy, Clock now)
    : QObject(window), window_(window), busy_(std::move(busy)), now_(std::move(now)) {
  deferred_.setSingleShot(true);
  deferred_.setTimerType(Qt::PreciseTimer);
  connect(&deferred_, &QTimer::timeout, this, &PaintThrottle::PaintNow);
  window_->installEventFilter(this);
}

// A window's repaint is one UpdateRequest event to the window, which paints every region
// marked dirty since the last one. Until that request has been served no further one is
// sent, so one that is put off must be served later by the throttle itself.
bool PaintThrottle::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_ || event->type() != QEvent::UpdateRequest || delivering_) return false;
  if (deferred_.isActive()) return true;  // already put off; the timer will paint
  const qint64 now = now_();
  const qint64 sinceLastPaint = now - lastPaintMs_;
  if (lastPaintMs_ < 0 || !busy_() || sinceLastPaint >= kIntervalMs) {
    lastPaintMs_ = now;
    return false;
  }
  deferred_.start(static_cast<int>(kIntervalMs - sinceLastPaint));
  return true;
}

void PaintThrottle::PaintNow() {
  lastPaintMs_ = now_();
  QEvent update(QEvent::UpdateRequest);
  delivering_ = true;
  QCoreApplication::sendEvent(window_, &update);
  delivering_ = false;
}
