#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

class QWidget;

// Caps how often a top-level window repaints while `busy()` says so: at most once every
// kIntervalMs. A crawl changes a status text or a list with nearly every hand-off, and without
// the cap the window would repaint after each of them, so that painting, not the crawl, would
// set the pace. A repaint that comes too soon is put off until the interval has passed, when
// everything changed in between is painted at once; nothing is ever left unpainted. While
// `busy()` is false the window repaints exactly as it would without the cap.
class PaintThrottle : public QObject {
 public:
  static constexpr int kIntervalMs = 16;

  // Milliseconds on a clock that never goes back.
  using Clock = std::function<qint64()>;
  static qint64 MonotonicMilliseconds();

  // Watches `window`, which owns the throttle.
  PaintThrottle(QWidget* window, std::function<bool()> busy,
                Clock now = &PaintThrottle::MonotonicMilliseconds);

  // A repaint has been put off and waits for the end of the interval.
  bool deferring() const { return deferred_.isActive(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void PaintNow();

  QWidget* window_;
  std::function<bool()> busy_;
  Clock now_;
  qint64 lastPaintMs_ = -1;  // none yet
  QTimer deferred_;
  bool delivering_ = false;
};
