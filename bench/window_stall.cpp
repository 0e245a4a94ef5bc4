// A crawl run through the main window while a 1 ms timer on the GUI thread measures how late
// the window gets to its events. Runs in the current folder. Without --real-pauses the fixed
// pauses are left out; with it they are slept in full, as the window program does. With
// --five-at-once the window's menu item "Fetch Without Pauses, Five At Once" is ticked before
// Start, so the run fetches five at once and leaves the pauses out (not with --real-pauses).
//
// Usage: window_stall [--real-pauses | --five-at-once] URL [DEPTH] [LIMIT_SECONDS]
// Prints one line of key=value figures: the crawl's wall time, the fixed pauses it asked for
// and the wall time beyond them, the CPU time of the process (user, system and their sum, from
// its start to the crawl's end) and of the GUI thread alone, the peak memory, the timer's ticks
// and its lateness (the gap between two ticks less the 1 ms asked for) at the median, p99 and
// maximum, when the latest tick came (seconds after Start), and how many ticks came more than
// 16 ms late. Exit status 1 when the run did not end within the limit (default 600 s).

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/crawler_dlg.h"
#include "engine/context/crawl_settings.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

double Seconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// The value below which the given share of the sorted values lies.
double Quantile(const std::vector<double>& sorted, double share) {
  if (sorted.empty()) return 0;
  std::size_t at = static_cast<std::size_t>(share * static_cast<double>(sorted.size() - 1));
  return sorted[at];
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  int first = 1;
  bool realPauses = false;
  bool fiveAtOnce = false;
  for (; first < argc; ++first) {
    const std::string option = argv[first];
    if (option == "--real-pauses") {
      realPauses = true;
    } else if (option == "--five-at-once") {
      fiveAtOnce = true;
    } else {
      break;
    }
  }
  // The menu item leaves the pauses out: with it ticked, none would be slept.
  if (argc - first < 1 || (realPauses && fiveAtOnce)) {
    std::fprintf(stderr,
                 "usage: window_stall [--real-pauses | --five-at-once] URL [DEPTH] "
                 "[LIMIT_SECONDS]\n");
    return 2;
  }
  const std::string url = argv[first];
  const std::string depth = argc > first + 1 ? argv[first + 1] : "2";
  const double limitSeconds = argc > first + 2 ? std::atof(argv[first + 2]) : 600;

  std::atomic<long long> pausedMs{0};
  CrawlSettings settings;
  settings.pacing.mode = realPauses ? PacingMode::Real : PacingMode::SkipFixedPauses;
  settings.pacing.pauseObserver = [&pausedMs](int milliseconds) { pausedMs += milliseconds; };
  CCrawlerDlg window;
  window.SetCrawlSettings(settings);
  window.ListAdd(IDC_PAGE_LIST, url);
  window.SetControlText(IDC_DEPTH, depth);
  if (fiveAtOnce) window.fiveAtOnceItem()->trigger();
  window.show();

  std::vector<double> lateness;
  lateness.reserve(1 << 20);
  Clock::time_point started{};
  Clock::time_point ended{};
  Clock::time_point lastTick{};
  double worstLateMs = 0;
  Clock::time_point worstTick{};
  bool timedOut = false;

  // A loop of its own: quitting the application would close the window, and closing it shows
  // the About box.
  QEventLoop loop;
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  ticker.setInterval(1);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const Clock::time_point now = Clock::now();
    if (lastTick != Clock::time_point{}) {
      lateness.push_back(Milliseconds(now - lastTick) - 1.0);
      if (lateness.back() > worstLateMs) {
        worstLateMs = lateness.back();
        worstTick = now;
      }
    }
    lastTick = now;
    if (CCrawlerDlg::CrawlThreadsRunning() == 0) {
      ended = now;
      loop.quit();
    } else if (Milliseconds(now - started) > limitSeconds * 1000) {
      timedOut = true;
      ended = now;
      loop.quit();
    }
  });

  QTimer::singleShot(100, [&] {  // once the window has been shown and painted
    started = Clock::now();
    window.OnStart();
    lastTick = Clock::now();
    ticker.start();
  });
  loop.exec();
  ticker.stop();
  // Read as the crawl ends: the crawl thread has left its work, teardown is not counted.
  rusage process{};
  rusage guiThread{};
  getrusage(RUSAGE_SELF, &process);
  getrusage(RUSAGE_THREAD, &guiThread);
  const double userSeconds = Seconds(process.ru_utime);
  const double systemSeconds = Seconds(process.ru_stime);

  std::sort(lateness.begin(), lateness.end());
  const auto over16 =
      std::count_if(lateness.begin(), lateness.end(), [](double ms) { return ms > 16; });
  const double wallSeconds = Milliseconds(ended - started) / 1000;
  const double pausedSeconds = realPauses ? static_cast<double>(pausedMs.load()) / 1000 : 0;
  std::printf(
      "wall_s=%.3f paused_s=%.3f beyond_s=%.3f cpu_s=%.3f user_s=%.3f sys_s=%.3f "
      "gui_cpu_s=%.3f peak_kb=%ld five_at_once=%d ticks=%zu late_p50_ms=%.3f "
      "late_p99_ms=%.3f late_max_ms=%.3f late_max_at_s=%.3f late_over_16ms=%ld pages=%d "
      "objects=%d timed_out=%d\n",
      wallSeconds, pausedSeconds, wallSeconds - pausedSeconds, userSeconds + systemSeconds,
      userSeconds, systemSeconds, Seconds(guiThread.ru_utime) + Seconds(guiThread.ru_stime),
      process.ru_maxrss, fiveAtOnce ? 1 : 0, lateness.size(), Quantile(lateness, 0.5),
      Quantile(lateness, 0.99), lateness.empty() ? 0 : lateness.back(),
      worstTick == Clock::time_point{} ? 0 : Milliseconds(worstTick - started) / 1000,
      static_cast<long>(over16), window.ListCount(IDC_PAGE_LIST), window.ListCount(IDC_TOKEN_LIST),
      timedOut ? 1 : 0);
  std::fflush(stdout);
  // A run still busy after the limit would reach a destroyed window; leave without tearing down.
  if (timedOut) std::_Exit(1);
  return 0;
}
