#pragma once

// What a test does around a crawl run that the main window started: waits for the run's end,
// calls the window as a crawl thread does, acts on the GUI thread as the run takes its entries,
// and gives runs that are to be compared byte for byte one clock. Compiled into each program that
// uses it (tests/app/CMakeLists.txt), not inline: ThreadSanitizer reports the frames of Qt's call
// templates made for the lambda of an inline function without their file, and the suppression of
// those frames (scripts/tsan.supp) goes by the file.

#include <QObject>

#include <atomic>
#include <ctime>
#include <functional>
#include <string>
#include <utility>

#include "engine/context/crawl_observer.h"

// Serves events until every crawl thread of the process has returned; false when the time ran
// out first.
bool WaitForRunEnd(int timeoutMs = 20000);

// Runs body on a thread of its own, as a crawl thread, while the GUI thread serves events until
// body has returned.
void RunOnWorker(const std::function<void()>& body);

// Runs `act` on the GUI thread while the calling thread waits for it, as a blocking queued call.
void RunOnGuiThreadAndWait(QObject& context, const std::function<void()>& act);

// What a user does between two entries of a run: act(list, index) runs on the GUI thread as the
// run takes each entry, before the run goes on with it.
class ActAsEntriesAreTaken : public CrawlObserver {
 public:
  ActAsEntriesAreTaken(QObject& gui, std::function<void(ControlId, int)> act)
      : gui_(gui), act_(std::move(act)) {}

  void EntryTaken(ControlId list, int index, const std::string&) override;

 private:
  QObject& gui_;
  std::function<void(ControlId, int)> act_;
};

// The clock of a run compared with another: each starts it at the same second, so that the
// runs' logs and the names made from the clock can be compared byte for byte.
extern std::atomic<std::time_t> g_comparedRunClock;
std::time_t ComparedRunClock();
