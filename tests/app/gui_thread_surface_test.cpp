// The hand-off of the crawl thread's operations to the GUI thread, and their end when the window
// goes away.
#include <QEventLoop>
#include <QMessageBox>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/gui_thread_surface.h"
#include "engine/surface/memory_surface.h"
#include "tests/app/modal_steps.h"
#include "tests/app/window_run_steps.h"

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

using Answers = std::vector<std::pair<std::string, long long>>;

// Every operation once, on a page list that holds one entry, with what each answered.
Answers AskEveryOperation(ControlSurface& surface) {
  std::string text = "untouched";
  Answers answers = {
      {"ListAdd", surface.ListAdd(IDC_PAGE_LIST, "http://b/")},
      {"ListFindExact", surface.ListFindExact(IDC_PAGE_LIST, "http://a/")},
      {"ListCount", surface.ListCount(IDC_PAGE_LIST)},
      {"ListTextLength", surface.ListTextLength(IDC_PAGE_LIST, 0)},
      {"ListGetText", surface.ListGetText(IDC_PAGE_LIST, 0, text)},
      {"ListSetSelection", surface.ListSetSelection(IDC_PAGE_LIST, 0)},
      {"ListGetSelection", surface.ListGetSelection(IDC_PAGE_LIST)},
      {"ListDelete", surface.ListDelete(IDC_PAGE_LIST, 0)},
      {"IsControlTicked", surface.IsControlTicked(IDC_KEEP_IMAGES)},
      {"GetControlUnsigned", surface.GetControlUnsigned(IDC_DEPTH)},
      {"IsControlEnabled", surface.IsControlEnabled(IDC_START)},
  };
  answers.emplace_back("text untouched", text == "untouched");
  surface.ListReset(IDC_EXT_LIST);
  surface.SetControlText(IDC_STATUS, "Idle");
  surface.EnableControl(IDC_STOP, true);
  surface.ListSetHorizontalExtent(IDC_PAGE_LIST, 512);
  return answers;
}

const Answers kNoEffect = {
    {"ListAdd", -1},           {"ListFindExact", -1},   {"ListCount", 0},
    {"ListTextLength", -1},    {"ListGetText", -1},     {"ListSetSelection", -1},
    {"ListGetSelection", -1},  {"ListDelete", -1},      {"IsControlTicked", 0},
    {"GetControlUnsigned", 0}, {"IsControlEnabled", 0}, {"text untouched", 1},
};

// The operations whose answer was not the no-effect one, with what they answered.
QString NotNoEffect(const Answers& answers) {
  QString wrong;
  if (answers.size() != kNoEffect.size()) return "a different set of answers";
  for (std::size_t i = 0; i < answers.size(); ++i)
    if (answers[i] != kNoEffect[i])
      wrong += QString(" %1=%2").arg(answers[i].first.c_str()).arg(answers[i].second);
  return wrong;
}

// What AskEveryOperation left behind on the window.
bool WindowUntouched(MemorySurface& window) {
  return window.Entries(IDC_PAGE_LIST) == std::vector<std::string>{"http://a/"} &&
         window.Entries(IDC_EXT_LIST) == std::vector<std::string>{".gif"} &&
         window.ControlText(IDC_STATUS) == "Stopped" && !window.IsControlEnabled(IDC_STOP) &&
         window.HorizontalExtent(IDC_PAGE_LIST) == 0 &&
         window.ListGetSelection(IDC_PAGE_LIST) == -1;
}

void FillWindow(MemorySurface& window) {
  window.ListAdd(IDC_PAGE_LIST, "http://a/");
  window.ListAdd(IDC_EXT_LIST, ".gif");
}

// At the first call delivered to the application object, while its caller waits: destroys the
// window just before the call runs, or drops the call unrun.
class FirstCallInterceptor : public QObject {
 public:
  FirstCallInterceptor(bool dropTheCall, GuiThreadSurface& surface,
                       std::unique_ptr<MemorySurface>& window)
      : dropTheCall_(dropTheCall), surface_(surface), window_(window) {
    qApp->installEventFilter(this);
  }

