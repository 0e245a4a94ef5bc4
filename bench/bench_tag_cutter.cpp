// Throughput of the tag cutter over a 10 MB HTML body, fed in receives of 1,000 bytes as a
// retrieval feeds it, each chunk followed by a terminator.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/links/tag_cutter.h"

namespace {

constexpr std::size_t kBodyBytes = 10 * 1024 * 1024;
constexpr std::size_t kChunkBytes = 1000;

// Ordinary markup: paragraphs of prose with a link, an image and some inline tags in each.
std::string TypicalPage() {
  std::string body = "<html><head><title>Bench</title></head><body>\n";
  for (int i = 0; body.size() < kBodyBytes; ++i) {
    body +=
        "<p class=\"text\">Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do "
        "eiusmod tempor incididunt ut labore et dolore magna aliqua. <a href=\"page";
    body += std::to_string(i);
    body += ".html\">Next page</a> and <img src=\"pic";
    body += std::to_string(i);
    body += ".gif\" alt=\"a picture\"> with <b>bold</b> and <i>italic</i> words.</p>\n";
  }
  body.resize(kBodyBytes);
  return body;
}

// Almost nothing but tags: the worst case for the per-tag work.
std::string DenseTags() {
  std::string body;
  while (body.size() < kBodyBytes) body += "<a href=\"x.html\"><img src=\"y.gif\"><br>";
  body.resize(kBodyBytes);
  return body;
}

// Long text without any markup, as in a large preformatted document.
std::string PlainText() {
  std::string body;
  while (body.size() < kBodyBytes)
    body += "plain words without any markup at all, line after line after line\n";
  body.resize(kBodyBytes);
  return body;
}

void CutBody(benchmark::State& state, const std::string& body) {
  char chunk[kChunkBytes + 1];
  std::size_t tags = 0;
  std::size_t tagBytes = 0;
  for (auto _ : state) {
    TagCutter cutter;
    tags = 0;
    tagBytes = 0;
    for (std::size_t at = 0; at < body.size(); at += kChunkBytes) {
      std::size_t size = std::min(kChunkBytes, body.size() - at);
      std::memcpy(chunk, body.data() + at, size);
      chunk[size] = '\0';
      cutter.Feed(chunk, size, [&](const std::string& tag) {
        ++tags;
        tagBytes += tag.size();
      });
    }
    benchmark::DoNotOptimize(tagBytes);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
  state.counters["tags"] = static_cast<double>(tags);
}

void BM_TagCutterTypicalPage(benchmark::State& state) {
  static const std::string body = TypicalPage();
  CutBody(state, body);
}
BENCHMARK(BM_TagCutterTypicalPage)->Unit(benchmark::kMillisecond);

void BM_TagCutterDenseTags(benchmark::State& state) {
  static const std::string body = DenseTags();
  CutBody(state, body);
}
BENCHMARK(BM_TagCutterDenseTags)->Unit(benchmark::kMillisecond);

void BM_TagCutterPlainText(benchmark::State& state) {
  static const std::string body = PlainText();
  CutBody(state, body);
}
BENCHMARK(BM_TagCutterPlainText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
