// ListFindExact on the in-memory surface with 100,000 entries: a hit (in another letter case,
// as a link that differs from a queued one only in case), a miss, and for comparison the
// whole-list scan that the search would be without an index.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/text_util.h"
#include "engine/surface/memory_surface.h"

namespace {

constexpr int kEntries = 100000;

std::string EntryUrl(int i) { return "http://127.0.0.1:8080/site/p" + std::to_string(i) + ".html"; }

MemorySurface& FilledSurface() {
  static MemorySurface* surface = [] {
    auto* filled = new MemorySurface;
    for (int i = 0; i < kEntries; ++i) filled->ListAdd(IDC_PAGE_LIST, EntryUrl(i));
    return filled;
  }();
  return *surface;
}

// Entries spread over the whole list, upper-cased so that only a case-blind match finds them.
std::vector<std::string> Probes(bool present) {
  std::vector<std::string> probes;
  for (int i = 0; i < 1024; ++i) {
    int n = static_cast<int>((i * 7919L) % kEntries);
    std::string url = present ? EntryUrl(n) : EntryUrl(n) + "x";
    for (char& c : url) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    probes.push_back(url);
  }
  return probes;
}

void FindAll(benchmark::State& state, bool present) {
  MemorySurface& surface = FilledSurface();
  const std::vector<std::string> probes = Probes(present);
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(surface.ListFindExact(IDC_PAGE_LIST, probes[next]));
    next = (next + 1) % probes.size();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_MemorySurfaceFindHit(benchmark::State& state) { FindAll(state, true); }
BENCHMARK(BM_MemorySurfaceFindHit);

void BM_MemorySurfaceFindMiss(benchmark::State& state) { FindAll(state, false); }
BENCHMARK(BM_MemorySurfaceFindMiss);

bool EqualCaseBlind(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// What every search of 100,000 entries costs when each entry is compared in turn.
void BM_LinearScanMiss(benchmark::State& state) {
  std::vector<std::string> entries;
  for (int i = 0; i < kEntries; ++i) entries.push_back(EntryUrl(i));
  const std::vector<std::string> probes = Probes(false);
  std::size_t next = 0;
  for (auto _ : state) {
    int found = -1;
    for (int i = 0; i < kEntries && found < 0; ++i)
      if (EqualCaseBlind(entries[static_cast<std::size_t>(i)], probes[next])) found = i;
    benchmark::DoNotOptimize(found);
    next = (next + 1) % probes.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LinearScanMiss)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
