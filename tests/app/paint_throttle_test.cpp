// The cap on repaints of the main window while a crawl runs: nothing changes while no crawl
// runs, and while one runs no change is ever left unpainted. The throttle reads a clock the
// test sets.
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

// Asks for a repaint and delivers the request.
void Update(QWidget& window) {
  window.update();
  QCoreApplication::sendPostedEvents();
}

}  // namespace

class PaintThrottleTest : public QObject {
  Q_OBJECT

 private slots:
  void whileNotBusyEveryUpdateIsPaintedAtOnce() {
    CountingWidget window;
    new PaintThrottle(
        &window, [] { return false; }, [] { return qint64(1000); });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(window.paints > 0);
    for (int i = 0; i < 5; ++i) {
      const int before = window.paints;
      Update(window);
      QCOMPARE(window.paints, before + 1);
    }
  }

  void whileBusyUpdatesWithinTheIntervalArePaintedOnceWhenItEnds() {
    CountingWidget window;
    bool busy = false;
    qint64 now = 1000;
    auto* throttle = new PaintThrottle(
        &window, [&busy] { return busy; }, [&now] { return now; });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(window.paints > 0);

    busy = true;
    now += PaintThrottle::kIntervalMs;  // an interval after the last paint: painted at once
    const int before = window.paints;
    Update(window);
    QCOMPARE(window.paints, before + 1);

    // Within the interval: put off, however many come.
    now += 5;
    for (int i = 0; i < 50; ++i) Update(window);
    QCOMPARE(window.paints, before + 1);
    QVERIFY(throttle->deferring());
    // Painted once, by the throttle itself, when the interval ends.
    QTRY_VERIFY(!throttle->deferring());
    QCOMPARE(window.paints, before + 2);

    // That paint began a new interval: the next update waits for its end as well.
    Update(window);
    QCOMPARE(window.paints, before + 2);
    QTRY_VERIFY(!throttle->deferring());
    QCOMPARE(window.paints, before + 3);

    // Once the crawl is over, an update is painted at once again.
    busy = false;
    Update(window);
    QCOMPARE(window.paints, before + 4);
  }
};

QTEST_MAIN(PaintThrottleTest)
#include "paint_throttle_test.moc"
