// The cap on repaints of the main window while a crawl runs: nothing changes while no crawl
// runs, and while one runs no change is ever left unpainted.
#include <QElapsedTimer>
#include <QTest>
#include <QWidget>

#include "app/paint_throttle.h"

namespace {

class CountingWidget : public QWidget {
 public:
  int paints = 0;

 protected:
  void paintEvent(QPaintEvent*) override { ++paints; }
};

}  // namespace

class PaintThrottleTest : public QObject {
  Q_OBJECT

 private slots:
  void whileNotBusyEveryUpdateIsPaintedAtOnce() {
    CountingWidget window;
    new PaintThrottle(&window, [] { return false; });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(window.paints > 0);
    for (int i = 0; i < 5; ++i) {
      const int before = window.paints;
      window.update();
      QCoreApplication::sendPostedEvents();
      QCOMPARE(window.paints, before + 1);
    }
  }

  void whileBusyABurstOfUpdatesIsPaintedLaterAndAtLeastOnce() {
    CountingWidget window;
    bool busy = false;
    new PaintThrottle(&window, [&busy] { return busy; });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(window.paints > 0);

    busy = true;
    const int before = window.paints;
    QElapsedTimer burst;
    burst.start();
    constexpr int kUpdates = 50;
    for (int i = 0; i < kUpdates; ++i) {
      window.update();
      QCoreApplication::sendPostedEvents();
    }
    const qint64 burstMs = burst.elapsed();
    // The last update is painted once the interval has passed, without any further event.
    QTRY_VERIFY_WITH_TIMEOUT(window.paints > before, 2000);
    QTest::qWait(3 * PaintThrottle::kIntervalMs);
    const int painted = window.paints - before;
    // At most one paint per interval begun, plus the one put off to the end (a slow machine
    // that took long over the burst may paint more often, and rightly so).
    if (burstMs < PaintThrottle::kIntervalMs * 5) QVERIFY(painted <= 7);

    // Once the crawl is over, an update is painted at once again.
    busy = false;
    const int idle = window.paints;
    window.update();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(window.paints, idle + 1);
  }
};

QTEST_MAIN(PaintThrottleTest)
#include "paint_throttle_test.moc"
