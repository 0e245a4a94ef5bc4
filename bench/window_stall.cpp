// A crawl run through the main window while a 1 ms timer on the GUI thread measures how late
// the window gets to its events. Runs in the current folder. Without --real-pauses the fixed
// pauses are left out; with it they are slept in full, as the window program does.
//
// Usage: window_stall [--real-pauses] URL [DEPTH] [LIMIT_SECONDS]
// Prints one line of key=value figures: the crawl's wall time, the fixed pauses it asked for
// and the wall time beyond them, the timer's ticks and its lateness (the gap between two ticks
// less the 1 ms asked for) at the median, p99 and maximum, and how many ticks came more than
// 16 ms late. Exit status 1 when the run did not end within the limit (default 600 s).

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/crawler_dlg.h"
#include "engine/crawl_settings.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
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
  const bool realPauses = argc > 1 && std::string(argv[1]) == "--real-pauses";
  if (realPauses) ++first;
  if (argc - first < 1) {
    std::fprintf(stderr, "usage: window_stall [--real-pauses] URL [DEPTH] [LIMIT_SECONDS]\n");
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
  window.show();

  std::vector<double> lateness;
  lateness.reserve(1 << 20);
  Clock::time_point started{};
  Clock::time_point ended{};
  Clock::time_point lastTick{};
  bool timedOut = false;

  // A loop of its own: quitting the application would close the window, and closing it shows
  // the About box.
  QEventLoop loop;
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  ticker.setInterval(1);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const Clock::time_point now = Clock::now();
    if (lastTick != Clock::time_point{}) lateness.push_back(Milliseconds(now - lastTick) - 1.0);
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

  std::sort(lateness.begin(), lateness.end());
  const auto over16 =
      std::count_if(lateness.begin(), lateness.end(), [](double ms) { return ms > 16; });
  const double wallSeconds = Milliseconds(ended - started) / 1000;
  const double pausedSeconds = realPauses ? static_cast<double>(pausedMs.load()) / 1000 : 0;
  std::printf(
      "wall_s=%.3f paused_s=%.3f beyond_s=%.3f ticks=%zu late_p50_ms=%.3f "
      "late_p99_ms=%.3f late_max_ms=%.3f late_over_16ms=%ld pages=%d objects=%d "
      "timed_out=%d\n",
      wallSeconds, pausedSeconds, wallSeconds - pausedSeconds, lateness.size(),
      Quantile(lateness, 0.5), Quantile(lateness, 0.99), lateness.empty() ? 0 : lateness.back(),
      static_cast<long>(over16), window.ListCount(IDC_PAGE_LIST), window.ListCount(IDC_TOKEN_LIST),
      timedOut ? 1 : 0);
  std::fflush(stdout);
  // A run still busy after the limit would reach a destroyed window; leave without tearing down.
  if (timedOut) std::_Exit(1);
  return 0;
}
