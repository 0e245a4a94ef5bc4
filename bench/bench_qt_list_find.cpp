// The window's side of the control surface, run with QT_QPA_PLATFORM=offscreen:
// - ListFindExact on 100,000 entries: on the list model alone, on the shown main window, and
//   from another thread through the window's crawl surface, as the crawl thread calls it (the
//   surface answers it there, under the list's lock);
// - a call the crawl surface hands off to the GUI thread and waits for (IsControlEnabled);
// - the cost per link of AnalyzeTag queueing k distinct links into the shown window's page
//   list that already holds k entries, for k = 1,000, 10,000 and 100,000.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QMetaObject>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/crawler_dlg.h"
#include "app/entry_list_model.h"
#include "app/gui_thread_surface.h"
#include "engine/links/tag_analysis.h"
#include "log/activity_log.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kEntries = 100000;

std::string EntryUrl(int i) { return "http://127.0.0.1:8080/site/p" + std::to_string(i) + ".html"; }

std::string Upper(std::string text) {
  for (char& c : text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  return text;
}

// Entries spread over the whole list, in capitals, or texts that no entry equals.
std::vector<std::string> Probes(bool present) {
  std::vector<std::string> probes;
  for (int i = 0; i < 1024; ++i) {
    int n = static_cast<int>((i * 7919L) % kEntries);
    probes.push_back(Upper(present ? EntryUrl(n) : EntryUrl(n) + "x"));
  }
  return probes;
}

// The main window with 100,000 page entries, shown, in a folder of its own (it writes its
// list files and log there).
struct FilledWindow {
  ScopedTempDir directory;
  CCrawlerDlg window;
  FilledWindow() {
    for (int i = 0; i < kEntries; ++i) window.ListAdd(IDC_PAGE_LIST, EntryUrl(i));
    window.show();
    QApplication::processEvents();
  }
};

// Made by main() once the application exists, and gone before it.
FilledWindow* g_filledWindow = nullptr;

FilledWindow& Window() { return *g_filledWindow; }

void BM_ListModelFindHit(benchmark::State& state) {
  EntryListModel model(false);
  for (int i = 0; i < kEntries; ++i) model.Add(EntryUrl(i));
  const std::vector<std::string> probes = Probes(true);
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(model.FindExact(probes[next]));
    next = (next + 1) % probes.size();
  }
}
BENCHMARK(BM_ListModelFindHit);

void BM_WindowFindExact(benchmark::State& state) {
  CCrawlerDlg& window = Window().window;
  const std::vector<std::string> probes = Probes(state.range(0) != 0);
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(window.ListFindExact(IDC_PAGE_LIST, probes[next]));
    next = (next + 1) % probes.size();
  }
}
BENCHMARK(BM_WindowFindExact)->ArgName("hit")->Arg(1)->Arg(0);

// Batches of 1,000 calls from a worker thread per iteration, while the GUI thread serves its
// event loop.
template <typename Call>
void FromAWorker(benchmark::State& state, Call call) {
  constexpr int kBatch = 1000;
  for (auto _ : state) {
    QEventLoop loop;
    std::thread worker([&] {
      for (std::size_t i = 0; i < static_cast<std::size_t>(kBatch); ++i) call(i);
      QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
  }
  state.counters["per_call"] = benchmark::Counter(
      kBatch, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One search from the crawl thread's side: answered there, under the list's lock.
void BM_CrawlSurfaceFindExact(benchmark::State& state) {
  GuiThreadSurface& surface = Window().window.CrawlSurface();
  const std::vector<std::string> probes = Probes(true);
  FromAWorker(state, [&](std::size_t i) {
    benchmark::DoNotOptimize(surface.ListFindExact(IDC_PAGE_LIST, probes[i % probes.size()]));
  });
}
BENCHMARK(BM_CrawlSurfaceFindExact)->Unit(benchmark::kMillisecond)->UseRealTime();

// A call from the crawl thread's side that is handed to the GUI thread, which serves it from its
// event loop, and waited for.
void BM_HandOffIsControlEnabled(benchmark::State& state) {
  GuiThreadSurface& surface = Window().window.CrawlSurface();
  FromAWorker(state,
              [&](std::size_t) { benchmark::DoNotOptimize(surface.IsControlEnabled(IDC_START)); });
}
BENCHMARK(BM_HandOffIsControlEnabled)->Unit(benchmark::kMillisecond)->UseRealTime();

// AnalyzeTag on the GUI thread, straight into the shown window: the list views take every
// append as the crawl's would reach them.
void BM_WindowQueuePageLinks(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  ScopedTempDir directory;
  std::vector<std::string> tags;
  for (int i = 0; i < k; ++i) tags.push_back("a href=\"p" + std::to_string(i) + ".html\"");
  for (auto _ : state) {
    state.PauseTiming();
    auto window = std::make_unique<CCrawlerDlg>();
    window->ListAdd(IDC_PAGE_LIST, "http://127.0.0.1:8080/");
    for (int i = 0; i < k; ++i)
      window->ListAdd(IDC_PAGE_LIST, "http://127.0.0.1:8080/old/e" + std::to_string(i) + ".html");
    window->show();
    QApplication::processEvents();
    std::filesystem::remove(kLogFileName);
    state.ResumeTiming();
    for (const std::string& tag : tags)
      AnalyzeTag(*window, tag, "127.0.0.1", "127.0.0.1\\index.html", 1, 8080);
    QApplication::processEvents();  // the repaints the appends asked for
    state.PauseTiming();
    window.reset();
    state.ResumeTiming();
  }
  state.counters["per_link"] = benchmark::Counter(
      k, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WindowQueuePageLinks)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  FilledWindow filled;
  g_filledWindow = &filled;
  benchmark::RunSpecifiedBenchmarks();
  g_filledWindow = nullptr;
  benchmark::Shutdown();
  return 0;
}
