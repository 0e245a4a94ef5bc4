// Throughput of the offline copy's reading of pages: the HTML tokenizer alone, the links of a
// page, the conversion of a page's links and the CSS scanner, each over a body of about 1 MB held
// in memory, as the engine holds a stored file when it reads or converts it.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <map>
#include <string>

#include "browse/css_links.h"
#include "browse/html_links.h"
#include "browse/html_tokenizer.h"
#include "browse/link_conversion.h"
#include "browse/offline_names.h"
#include "browse/web_url.h"

namespace {

// The loops below test the size before each addition, so every body ends at this size or slightly
// past it.
constexpr std::size_t kBodyBytes = 1024 * 1024;

// A page written as pages are written now: a head of stylesheets, icons, a <style> block and
// scripts, then articles with prose, links, pictures with srcset, inline styles and comments.
std::string TypicalPage() {
  std::string page =
      "<!doctype html><html lang=en><head><meta charset=utf-8>"
      "<meta name=viewport content=\"width=device-width, initial-scale=1\"><title>Bench</title>"
      "<link rel=stylesheet href=\"/css/main.css?v=2026.1\"><link rel=icon href=/favicon.svg>"
      "<style>:root{--c:#333}.hero{background:image-set(url(/img/hero.avif) type('image/avif'),"
      "url('/img/hero.jpg') 1x)}@font-face{font-family:I;src:url(/f/i.woff2) "
      "format('woff2')}</style>"
      "<script type=module src=/js/app.js></script><script>window.dataLayer=[];"
      "function g(){dataLayer.push(arguments)}</script></head><body>\n";
  // The counter goes into every address of an article, which keeps the links distinct: article 7
  // links /posts/7/, /tags/t7 and /img/7.jpg. An article begun below the limit is finished whole
  // before the closing tags follow.
  for (int i = 0; page.size() < kBodyBytes; ++i) {
    const std::string n = std::to_string(i);
    page += "<article class=\"post\" id=\"p" + n + "\"><h2><a href=\"/posts/" + n +
            "/\">Post number " + n +
            "</a></h2>\n<p>Lorem ipsum dolor sit amet, consectetur "
            "adipiscing elit, sed do eiusmod tempor incididunt ut labore et dolore magna aliqua. "
            "Ut enim ad minim veniam, quis nostrud <a href='/tags/t" +
            n +
            "?page=2&amp;sort=new'>"
            "exercitation</a> ullamco laboris nisi ut aliquip ex ea commodo consequat.</p>\n"
            "<picture><source type=image/webp srcset=\"/img/" +
            n + "-480.webp 480w, /img/" + n +
            "-960.webp 960w\" sizes=\"(max-width: 600px) 100vw, 50vw\"><img src=/img/" + n +
            ".jpg alt=\"Picture " + n +
            "\" loading=lazy width=960 height=540></picture>\n"
            "<div class=card style=\"background-image:url(/img/card" +
            n +
            ".png)\">Card</div>"
            "<!-- comment " +
            n + " --></article>\n";
  }
  page += "</body></html>\n";
  return page;
}

// Almost nothing but tags with attributes: the worst case for the work per tag.
std::string DenseTags() {
  std::string page;
  // One round is 62 bytes with three tags and no text between them, so 16,913 rounds give
  // 1,048,606 bytes and 50,739 tags.
  while (page.size() < kBodyBytes)
    page += "<a href=\"x.html\" class=a title='t'><img src=y.gif alt=\"\"><br/>";
  return page;
}

std::string TypicalStylesheet() {
  std::string css;
  for (int i = 0; css.size() < kBodyBytes; ++i) {
    const std::string n = std::to_string(i);
    css += ".c" + n +
           "{color:#123456;margin:0 auto;padding:1rem 2rem;font:16px/1.5 Inter,sans-serif;"
           "background:url(\"/img/bg" +
           n +
           ".png\") no-repeat center/cover}\n"
           "/* a comment about .c" +
           n + " */\n@media (min-width:600px){.c" + n +
           ":hover{background-image:image-set('/img/h" + n + ".avif' 1x,url(/img/h" + n +
           "@2x.avif) 2x)}}\n";
  }
  return css;
}

const std::string& Page() {
  // Built once, on the first call, so the tokenizing, extraction and conversion benchmarks measure
  // the same bytes.
  static const std::string page = TypicalPage();
  return page;
}

void Tokenize(benchmark::State& state, const std::string& page) {
  std::size_t tokens = 0;
  for (auto _ : state) {
    HtmlTokenizer tokenizer(page);
    tokens = 0;
    while (const HtmlToken* token = tokenizer.Next()) {
      benchmark::DoNotOptimize(token);
      ++tokens;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page.size()));
  state.counters["tokens"] = static_cast<double>(tokens);
}

void BM_TokenizeTypicalPage(benchmark::State& state) { Tokenize(state, Page()); }
BENCHMARK(BM_TokenizeTypicalPage)->Unit(benchmark::kMillisecond);

void BM_TokenizeDenseTags(benchmark::State& state) {
  // The library may call this function several times while it settles the iteration count; being
  // static, the page is built only once, ahead of the timed loop.
  static const std::string page = DenseTags();
  Tokenize(state, page);
}
BENCHMARK(BM_TokenizeDenseTags)->Unit(benchmark::kMillisecond);

void BM_ExtractPageLinks(benchmark::State& state) {
  const WebUrl url = *ParseHttpUrl("https://www.site.test/blog/index.html");
  std::size_t links = 0;
  for (auto _ : state) {
    const PageLinks page = ExtractPageLinks(Page(), url);
    links = page.links.size();
    benchmark::DoNotOptimize(page);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Page().size()));
  state.counters["links"] = static_cast<double>(links);
}
BENCHMARK(BM_ExtractPageLinks)->Unit(benchmark::kMillisecond);

// Every other link's target is stored, as in a copy that holds the site but not what is off it.
void BM_ConvertLinks(benchmark::State& state) {
  const WebUrl url = *ParseHttpUrl("https://www.site.test/blog/index.html");
  std::map<std::string, std::string, std::less<>> stored;
  bool take = false;
  for (const PageLink& link : ExtractPageLinks(Page(), url).links) {
    if ((take = !take))
      stored[link.url.HrefWithoutFragment()] = OfflineLocalPath(link.url, StoredKind::Other);
  }
  const StoredPathLookup lookup = [&](std::string_view target) -> std::optional<std::string> {
    const auto found = stored.find(target);
    if (found == stored.end()) return std::nullopt;
    return found->second;
  };
  const std::string localPath = OfflineLocalPath(url, StoredKind::Page);
  std::size_t changed = 0;
  for (auto _ : state) {
    const LinkConversion converted = ConvertLinks(Page(), StoredKind::Page, url, localPath, lookup);
    changed = converted.linksChanged;
    benchmark::DoNotOptimize(converted);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Page().size()));
  state.counters["changed"] = static_cast<double>(changed);
}
BENCHMARK(BM_ConvertLinks)->Unit(benchmark::kMillisecond);

void BM_ScanCssLinks(benchmark::State& state) {
  static const std::string css = TypicalStylesheet();
  std::size_t links = 0;
  for (auto _ : state) {
    const std::vector<CssLink> found = ScanCssLinks(css);
    links = found.size();
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(css.size()));
  state.counters["links"] = static_cast<double>(links);
}
BENCHMARK(BM_ScanCssLinks)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which must stand outside the unnamed namespace and runs the benchmarks registered
// above, or those that --benchmark_filter selects.
BENCHMARK_MAIN();
