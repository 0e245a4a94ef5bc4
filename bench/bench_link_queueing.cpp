// Cost per link of AnalyzeTag queueing k distinct links into a queue that already holds k
// entries, for k = 1,000, 10,000 and 100,000, on the in-memory surface. Each link is a whole
// queueing step as a crawl makes it: the search of the queue, the append, the label and count
// texts, the log line, and the search for the link's directory. If the cost per link grows
// with k, some step looks at the whole list.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/links/tag_analysis.h"
#include "engine/surface/memory_surface.h"
#include "log/activity_log.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string kHost = "127.0.0.1";
const std::string kBasePath = "127.0.0.1\\index.html";
constexpr std::uint16_t kPort = 8080;
constexpr unsigned kLevel = 1;

std::unique_ptr<MemorySurface> SurfaceHolding(ControlId list, int entries) {
  auto surface = std::make_unique<MemorySurface>();
  for (int i = 0; DefaultExtensions[i][0] != '\0'; ++i)
    surface->ListAdd(IDC_EXT_LIST, DefaultExtensions[i]);
  surface->ListAdd(IDC_PAGE_LIST, "http://127.0.0.1:8080/");
  for (int i = 0; i < entries; ++i)
    surface->ListAdd(list, "http://127.0.0.1:8080/old/e" + std::to_string(i) + ".html");
  return surface;
}

// k tags, each with one distinct double-quoted value of the given attribute.
std::vector<std::string> Tags(int k, const std::string& prefix, const std::string& suffix) {
  std::vector<std::string> tags;
  tags.reserve(static_cast<std::size_t>(k));
  for (int i = 0; i < k; ++i) tags.push_back(prefix + std::to_string(i) + suffix);
  return tags;
}

void Queue(benchmark::State& state, ControlId list, const std::string& prefix,
           const std::string& suffix) {
  const int k = static_cast<int>(state.range(0));
  ScopedTempDir directory;  // the log lines go to its qr.log
  const std::vector<std::string> tags = Tags(k, prefix, suffix);
  int queued = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<MemorySurface> surface = SurfaceHolding(list, k);
    const int before = surface->ListCount(list);
    std::filesystem::remove(kLogFileName);
    state.ResumeTiming();
    for (const std::string& tag : tags) AnalyzeTag(*surface, tag, kHost, kBasePath, kLevel, kPort);
    state.PauseTiming();
    queued = surface->ListCount(list) - before;
    surface.reset();
    state.ResumeTiming();
  }
  state.counters["queued"] = queued;
  state.counters["per_link"] = benchmark::Counter(
      k, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_QueuePageLinks(benchmark::State& state) {
  Queue(state, IDC_PAGE_LIST, "a href=\"p", ".html\"");
}
BENCHMARK(BM_QueuePageLinks)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_QueueObjectLinks(benchmark::State& state) {
  Queue(state, IDC_TOKEN_LIST, "img src=\"i", ".gif\"");
}
BENCHMARK(BM_QueueObjectLinks)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
