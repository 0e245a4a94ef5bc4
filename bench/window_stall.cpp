// A crawl run through the main window, without the fixed pauses, while a 1 ms timer on the GUI
// thread measures how late the window gets to its events. Runs in the current folder.
//
// Usage: window_stall URL [DEPTH] [LIMIT_SECONDS]
// Prints one line of key=value figures: the crawl's wall time, the timer's ticks and its
// lateness (the gap between two ticks less the 1 ms asked for) at the median, p99 and maximum,
// and how many ticks came more than 16 ms late. Exit status 1 when the run did not end within
// the limit (default 600 s).

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/crawler_dlg.h"
#include "engine/pacing.h"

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
  if (argc < 2) {
    std::fprintf(stderr, "usage: window_stall URL [DEPTH] [LIMIT_SECONDS]\n");
    return 2;
  }
  const std::string url = argv[1];
  const std::string depth = argc > 2 ? argv[2] : "2";
  const double limitSeconds = argc > 3 ? std::atof(argv[3]) : 600;

  SetPacingMode(PacingMode::SkipFixedPauses);
  CCrawlerDlg window;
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
  const auto over16 = std::count_if(lateness.begin(), lateness.end(), [](double ms) { return ms > 16; });
  std::printf("wall_s=%.3f ticks=%zu late_p50_ms=%.3f late_p99_ms=%.3f late_max_ms=%.3f "
              "late_over_16ms=%ld pages=%d objects=%d timed_out=%d\n",
              Milliseconds(ended - started) / 1000, lateness.size(), Quantile(lateness, 0.5),
              Quantile(lateness, 0.99), lateness.empty() ? 0 : lateness.back(),
              static_cast<long>(over16), window.ListCount(IDC_PAGE_LIST),
              window.ListCount(IDC_TOKEN_LIST), timedOut ? 1 : 0);
  std::fflush(stdout);
  // A run still busy after the limit would reach a destroyed window; leave without tearing down.
  if (timedOut) std::_Exit(1);
  return 0;
}
