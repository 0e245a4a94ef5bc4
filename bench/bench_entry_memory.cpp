// The heap taken by queued entries: 100,000 URLs of 475 bytes each queued into the page list of
// the in-memory surface the way tag analysis queues a link (ListFindExact, then ListAdd), with
// the bytes in use read from the allocator (mallinfo2) before and after. Prints the bytes per
// entry, in all and beyond the URL's own length. Not a Google Benchmark: the figure is a count,
// not a time. Usage: bench_entry_memory [ENTRIES] [URL-BYTES]
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/surface/memory_surface.h"

namespace {

std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;  // small blocks and mapped ones
}

// A URL of exactly `length` bytes (at least 40), unique for each i, as a trap page links them.
std::string TrapUrl(int i, std::size_t length) {
  char unique[32];
  std::snprintf(unique, sizeof unique, "%08x", static_cast<unsigned>(i) * 2654435761u);
  std::string url = "http://127.0.0.1:8080/";
  url += unique;
  url += std::to_string(i);
  const std::string tail = ".html";
  if (url.size() + tail.size() < length) url.append(length - url.size() - tail.size(), 'x');
  return url + tail;
}

}  // namespace

int main(int argc, char** argv) {
  const int entries = argc > 1 ? std::atoi(argv[1]) : 100000;
  const std::size_t urlBytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 475;
  if (entries <= 0 || urlBytes < 40) {
    std::fprintf(stderr, "usage: bench_entry_memory [ENTRIES > 0] [URL-BYTES >= 40]\n");
    return 2;
  }
  std::string url;
  auto* surface = new MemorySurface;
  const std::size_t before = HeapInUse();
  for (int i = 0; i < entries; ++i) {
    url = TrapUrl(i, urlBytes);
    if (surface->ListFindExact(IDC_PAGE_LIST, url) == -1) surface->ListAdd(IDC_PAGE_LIST, url);
  }
  const std::size_t after = HeapInUse();
  const int count = surface->ListCount(IDC_PAGE_LIST);
  const double perEntry = static_cast<double>(after - before) / count;
  std::printf(
      "%d entries of %zu bytes: %zu bytes of heap, %.1f bytes an entry (%.1f beyond the URL)\n",
      count, urlBytes, after - before, perEntry, perEntry - static_cast<double>(urlBytes));
  delete surface;
  return 0;
}
