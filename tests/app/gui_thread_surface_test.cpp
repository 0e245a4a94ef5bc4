// The hand-off of the crawl thread's operations to the GUI thread, and their end when the window
// goes away.
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "app/gui_thread_surface.h"
#include "engine/memory_surface.h"
#include "tests/app/modal_steps.h"

namespace {

// A memory surface that notes the thread each ListAdd ran on.
class ThreadNotingSurface : public MemorySurface {
 public:
  int ListAdd(ControlId list, const std::string& text) override {
    if (QThread::currentThread() != qApp->thread()) ++callsOffGuiThread;
    return MemorySurface::ListAdd(list, text);
  }
  std::atomic<int> callsOffGuiThread{0};
};

// Runs body on a thread of its own and serves events until it has returned.
template <typename Body>
bool RunOnWorker(Body body, int timeoutMs = 10000) {
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    body();
    finished = true;
  });
  const bool ok = ServeEventsUntil([&] { return finished.load(); }, timeoutMs);
  worker.join();
  return ok;
}

}  // namespace

class GuiThreadSurfaceTest : public QObject {
  Q_OBJECT

 private slots:
  void callsFromAnotherThreadRunOnTheGuiThreadAndReturnTheirResult() {
    ThreadNotingSurface window;
    GuiThreadSurface surface(&window);
    int added = -1;
    std::string text;
    int length = -1;
    std::uint32_t depth = 0;
    QVERIFY(RunOnWorker([&] {
      surface.ListAdd(IDC_PAGE_LIST, "http://a/");
      added = surface.ListAdd(IDC_PAGE_LIST, "http://b/");
      length = surface.ListGetText(IDC_PAGE_LIST, 1, text);
      depth = surface.GetControlUnsigned(IDC_DEPTH);
    }));
    QCOMPARE(added, 1);
    QCOMPARE(text, std::string("http://b/"));
    QCOMPARE(length, 9);
    QCOMPARE(depth, 3u);
    QCOMPARE(window.callsOffGuiThread.load(), 0);
  }

  void callsOnTheGuiThreadRunDirectly() {
    ThreadNotingSurface window;
    GuiThreadSurface surface(&window);
    QCOMPARE(surface.ListAdd(IDC_TOKEN_LIST, "http://a/x.gif"), 0);
    surface.SetControlText(IDC_STATUS, "Idle");
    QCOMPARE(window.ControlText(IDC_STATUS), std::string("Idle"));
  }

  void handOffsAreServedWhileAMessageBoxIsOpen() {
    MemorySurface window;
    GuiThreadSurface surface(&window);
    std::atomic<bool> finished{false};
    std::thread worker;
    QPointer<QMessageBox> openBox;
    bool finishedWhileOpen = false;
    ModalSteps steps;
    steps.Then([&](QWidget* box) {
      openBox = qobject_cast<QMessageBox*>(box);
      worker = std::thread([&] {
        for (int i = 0; i < 200; ++i)
          surface.ListAdd(IDC_TOKEN_LIST, "http://h/" + std::to_string(i));
        finished = true;
      });
      return true;
    });
    // Only the box's own event loop runs while the worker works; it closes the box once the
    // worker is done, or after ten seconds.
    QTimer poll;
    QElapsedTimer waited;
    waited.start();
    connect(&poll, &QTimer::timeout, [&] {
      if (!openBox || (!finished && waited.elapsed() < 10000)) return;
      finishedWhileOpen = finished;
      openBox->accept();
    });
    poll.start(5);
    QMessageBox::information(nullptr, "Caption", "Text");
    if (worker.joinable()) worker.join();
    QVERIFY(finishedWhileOpen);
    QCOMPARE(window.Entries(IDC_TOKEN_LIST).size(), 200u);
  }

  void afterDetachEveryOperationHasNoEffect() {
    auto window = std::make_unique<MemorySurface>();
    window->ListAdd(IDC_PAGE_LIST, "http://a/");
    GuiThreadSurface surface(window.get());
    surface.Detach();
    window.reset();  // the window is gone for good
    auto check = [&surface] {
      std::string text = "untouched";
      QCOMPARE(surface.ListAdd(IDC_PAGE_LIST, "http://b/"), -1);
      QCOMPARE(surface.ListFindExact(IDC_PAGE_LIST, "http://a/"), -1);
      QCOMPARE(surface.ListCount(IDC_PAGE_LIST), 0);
      QCOMPARE(surface.ListTextLength(IDC_PAGE_LIST, 0), -1);
      QCOMPARE(surface.ListGetText(IDC_PAGE_LIST, 0, text), -1);
      QCOMPARE(text, std::string("untouched"));
      QCOMPARE(surface.ListDelete(IDC_PAGE_LIST, 0), -1);
      QCOMPARE(surface.ListSetSelection(IDC_PAGE_LIST, 0), -1);
      QCOMPARE(surface.ListGetSelection(IDC_PAGE_LIST), -1);
      QCOMPARE(surface.IsControlTicked(IDC_KEEP_IMAGES), false);
      QCOMPARE(surface.GetControlUnsigned(IDC_DEPTH), 0u);
      QCOMPARE(surface.IsControlEnabled(IDC_START), false);
      surface.ListReset(IDC_EXT_LIST);
      surface.SetControlText(IDC_STATUS, "Idle");
      surface.EnableControl(IDC_STOP, true);
      surface.ListSetHorizontalExtent(IDC_PAGE_LIST, 512);
    };
    check();
    // From another thread the answers come at once, without the GUI thread serving anything.
    std::atomic<bool> finished{false};
    std::thread worker([&] {
      check();
      finished = true;
    });
    worker.join();
    QVERIFY(finished);
  }

  void aLongBurstOfCallsIsServedInOrderAndLeavesTheGuiThreadItsOwnEvents() {
    MemorySurface window;
    GuiThreadSurface surface(&window);
    constexpr int kCalls = 20000;
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(1);
    QElapsedTimer burst;
    burst.start();
    QVERIFY(RunOnWorker([&] {
      for (int i = 0; i < kCalls; ++i) surface.ListAdd(IDC_TOKEN_LIST, std::to_string(i));
    }, 60000));
    const qint64 burstMs = burst.elapsed();
    const std::vector<std::string> entries = window.Entries(IDC_TOKEN_LIST);
    QCOMPARE(entries.size(), std::size_t{kCalls});
    for (int i = 0; i < kCalls; i += 997) QCOMPARE(entries[i], std::to_string(i));
    QCOMPARE(entries.back(), std::to_string(kCalls - 1));
    // Serving calls one after the other never keeps the GUI thread from its timers for long.
    if (burstMs > 100) QVERIFY(ticks > 0);
  }

  void aCallWaitingWhenTheWindowGoesFindsItGone() {
    auto window = std::make_unique<MemorySurface>();
    window->ListAdd(IDC_TOKEN_LIST, "http://a/x.gif");
    GuiThreadSurface surface(window.get());
    std::atomic<bool> calling{false};
    std::atomic<int> count{-1};
    std::thread worker([&] {
      calling = true;
      count = surface.ListCount(IDC_TOKEN_LIST);
    });
    // Without serving events: the call is queued (or not yet made) when the window goes.
    while (!calling) std::this_thread::yield();
    QThread::msleep(50);
    surface.Detach();
    window.reset();
    QTRY_COMPARE(count.load(), 0);
    worker.join();
  }
};

QTEST_MAIN(GuiThreadSurfaceTest)
#include "gui_thread_surface_test.moc"
