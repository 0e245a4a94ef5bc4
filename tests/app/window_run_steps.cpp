/*
 * The GUI thread keeps serving events while it waits for a crawl thread, so that a crawl thread
 * can in turn block on work done there without deadlock.
 */
#include "tests/app/window_run_steps.h"

#include <QEventLoop>
#include <QMetaObject>

#include <thread>

#include "app/crawler_dlg.h"
#include "tests/app/modal_steps.h"

bool WaitForRunEnd(int timeoutMs) {
  return ServeEventsUntil([] { return CCrawlerDlg::CrawlThreadsRunning() == 0; }, timeoutMs);
}

void RunOnWorker(const std::function<void()>& body) {
  QEventLoop loop;
  std::thread worker([&] {
    body();
    // Queued, the quit still ends exec() when body returns before the loop has started.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
}

// The release and acquire around the call state for ThreadSanitizer the ordering that Qt's queue
// makes inside its libraries.
void RunOnGuiThreadAndWait(QObject& context, const std::function<void()>& act) {
  std::atomic<bool> asked{false};
  std::atomic<bool> done{false};
  asked.store(true, std::memory_order_release);
  // The lambda can use the caller's locals because the caller blocks until it returns; called on
  // context's own thread, it would deadlock.
  QMetaObject::invokeMethod(
      &context,
      [&] {
        (void)asked.load(std::memory_order_acquire);
        act();
        done.store(true, std::memory_order_release);
      },
      Qt::BlockingQueuedConnection);
  (void)done.load(std::memory_order_acquire);
}

void ActAsEntriesAreTaken::EntryTaken(ControlId list, int index, const std::string&) {
  RunOnGuiThreadAndWait(gui_, [&] { act_(list, index); });
}

std::atomic<std::time_t> g_comparedRunClock{0};

// Each reading moves the clock on one second: set to 1000, it returns 1000, then 1001.
std::time_t ComparedRunClock() { return g_comparedRunClock++; }