  bool intercepted = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (intercepted || watched != qApp || event->type() != QEvent::MetaCall) return false;
    intercepted = true;
    if (dropTheCall_) return true;
    surface_.Detach();
    window_.reset();
    return false;
  }

 private:
  bool dropTheCall_;
  GuiThreadSurface& surface_;
  std::unique_ptr<MemorySurface>& window_;
};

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
    RunOnWorker([&] {
      surface.ListAdd(IDC_PAGE_LIST, "http://a/");
      added = surface.ListAdd(IDC_PAGE_LIST, "http://b/");
      length = surface.ListGetText(IDC_PAGE_LIST, 1, text);
      depth = surface.GetControlUnsigned(IDC_DEPTH);
    });
    QCOMPARE(added, 1);
    QCOMPARE(text, std::string("http://b/"));
    QCOMPARE(length, 9);
    QCOMPARE(depth, 3u);
    QCOMPARE(window.callsOffGuiThread.load(), 0);
  }

  // Without an event loop: a blocking call to the GUI thread from the GUI thread would never
  // return.
  void callsOnTheGuiThreadRunDirectly() {
    ThreadNotingSurface window;
    GuiThreadSurface surface(&window);
    QCOMPARE(surface.ListAdd(IDC_TOKEN_LIST, "http://a/x.gif"), 0);
    surface.SetControlText(IDC_STATUS, "Idle");
    QCOMPARE(window.ControlText(IDC_STATUS), std::string("Idle"));
  }

  // Only the box's own event loop runs while the worker works; the worker closes the box once
  // it is done.
  void handOffsAreServedWhileAMessageBoxIsOpen() {
    MemorySurface window;
    GuiThreadSurface surface(&window);
    std::atomic<bool> finished{false};
    std::thread worker;
    ModalSteps steps;
    steps.Then([&](QWidget* widget) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (!box) return false;
      worker = std::thread([&, box] {
        for (int i = 0; i < 200; ++i)
          surface.ListAdd(IDC_TOKEN_LIST, "http://h/" + std::to_string(i));
        finished = true;
        QMetaObject::invokeMethod(box, &QDialog::accept, Qt::QueuedConnection);
      });
      return true;
    });
    UnexpectedModalGuard guard;  // closes the box should the worker never get to
    QMessageBox::information(nullptr, "Caption", "Text");
    const bool finishedWhileOpen = finished;
    ServeEventsUntil([&] { return finished.load(); });  // should the worker still wait
    worker.join();
    QVERIFY(finishedWhileOpen);
    QVERIFY(guard.closed.isEmpty());
    QCOMPARE(window.Entries(IDC_TOKEN_LIST).size(), 200u);
  }

  void afterDetachEveryOperationHasNoEffect() {
    MemorySurface window;
    FillWindow(window);
    GuiThreadSurface surface(&window);
    surface.Detach();
    const QString onGuiThread = NotNoEffect(AskEveryOperation(surface));
    QVERIFY2(onGuiThread.isEmpty(), qPrintable(onGuiThread));
    QVERIFY(WindowUntouched(window));

    // From another thread the answers come at once, without the GUI thread serving anything.
    std::future<Answers> answers =
        std::async(std::launch::async, [&surface] { return AskEveryOperation(surface); });
    if (answers.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      RunOnWorker([&answers] { answers.wait(); });
      QFAIL("the calls waited for the GUI thread");
    }
    const QString offGuiThread = NotNoEffect(answers.get());
    QVERIFY2(offGuiThread.isEmpty(), qPrintable(offGuiThread));
    QVERIFY(WindowUntouched(window));
  }

  // The worker goes on calling until the GUI thread's own 1 ms timer has fired a few times;
  // a hand-off that kept the GUI thread serving calls would starve the timer.
  void aLongBurstOfCallsIsServedInOrderAndLeavesTheGuiThreadItsOwnEvents() {
    MemorySurface window;
    GuiThreadSurface surface(&window);
    constexpr int kAtLeast = 2000;
    constexpr int kAtMost = 200000;
    std::atomic<int> ticks{0};
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(1);
    int calls = 0;
    RunOnWorker([&] {
      while ((calls < kAtLeast || ticks < 3) && calls < kAtMost) {
        surface.ListAdd(IDC_TOKEN_LIST, std::to_string(calls));
        ++calls;
      }
    });
    QVERIFY2(ticks >= 3, qPrintable(QString("%1 calls, %2 ticks").arg(calls).arg(ticks.load())));
    const std::vector<std::string> entries = window.Entries(IDC_TOKEN_LIST);
    QCOMPARE(entries.size(), std::size_t(calls));
    for (int i = 0; i < calls; ++i)
      QCOMPARE(entries[static_cast<std::size_t>(i)], std::to_string(i));
  }

  void aCallPostedBeforeTheWindowGoesAnswersNoEffect_data() {
    QTest::addColumn<bool>("dropTheCall");
    QTest::newRow("the window is destroyed before the call runs") << false;
    QTest::newRow("the call is dropped unrun") << true;
  }

  void aCallPostedBeforeTheWindowGoesAnswersNoEffect() {
    QFETCH(bool, dropTheCall);
    auto window = std::make_unique<MemorySurface>();
    window->ListAdd(IDC_TOKEN_LIST, "http://a/x.gif");
    GuiThreadSurface surface(window.get());
    FirstCallInterceptor interceptor(dropTheCall, surface, window);
    int count = -1;
    RunOnWorker([&] { count = surface.ListCount(IDC_TOKEN_LIST); });
    QVERIFY(interceptor.intercepted);
    QCOMPARE(count, 0);
  }

  void aPostedCallRunsLaterOnTheGuiThreadWhileTheWindowIsThere_data() {
    QTest::addColumn<bool>("detached");
    QTest::newRow("the window is there") << false;
    QTest::newRow("the window goes first") << true;
  }

  // The worker is joined while the GUI thread serves nothing: a post that waited would never
  // return. The surface is held by the posted call alone.
  void aPostedCallRunsLaterOnTheGuiThreadWhileTheWindowIsThere() {
    QFETCH(bool, detached);
    MemorySurface window;
    auto surface = std::make_shared<GuiThreadSurface>(&window);
    std::weak_ptr<GuiThreadSurface> held = surface;
    int runs = 0;
    bool onGuiThread = false;
    std::thread worker([&runs, &onGuiThread, posted = std::move(surface)]() mutable {
      GuiThreadSurface::Post(std::move(posted), [&](ControlSurface& target) {
        ++runs;
        onGuiThread = QThread::currentThread() == qApp->thread();
        target.SetControlText(IDC_STATUS, "Told");
      });
    });
    worker.join();
    QCOMPARE(runs, 0);
    if (detached) held.lock()->Detach();
    DeliverPendingEvents();
    QCOMPARE(runs, detached ? 0 : 1);
    QCOMPARE(onGuiThread, !detached);
    QCOMPARE(window.ControlText(IDC_STATUS), std::string(detached ? "Stopped" : "Told"));
    QVERIFY(held.expired());
  }
};

QTEST_MAIN(GuiThreadSurfaceTest)
#include "gui_thread_surface_test.moc"
