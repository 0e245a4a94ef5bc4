// The offline copy end to end: runs of the crawl with "Make An Offline Copy" ticked against the
// loopback test server, the hand-made site of tests/offline_site among them, and the files they
// leave.

#include "engine/offline/offline_copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/text_util.h"
#include "browse/encoding.h"
#include "browse/html_links.h"
#include "browse/offline_names.h"
#include "browse/web_url.h"
#include "engine/context/stop_flag.h"
#include "engine/placement/fs_mapping.h"
#include "engine/run/crawl_run.h"
#include "tests/support/engine_scope.h"
#include "tests/support/log_lines.h"
#include "tests/support/recording_surface.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
    text.replace(at, from.size(), to), at += to.size();
  return text;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string ContentTypeOf(const fs::path& file) {
  static const std::map<std::string, std::string> kTypes = {
      {".html", "text/html"},     {".css", "text/css"},
      {".js", "text/javascript"}, {".xhtml", "application/xhtml+xml"},
      {".png", "image/png"},      {".svg", "image/svg+xml"},
      {".webp", "image/webp"},    {".avif", "image/avif"},
      {".woff2", "font/woff2"},   {".woff", "font/woff"},
      {".webm", "video/webm"},    {".txt", "text/plain"},
  };
  const auto type = kTypes.find(file.extension().string());
  return type == kTypes.end() ? "application/octet-stream" : type->second;
}

// A file's path below a site as a request names it: bytes beyond ASCII percent-encoded, as
// nginx reads them back.
std::string RequestPathOf(const std::string& path) {
  std::string encoded;
  for (char c : path) {
    if (static_cast<unsigned char>(c) >= 0x80)
      AppendPercentEscape(encoded, c);
    else
      encoded += c;
  }
  return encoded;
}

// A hand-made site (tests/offline_site, tests/legacy_site) served as
// scripts/check_offline_sites.sh has nginx serve it: every file under its path (and a
// directory's index.html under the directory's), a query that no rule names ignored, the rules
// of routes.txt, "@SITE@" and "@OTHER@" in pages and stylesheets made the server's address
// under the host names 127.0.0.1 and localhost.
class HandMadeSite {
 public:
  explicit HandMadeSite(TestHttpServer& server, const std::string& folder = "offline_site") {
    const fs::path root = fs::path(QUORREL_SOURCE_DIR) / "tests" / folder;
    const std::string port = std::to_string(server.port());
    std::map<std::string, std::string> types;
    std::ifstream typeRules(root / "routes.txt");
    for (std::string line; std::getline(typeRules, line);) {
      std::istringstream words(line);
      std::string rule, path;
      words >> rule >> path;
      if (rule == "type")
        types[path] = std::string(TrimmedType(line.substr(line.find(path) + path.size())));
    }
    for (const auto& entry : fs::recursive_directory_iterator(root / "site")) {
      if (!entry.is_regular_file()) continue;
      const std::string path =
          RequestPathOf("/" + fs::relative(entry.path(), root / "site").generic_string());
      std::string bytes = ReadFileBytes(entry.path());
      const std::string type = types.count(path) ? types.at(path) : ContentTypeOf(entry.path());
      if (type == "text/html" || type == "text/css")
        bytes = Replaced(Replaced(bytes, "@SITE@", "127.0.0.1:" + port), "@OTHER@",
                         "localhost:" + port);
      served_[path] = bytes;
      server.Serve(path, Response::Ok(type, bytes));
      if (entry.path().filename() == "index.html") {
        served_[path.substr(0, path.size() - 10)] = bytes;
        server.Serve(path.substr(0, path.size() - 10), Response::Ok(type, bytes));
      }
    }
    server.IgnoreUnservedQueries();
    std::ifstream routes(root / "routes.txt");
    for (std::string line; std::getline(routes, line);) {
      std::istringstream words(line);
      std::string rule, path;
      words >> rule >> path;
      if (rule == "redirect") {
        int status = 0;
        std::string location;
        words >> status >> location;
        server.Serve(path, Response::Redirect(location, status));
      } else if (rule == "query") {
        std::string file;
        words >> file;
        served_[path] = served_.at("/" + file);
        server.Serve(path, Response::Ok("text/html", served_[path]));
      }
    }
  }

  // What the server sends for a path ("/index.html", "/list?page=1").
  const std::string& Served(const std::string& path) const { return served_.at(path); }
  bool Serves(const std::string& path) const { return served_.count(path) != 0; }

 private:
  static std::string_view TrimmedType(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return text;
  }

  std::map<std::string, std::string> served_;
};

// The modification time of a local path, through the file-system mapping; -1 when it is missing.
std::time_t LocalFileTime(const std::string& localPath) {
  struct stat status {};
  return StatLocalFile(localPath, status) ? status.st_mtim.tv_sec : -1;
}

// A run as "Start Vasking" starts it, with the offline copy switched on or off.
class OfflineCopyTest : public ::testing::Test {
 protected:
  unsigned Run(const std::string& depth, const std::vector<std::string>& startPages,
               bool offlineCopy = true, const CrawlSettings& settings = TestSettings()) {
    surface_.SetTicked(IDM_OFFLINE_COPY, offlineCopy);
    for (const std::string& page : startPages) surface_.ListAdd(IDC_PAGE_LIST, page);
    surface_.SetControlText(IDC_DEPTH, depth);
    return CrawlThreadProc(&surface_, settings, &outcomes_);
  }

  // How each retrieval ended, as the observer was told.
  struct Outcomes : CrawlObserver {
    void RetrievalEnded(RetrievalOutcome outcome) override { ended.push_back(outcome); }
    std::vector<RetrievalOutcome> ended;
  };

  // The copy's directory of the test server's origin, as a local path's first component.
  std::string Origin() const { return "127.0.0.1+http+" + std::to_string(server_.port()); }
  std::string Local(const std::string& path) const { return Origin() + "\\" + path; }
  std::string Url(const std::string& path) const { return server_.Url(path); }

  Lines RequestPaths() const { return server_.RequestPaths(); }
  // Those of requests sent whole: a retrieval stopped once connected sends none.
  Lines CompleteRequestPaths() const {
    Lines paths;
    for (const RecordedRequest& request : server_.Requests())
      if (request.complete) paths.push_back(request.path);
    return paths;
  }
  int Requests(const std::string& path) const {
    int count = 0;
    for (const std::string& requested : RequestPaths()) count += requested == path;
    return count;
  }

  EngineTestScope engine_;
  ScopedTempDir dir_;
  TestHttpServer server_;
  RecordingSurface surface_;
  Outcomes outcomes_;
};

// The local path of a file of the copy, from its path below the run directory.
std::string LocalPathOf(const fs::path& relative) {
  std::string localPath;
  for (const fs::path& component : relative) {
    if (!localPath.empty()) localPath += '\\';
    localPath += component.string();
  }
  return localPath;
}

// The file below the run directory that a link of a stored file leads to, as a browser opening
// the file from disk reads it: resolved against the file's own place (FileUrlOf) and
// percent-decoded. Empty for a link that leaves the run directory.
std::string FileLinkedTo(const WebUrl& link) {
  if (link.host != "copy.invalid") return {};
  std::string decoded;
  const std::string& path = link.path;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size()) {
      decoded += static_cast<char>(std::stoi(path.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      decoded += path[i];
    }
  }
  return decoded.substr(1);
}

// A stored file's place as a URL of the made-up host copy.invalid, so that a relative link in it
// resolves the way it does against the file's file: URL.
WebUrl FileUrlOf(const std::string& localPath) {
  std::string href = "http://copy.invalid";
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = localPath.find('\\', start);
    href += "/" + LinkComponent(localPath.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return *ParseHttpUrl(href);
}

// Checks that every link of every page and stylesheet below `dir` leads to a file there or,
// absolute, to what the copy does not hold: a page, never on the site's own `hostAndPort`. Each
// file is read in its encoding as a browser opening it from disk finds it. Returns how many
// pages and stylesheets there are.
int ExpectEveryLinkLeadsToAFileOrAway(const fs::path& dir, const std::string& hostAndPort) {
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    const bool html = name.ends_with(".html");
    const bool xhtml = name.ends_with(".xhtml");
    const bool stylesheet = name.ends_with(".css");
    if (!entry.is_regular_file() || (!html && !xhtml && !stylesheet)) continue;
    const std::string localPath = LocalPathOf(fs::relative(entry.path(), dir));
    SCOPED_TRACE(localPath);
    ++files;
    const std::string bytes = ReadFileBytes(entry.path());
    const WebUrl fileUrl = FileUrlOf(localPath);
    const std::vector<PageLink> links =
        stylesheet
            ? ExtractStylesheetLinks(bytes, fileUrl)
            : ExtractPageLinks(bytes, fileUrl,
                               xhtml ? SniffXmlEncoding(bytes, "") : SniffHtmlEncoding(bytes, ""))
                  .links;
    for (const PageLink& link : links) {
      const std::string file = FileLinkedTo(link.url);
      if (!file.empty()) {
        EXPECT_TRUE(fs::is_regular_file(dir / file)) << link.url.Href();
        continue;
      }
      EXPECT_EQ(link.role, LinkRole::Page) << link.url.Href();
      EXPECT_NE(link.url.host + ":" + std::to_string(link.url.EffectivePort()), hostAndPort)
          << link.url.Href();
    }
  }
  return files;
}

// The bytes of a page or stylesheet with every link (and what the conversion may change beside
// links: a <base href>, integrity= and crossorigin=) cut out: what must stay as received.
std::string WithoutLinks(const std::string& bytes, bool page, const WebUrl& url,
                         Encoding encoding = Encoding::Utf8) {
  std::vector<ByteSpan> spans;
  if (page) {
    const PageLinks links = ExtractPageLinks(bytes, url, encoding);
    for (const PageLink& link : links.links) spans.push_back({link.offset, link.length});
    if (links.baseHref) spans.push_back(*links.baseHref);
    for (const TargetCheck& check : links.checks) {
      if (check.integrityValue) spans.push_back(*check.integrityValue);
      if (check.crossoriginName) spans.push_back(*check.crossoriginName);
    }
  } else {
    for (const PageLink& link : ExtractStylesheetLinks(bytes, url, encoding))
      spans.push_back({link.offset, link.length});
  }
  std::sort(spans.begin(), spans.end(),
            [](const ByteSpan& a, const ByteSpan& b) { return a.offset < b.offset; });
  std::string kept;
  std::size_t copied = 0;
  for (const ByteSpan& span : spans) {
    kept.append(bytes, copied, span.offset - copied);
    kept += '|';  // where a link stood
    copied = span.offset + span.length;
  }
  kept.append(bytes, copied);
  return kept;
}

TEST_F(OfflineCopyTest, TheHandMadeSiteIsCopiedWithEveryPageAndWhatItShows) {
  HandMadeSite site(server_);
  Run("25", {Url("/")});

  const std::string port = std::to_string(server_.port());
  const std::string other = "localhost+http+" + port + "/";
  const std::string own = Origin() + "/";
  std::string expected = "127.0.0.1+http+" + port + "/\n";
  for (const char* file : {"a/",
                           "a/b/",
                           "a/b/deep.html",
                           "about.html",
                           "about/",
                           "about/team.html",
                           "blog/",
                           "blog/index.html",
                           "blog/index.html?page=3.html",
                           "blog/post-1.html",
                           "blog/posts/",
                           "blog/posts/post-2.html",
                           "css/",
                           "css/base.css",
                           "css/deep.css",
                           "css/print.css",
                           "css/reset.css",
                           "css/site.css?v=3.css",
                           "css/theme.css",
                           "docs/",
                           "docs/guide.html",
                           "docs/v2/",
                           "docs/v2/api.html",
                           "docs/v2/diagram.svg",
                           "embed/",
                           "embed/map.css",
                           "embed/map.html",
                           "embed/map.png",
                           "fonts/",
                           "fonts/inter.woff",
                           "fonts/inter.woff2",
                           "img/",
                           "img/bg.png",
                           "img/border.png",
                           "img/cat.webp",
                           "img/dots.png",
                           "img/favicon.svg",
                           "img/hero-1x.png",
                           "img/hero-2x.png",
                           "img/logo-1x.png",
                           "img/logo-2x.png",
                           "img/logo.avif",
                           "img/logo@2x.avif",
                           "img/team-480.png",
                           "img/team-960.png",
                           "img/texture.png",
                           "img/unquoted.png",
                           "index.html",
                           "js/",
                           "js/app.js?v=1.js",
                           "landing/",
                           "landing/index.html",
                           "list?page=1.html",
                           "list?page=2&sort=new.html",
                           "media/",
                           "media/clip.webm",
                           "media/poster.png",
                           "new-page.html",
                           "proto.html",
                           "robots.txt"})
    expected += own + file + "\n";
  expected += other + "\n" + other + "cdn/\n" + other + "cdn/badge.svg\n" + other + "robots.txt\n";
  expected += "qr.log\n";
  EXPECT_EQ(ListTree(dir_.path()), expected);

  // Neither a comment nor script text is read for links, and another host's page stays on the
  // web; the link with an extra "./" and a fragment is the same page, fetched once.
  for (const char* path : {"/commented-out.html", "/in-script.html", "/elsewhere.html"})
    EXPECT_EQ(Requests(path), 0) << path;
  EXPECT_EQ(Requests("/docs/guide.html"), 1);
  EXPECT_EQ(Requests("/robots.txt"), 2);  // once for each host name

  // The home page: each link leads to its file, a fragment kept, the rest of the web absolute.
  const std::string home = ReadLocalFile(Local("index.html"));
  for (
      const std::string& converted : std::vector<std::string>{
          R"(<link rel="stylesheet" href="css/site.css%3Fv=3.css">)",
          "<link rel=preload as=font type=font/woff2 href=fonts/inter.woff2 data-crossorigin>",
          R"(<link rel='icon' href='img/favicon.svg')",
          R"(@import url(css/print.css) print;)",
          R"(image-set(url("img/hero-1x.png") 1x, "img/hero-2x.png" 2x))",
          R"(url( img/dots.png ))",
          R"(<script src="js/app.js%3Fv=1.js" defer>)",
          R"(srcset="img/logo.avif 1x, img/logo@2x.avif 2x")",
          R"(<img src="img/logo-1x.png" srcset="img/logo-1x.png 1x, img/logo-2x.png 2x")",
          "<A HREF=about.html>",
          R"(<a href='blog/index.html'>)",
          R"(<a href="list%3Fpage=2%26sort=new.html">)",
          R"(<a href="a/b/deep.html">)",
          R"(<a href="proto.html">)",
          R"(<a href="new-page.html">)",
          R"(<a href="landing/index.html">)",
          R"(<a href="docs/guide.html#install">)",
          R"(<a href="#top">)",
          R"(<a href="http://localhost:)" + port + R"(/elsewhere.html">)",
          R"(<a href="https://example.invalid/news">)",
          R"(<a href="mailto:team@example.invalid">)",
          R"(style="background-image:url('img/dots.png'); border-image: url(&quot;img/border.png&quot;) 30")",
          "<img src=img/unquoted.png alt=unquoted>",
          R"(<img src="../localhost+http+)" + port + R"(/cdn/badge.svg")",
          R"(poster="media/poster.png")",
          R"(<source src="media/clip.webm")",
          R"(<iframe src="embed/map.html")",
      })
    EXPECT_TRUE(Contains(home, converted)) << converted;
  // A <base href> names the file itself, and the links it set the base of lead on from there.
  const std::string post = ReadLocalFile(Local("blog\\post-1.html"));
  EXPECT_TRUE(Contains(post, R"(<base href="post-1.html">)"));
  EXPECT_TRUE(Contains(post, R"(<img src="../img/cat.webp")"));
  EXPECT_TRUE(Contains(post, R"(<a href="posts/post-2.html">)"));
  EXPECT_TRUE(Contains(ReadLocalFile(Local("css\\base.css")), "url(../fonts/inter.woff2)"));

  // Every link of every page and stylesheet stored leads to a file of the copy, or, absolute,
  // to what the copy does not hold: a page of another host or another scheme. Nothing but links
  // has changed.
  const int files = ExpectEveryLinkLeadsToAFileOrAway(dir_.path(), "127.0.0.1:" + port);
  EXPECT_EQ(files, 23);
  for (const auto& [localPath, served] : std::vector<std::pair<std::string, std::string>>{
           {"index.html", "/"},
           {"list?page=2&sort=new.html", "/list?page=2&sort=new"},
           {"blog\\post-1.html", "/blog/post-1.html"},
           {"docs\\guide.html", "/docs/guide.html"},
           {"css\\site.css?v=3.css", "/css/site.css"}}) {
    SCOPED_TRACE(localPath);
    const bool page = localPath.find(".css") == std::string::npos;
    const WebUrl url = *ParseHttpUrl(Url(served));
    // crossorigin= is renamed where its tag's target is now local.
    EXPECT_EQ(Replaced(WithoutLinks(ReadLocalFile(Local(localPath)), page, url),
                       " data-crossorigin", " |"),
              WithoutLinks(site.Served(served), page, url));
  }

  const Lines lines = LogMessagesAt(0);
  EXPECT_EQ(lines[1],
            "Making An Offline Copy: every file stored as received, in a directory tree by site "
            "of its own");
  EXPECT_EQ(lines[lines.size() - 3], "Offline Copy: 65 links converted in 16 files");
  EXPECT_EQ(lines[lines.size() - 2], "Offline Copy Start Page: " + Origin() + "/index.html");
  EXPECT_EQ(lines.back(), "Ending Vask Thread");
}

// Pages in the encodings of the older web: every link is asked for as a browser asks for it
// (the path in UTF-8, the query in the page's encoding), so that a strict server finds each file,
// and each is stored under its decoded name and opens from disk.
TEST_F(OfflineCopyTest, PagesInLegacyEncodingsHaveEveryLinkFetchedAsABrowserAsksForIt) {
  HandMadeSite site(server_, "legacy_site");
  Run("3", {Url("/")});

  // Every request names a file of the site (caf%E9.html, the page's own bytes, would not).
  for (const std::string& path : RequestPaths())
    EXPECT_TRUE(path == "/robots.txt" || site.Serves(path.substr(0, path.find('?')))) << path;
  for (const char* path : {"/caf%C3%A9.html",
                           "/search.html?q=%E9t%E9",
                           "/r%C3%A9sum%C3%A9.css",
                           "/fond-%C3%A9t%C3%A9.png",
                           "/d%C3%A9j%C3%A0-vu.html",
                           "/%C3%A7a.png",
                           "/%E8%A1%A8.html",
                           "/%E6%A4%9C%E7%B4%A2.html?q=%93%FA%96{",
                           "/%E3%82%BD.png",
                           "/%E8%83%8C%E6%99%AF.png",
                           "/%E6%9D%B1%E4%BA%AC.html",
                           "/%C3%BCber.html?q=%C3%BC",
                           "/%C3%9F.html",
                           "/%C3%BE.png",
                           "/x%C3%A9.png",
                           "/before-base.png",
                           "/sub/page.html",
                           "/sub/after-base.png",
                           "/in-srcdoc.png",
                           "/image-tag.png",
                           "/cdo.png",
                           "/prefetched.js"})
    EXPECT_EQ(Requests(path), 1) << path;
  EXPECT_EQ(Requests("/index.html"), 0);  // "/" holds it

  const fs::path own = dir_.path() / Origin();
  for (const char* file : {"caf\xC3\xA9.html", "search.html?q=%E9t%E9.html",
                           "r\xC3\xA9sum\xC3\xA9.css", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.html",
                           "\xE8\xA1\xA8.html", "\xE6\x9D\xB1\xE4\xBA\xAC.html", "euc-jp.html",
                           "\xC3\xBC"
                           "ber.html?q=\xC3\xBC.html",
                           "doc.xhtml", "sub/page.html"})
    EXPECT_TRUE(fs::is_regular_file(own / file)) << file;
  EXPECT_FALSE(fs::exists(own / "index~2.html"));
  EXPECT_EQ(
      ExpectEveryLinkLeadsToAFileOrAway(dir_.path(), "127.0.0.1:" + std::to_string(server_.port())),
      25);

  // Nothing but links has changed, each page in its own encoding; a UTF-16 page that only its
  // header named got its byte order mark.
  for (const auto& [file, encoding] :
       std::vector<std::pair<std::string, Encoding>>{{"latin1.html", Encoding::Windows1252},
                                                     {"sjis.html", Encoding::ShiftJis},
                                                     {"utf16be-bom.html", Encoding::Utf16Be},
                                                     {"utf16le.html", Encoding::Utf16Le}}) {
    SCOPED_TRACE(file);
    const WebUrl url = *ParseHttpUrl(Url("/" + file));
    std::string stored = ReadLocalFile(Local(file));
    if (file == "utf16le.html") {
      ASSERT_EQ(stored.substr(0, 2), "\xFF\xFE");
      stored.erase(0, 2);
    }
    EXPECT_EQ(WithoutLinks(stored, true, url, encoding),
              WithoutLinks(site.Served("/" + file), true, url, encoding));
  }
  const std::string sjis = ReadLocalFile(Local("sjis.html"));
  EXPECT_TRUE(Contains(sjis, "<a href=\"%E8%A1%A8.html\">"));
  // A query's bytes that are no UTF-8 stay escaped in the name, and the link escapes the '%'.
  EXPECT_TRUE(Contains(sjis, "<a href=\"%E6%A4%9C%E7%B4%A2.html%3Fq=%2593%25FA%2596%7B.html\">"));
  EXPECT_TRUE(Contains(sjis, "url(%E3%82%BD.png)"));
  EXPECT_TRUE(
      Contains(ReadLocalFile(Local("index.html")), "<a href=\"index.html\">This page again"));
  EXPECT_TRUE(Contains(ReadLocalFile(Local("late-base.html")),
                       "<img src=\"before-base.png\" alt=\"\"><base href=\"late-base.html\">"
                       "\n<a href=\"sub/page.html\">"));
}

// The last level's pages still get what they show, and what that needs in turn (a stylesheet's
// imports and fonts), in object phases of their own after the last level, up to a bound.
TEST_F(OfflineCopyTest, RequisitesOfTheLastLevelAreFetchedInBoundedPasses) {
  server_.Serve("/", Response::Ok("text/html",
                                  "<link rel=stylesheet href=s0.css><a href=next.html>next</a>"));
  for (int i = 0; i < 10; ++i) {
    const std::string css = "@import 's" + std::to_string(i + 1) + ".css';";
    server_.Serve("/s" + std::to_string(i) + ".css", Response::Ok("text/css", css));
  }
  Run("1", {Url("/")});
  Lines passes;
  for (const std::string& line : LogMessagesAt(0))
    if (line.rfind("Page Requisites", 0) == 0) passes.push_back(line);
  EXPECT_EQ(passes,
            (Lines{"Page Requisites Pass 1 of at most 8", "Page Requisites Pass 2 of at most 8",
                   "Page Requisites Pass 3 of at most 8", "Page Requisites Pass 4 of at most 8",
                   "Page Requisites Pass 5 of at most 8", "Page Requisites Pass 6 of at most 8",
                   "Page Requisites Pass 7 of at most 8", "Page Requisites Pass 8 of at most 8",
                   "Page Requisites Not Fetched: 1"}));
  // s0 in the level's object phase, s1 to s8 in the passes; s9 is queued and left.
  EXPECT_EQ(Requests("/s8.css"), 1);
  EXPECT_EQ(Requests("/s9.css"), 0);
  EXPECT_EQ(Requests("/next.html"), 0);  // a page beyond the depth
  EXPECT_TRUE(
      Contains(ReadLocalFile(Local("s8.css")),
               "@import 'http://127.0.0.1:" + std::to_string(server_.port()) + "/s9.css';"));
}

// A copy's requests go on a connection kept open, robots.txt's among them: one connection for
// the host however many requests, HTTP/1.1 with the host named.
TEST_F(OfflineCopyTest, ItsRequestsGoOnAConnectionKeptOpen) {
  server_.Serve("/robots.txt", Response::Kept("text/plain", "User-agent: *\nAllow: /\n"));
  server_.Serve("/", Response::Kept("text/html",
                                    "<link rel=stylesheet href=s.css><img src=a.png>"
                                    "<a href=p.html>p</a>"));
  server_.Serve("/s.css", Response::Kept("text/css", "body{background:url(b.png)}"));
  server_.Serve("/p.html", Response::Kept("text/html", "<img src=a.png>"));
  for (const char* image : {"/a.png", "/b.png"})
    server_.Serve(image, Response::Kept("image/png", "PNG"));
  Run("2", {Url("/")});
  EXPECT_EQ(RequestPaths(), (Lines{"/robots.txt", "/", "/s.css", "/a.png", "/p.html", "/b.png"}));
  EXPECT_EQ(server_.ConnectionCount(), 1u);
  const std::string host = "\r\nHost: 127.0.0.1:" + std::to_string(server_.port()) + "\r\n";
  for (const RecordedRequest& request : server_.Requests()) {
    EXPECT_TRUE(request.raw.starts_with("GET " + request.path + " HTTP/1.1\r\n")) << request.raw;
    EXPECT_NE(request.raw.find(host), std::string::npos) << request.raw;
  }
  EXPECT_EQ(ReadLocalFile(Local("b.png")), "PNG");
}

// Update mode in a copy: what the copy keeps as received (images, here) is asked for with
// If-Modified-Since and kept on a 304, its time that of the server; the pages, the stylesheet
// and robots.txt, which the copy reads or rewrites, are asked for whole; the converted links
// lead to the files kept as to those stored.
TEST_F(OfflineCopyTest, UpdateModeKeepsWhatTheCopyStoresAsReceived) {
  const std::string lastModified = "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n";
  const Script notModified = Response::Status(304, "Not Modified", "Server: test\r\n");
  const auto png = [&](const std::string& bytes) {
    return Response::Status(200, "OK", "Content-Type: image/png\r\n" + lastModified, bytes);
  };
  server_.Serve("/robots.txt", Response::Ok("text/plain", "User-agent: *\nAllow: /\n"));
  server_.Serve("/", Response::Ok("text/html",
                                  "<link rel=stylesheet href=s.css><img src=a.png>"
                                  "<a href=p.html>p</a>"));
  server_.Serve("/p.html", Response::Ok("text/html", "<img src=a.png>"));
  server_.Serve("/s.css", Response::Ok("text/css", "p{background:url(b.png)}"));
  server_.ServeInTurn("/a.png", {png("PNG-a"), notModified});
  server_.ServeInTurn("/b.png", {png("PNG-b"), notModified});
  CrawlSettings settings = TestSettings();
  settings.retrieval.updateMode = true;
  Run("2", {Url("/")}, true, settings);
  const std::size_t firstRun = server_.Requests().size();
  EXPECT_EQ(LocalFileTime(Local("a.png")), 784111777);
  surface_.ListReset(IDC_PAGE_LIST);
  surface_.ListReset(IDC_TOKEN_LIST);
  Run("2", {Url("/")}, true, settings);

  const std::vector<RecordedRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2 * firstRun);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const bool asked =
        requests[i].raw.find("\r\nIf-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n") !=
        std::string::npos;
    const bool image = requests[i].path.ends_with(".png");
    EXPECT_EQ(asked, image && i >= firstRun) << requests[i].raw;
  }
  EXPECT_EQ(ReadLocalFile(Local("a.png")), "PNG-a");
  EXPECT_EQ(ReadLocalFile(Local("b.png")), "PNG-b");
  EXPECT_EQ(LocalFileTime(Local("b.png")), 784111777);
  EXPECT_EQ(ReadLocalFile(Local("index.html")),
            "<link rel=stylesheet href=s.css><img src=a.png><a href=p.html>p</a>");
  EXPECT_EQ(ReadLocalFile(Local("s.css")), "p{background:url(b.png)}");
  Lines kept;
  for (const std::string& line : LogMessagesAt(2))
    if (line.rfind("Not Modified, Kept ", 0) == 0) kept.push_back(line);
  EXPECT_EQ(kept, (Lines{"Not Modified, Kept " + Local("a.png"),
                         "Not Modified, Kept " + Local("b.png")}));
}

TEST_F(OfflineCopyTest, RobotsTxtIsReadOncePerOriginAndEachUrlItRefusesGetsOneLine) {
  server_.Serve("/robots.txt", Response::Ok("text/plain",
                                            "User-agent: *\nDisallow: /\n\n"
                                            "User-agent: quorrel\nDisallow: /private/\n"
                                            "Allow: /private/open\n"));
  server_.Serve("/", Response::Ok("text/html",
                                  "<a href=/private/a.html>a</a><a href=/private/open.html>o</a>"
                                  "<img src=/private/b.png><a href=/public.html>p</a>"
                                  "<img src=/private/b.png>"));
  server_.Serve("/public.html", Response::Ok("text/html", "<a href=/private/a.html>again</a>"));
  server_.Serve("/private/open.html", Response::Ok("text/html", "open"));
  Run("3", {Url("/")});

  // The Quorrel group, not the * group, and the longest rule: /private/open is allowed.
  EXPECT_EQ(RequestPaths(), (Lines{"/robots.txt", "/", "/private/open.html", "/public.html"}));
  const std::string origin = Url("");
  Lines refusals;
  for (const std::string& line : LogMessagesAt(2))
    if (line.rfind("**Refused By robots.txt ", 0) == 0) refusals.push_back(line);
  EXPECT_EQ(refusals, (Lines{"**Refused By robots.txt " + origin + "/private/b.png",
                             "**Refused By robots.txt " + origin + "/private/a.html"}));
  // Each entry's retrieval ends once, a refused one as refused; robots.txt is the copy's own.
  using O = RetrievalOutcome;
  EXPECT_EQ(outcomes_.ended,
            (std::vector<O>{O::Stored, O::Refused, O::Refused, O::Stored, O::Stored}));
  // The refused URL is a link to the web, robots.txt a file of the copy.
  EXPECT_TRUE(
      Contains(ReadLocalFile(Local("index.html")), "<a href=" + origin + "/private/a.html>a</a>"));
  EXPECT_EQ(ReadLocalFile(Local("robots.txt")).substr(0, 13), "User-agent: *");
}

TEST_F(OfflineCopyTest, RedirectsOf301To308AreFollowedAndLinksLeadToWhereTheyEnd) {
  std::string home;
  for (int status : {301, 302, 303, 307, 308}) {
    const std::string code = std::to_string(status);
    home += "<a href=/r" + code + ">" + code + "</a>";
    // A relative Location, as browsers read it against the URL that answered.
    server_.Serve("/r" + code, Response::Redirect("to/p" + code + ".html", status));
    server_.Serve("/to/p" + code + ".html", Response::Ok("text/html", code));
  }
  // Two steps, and a circle that ends at the limit of 20 redirects.
  home += "<img src=/twice.png><a href=/loop0>loop</a>";
  server_.Serve("/twice.png", Response::Redirect("/once.png", 301));
  server_.Serve("/once.png", Response::Redirect(
                                 "//localhost:" + std::to_string(server_.port()) + "/px.png", 307));
  server_.Serve("/px.png", Response::Ok("image/png", "PNG"));
  for (int i = 0; i <= 20; ++i)
    server_.Serve("/loop" + std::to_string(i),
                  Response::Redirect("/loop" + std::to_string(i + 1), 308));
  server_.Serve("/", Response::Ok("text/html", home));
  Run("2", {Url("/")});

  const std::string page = ReadLocalFile(Local("index.html"));
  for (int status : {301, 302, 303, 307, 308}) {
    const std::string code = std::to_string(status);
    EXPECT_EQ(ReadLocalFile(Local("to\\p" + code + ".html")), code);
    EXPECT_TRUE(Contains(page, "<a href=to/p" + code + ".html>")) << code;
  }
  EXPECT_TRUE(
      Contains(page, "<img src=../localhost+http+" + std::to_string(server_.port()) + "/px.png>"));
  EXPECT_EQ(Requests("/loop20"), 1);
  EXPECT_EQ(Requests("/loop21"), 0);
  EXPECT_TRUE(Contains(page, "<a href=" + Url("/loop0") + ">"));
  const Lines errors = LogMessagesAt(3);
  EXPECT_EQ(std::count(errors.begin(), errors.end(), "Resource Moved To..."), 5 + 2 + 20);
  EXPECT_EQ(errors.back(), "ERROR -- HTTP/1.0 308 Moved\r.");
}

// A start page that moves to another host name takes the site there: its pages are followed on
// the new host name as on the old one.
TEST_F(OfflineCopyTest, PagesAreFollowedWhereAStartPageMoved) {
  const std::string other = "http://localhost:" + std::to_string(server_.port());
  server_.Serve("/", Response::Redirect(other + "/home.html", 301));
  server_.Serve(
      "/home.html",
      Response::Ok("text/html", "<a href=/next.html>n</a><a href=" + Url("/own.html") + ">o</a>"));
  server_.Serve("/next.html", Response::Ok("text/html", "next"));
  server_.Serve("/own.html", Response::Ok("text/html", "own"));
  Run("3", {Url("/")});
  EXPECT_EQ(RequestPaths(),
            (Lines{"/robots.txt", "/", "/robots.txt", "/home.html", "/next.html", "/own.html"}));
  EXPECT_EQ(ReadLocalFile("localhost+http+" + std::to_string(server_.port()) + "\\next.html"),
            "next");
  EXPECT_EQ(ReadLocalFile(Local("index.html")), "<missing>");
}

// The run's limit on entries holds for the copy as for the crawl's own reading of pages: a link
// past it is not queued and stays a link to the web.
// A page queues pages only while the depth field is above its level: the pages of the last level
// queue none, so no entry (nor the run's limit on entries) is spent on a page never fetched.
TEST_F(OfflineCopyTest, PagesAreQueuedOnlyWhileTheDepthIsAboveTheLevel) {
  server_.Serve("/", Response::Ok("text/html", "<a href=b.html>b</a>"));
  server_.Serve("/b.html", Response::Ok("text/html", "<a href=c.html>c</a>"));
  Run("2", {Url("/")});
  EXPECT_EQ(surface_.Entries(IDC_PAGE_LIST), (Lines{Url("/"), Url("/b.html")}));
  EXPECT_EQ(Requests("/c.html"), 0);
}

TEST_F(OfflineCopyTest, TheRunsLimitOnEntriesHolds) {
  server_.Serve("/",
                Response::Ok("text/html", "<img src=a.png><img src=b.png><a href=p.html>p</a>"));
  server_.Serve("/a.png", Response::Ok("image/png", "A"));
  CrawlSettings settings = TestSettings();
  settings.limits.maxQueuedEntries = 1;
  Run("2", {Url("/")}, true, settings);
  EXPECT_EQ(RequestPaths(), (Lines{"/robots.txt", "/", "/a.png"}));
  const Lines lines = LogMessagesAt(0);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "URL limit of 1 entries reached: no further entries are queued"),
            lines.end());
  EXPECT_EQ(ReadLocalFile(Local("index.html")),
            "<img src=a.png><img src=" + Url("/b.png") + "><a href=" + Url("/p.html") + ">p</a>");
}

TEST(StoredKindOfTest, TheContentTypeDecidesAndWhereItSaysNothingTheName) {
  struct Case {
    const char* contentType;
    const char* url;
    StoredKind kind;
  };
  // clang-format off
  const Case cases[] = {
      {"text/html", "http://h/feed", StoredKind::Page},
      {"text/html; charset=utf-8", "http://h/a.png", StoredKind::Page},
      {"application/xhtml+xml", "http://h/a.xhtml", StoredKind::XhtmlPage},
      {"application/xhtml+xml; charset=utf-8", "http://h/doc", StoredKind::XhtmlPage},
      {"text/css", "http://h/style", StoredKind::Stylesheet},
      {"text/css;charset=utf-8", "http://h/s.php?x=1", StoredKind::Stylesheet},
      {"text/plain", "http://h/a.html", StoredKind::Other},
      {"application/json", "http://h/s.css", StoredKind::Other},
      {"image/png", "http://h/", StoredKind::Other},
      {"", "http://h/dir/", StoredKind::Page},
      {"", "http://h/A.HTM", StoredKind::Page},
      {"", "http://h/a.shtml?x", StoredKind::Page},
      {"application/octet-stream", "http://h/a.xhtml", StoredKind::XhtmlPage},
      {"", "http://h/b.XHT", StoredKind::XhtmlPage},
      {"", "http://h/S.CSS", StoredKind::Stylesheet},
      {"", "http://h/a.js", StoredKind::Other},
      {"", "http://h/html", StoredKind::Other},
  };
  // clang-format on
  for (const Case& c : cases)
    EXPECT_EQ(StoredKindOf(c.contentType, *ParseHttpUrl(c.url)), c.kind)
        << c.contentType << " " << c.url;
}

TEST_F(OfflineCopyTest, WhatABodyIsReadAsAndNamedComesFromItsContentType) {
  server_.Serve("/", Response::Ok("text/html",
                                  "<a href=feed>f</a><a href=notes.html>n</a>"
                                  "<link rel=stylesheet href=style><script src=app?v=2></script>"
                                  "<img src=empty.gif><a href=raw.htm>r</a>"));
  server_.Serve("/feed", Response::Ok("text/html", "<img src=from-feed.png>"));
  server_.Serve("/notes.html", Response::Ok("text/plain", "<img src=from-notes.png>"));
  server_.Serve("/style", Response::Ok("text/css", "b{background:url(from-style.png)}"));
  server_.Serve("/app?v=2", Response::Ok("text/javascript", "x()"));
  server_.Serve("/empty.gif", Response::Ok("image/gif", ""));
  server_.Serve("/raw.htm",
                Response::Status(200, "OK", "Server: test\r\n", "<img src=from-raw.png>"));
  for (const char* image : {"/from-feed.png", "/from-style.png", "/from-raw.png"})
    server_.Serve(image, Response::Ok("image/png", "PNG"));
  Run("2", {Url("/")});

  EXPECT_EQ(Requests("/from-feed.png"), 1);
  EXPECT_EQ(Requests("/from-style.png"), 1);
  EXPECT_EQ(Requests("/from-raw.png"), 1);  // no Content-Type: a page by its name
  EXPECT_EQ(Requests("/from-notes.png"), 0);
  // The empty body is an empty file, which the link finds.
  EXPECT_EQ(ReadLocalFile(Local("empty.gif")), "");
  EXPECT_EQ(ReadLocalFile(Local("notes.html")), "<img src=from-notes.png>");
  EXPECT_EQ(ReadLocalFile(Local("feed.html")), "<img src=from-feed.png>");
  EXPECT_EQ(ReadLocalFile(Local("style.css")), "b{background:url(from-style.png)}");
  EXPECT_EQ(ReadLocalFile(Local("index.html")),
            "<a href=feed.html>f</a><a href=notes.html>n</a>"
            "<link rel=stylesheet href=style.css><script src=app%3Fv=2></script>"
            "<img src=empty.gif><a href=raw.htm>r</a>");
}

TEST_F(OfflineCopyTest, StopEndsTheRunAndTheStoredPagesAreConvertedAllTheSame) {
  server_.Serve("/",
                Response::Ok("text/html", "<img src=a.png><img src=b.png><a href=p.html#x>p</a>"));
  server_.Serve("/a.png", Response::Ok("image/png", "A"));
  server_.Serve("/b.png", Response::Ok("image/png", "B"));
  surface_.onText = [](ControlId control, const std::string& text) {
    if (control == IDC_TOKEN_LABEL && text.rfind("Level 1 Processing 2/", 0) == 0) g_bStop = 1;
  };
  Run("2", {Url("/")});

  EXPECT_EQ(CompleteRequestPaths(), (Lines{"/robots.txt", "/", "/a.png"}));
  EXPECT_EQ(ReadLocalFile(Local("index.html")),
            "<img src=a.png><img src=" + Url("/b.png") + "><a href=" + Url("/p.html#x") + ">p</a>");
  const Lines lines = LogMessagesAt(0);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[lines.size() - 4], "User Pressed Stop Button");
  EXPECT_EQ(lines[lines.size() - 3], "Offline Copy: 2 links converted in 1 files");
  EXPECT_EQ(surface_.TextsOf(IDC_STATUS).back(), "Stopped");
  EXPECT_EQ(g_bStop, 0);
}

// The conversion writes a new file beside the old one and renames it over it, following no
// symbolic link: not one planted under the new file's name, nor one planted under a stored name,
// which is left unread and unwritten.
TEST_F(OfflineCopyTest, TheConversionWritesOnlyInsideTheRunDirectory) {
  server_.Serve("/", Response::Ok("text/html", "<img src=/a.png>"));
  server_.Serve("/page.html", Response::Ok("text/html", "<img src=/a.png>"));
  server_.Serve("/a.png", Response::Ok("image/png", "A"));
  const fs::path outside = dir_.path() / "outside.html";
  surface_.onText = [&](ControlId control, const std::string& text) {
    if (control != IDC_STATUS || text != "Converting Links") return;
    WriteFileBytes(outside, "<img src=/a.png>");
    const fs::path origin = dir_.path() / Origin();
    for (int i = 0; i < 3; ++i)
      fs::create_symlink(outside,
                         origin / ("#new-" + std::to_string(::getpid()) + "-" + std::to_string(i)));
    fs::remove(origin / "page.html");
    fs::create_symlink(outside, origin / "page.html");
  };
  Run("1", {Url("/"), Url("/page.html")});
  EXPECT_EQ(ReadLocalFile(Local("index.html")), "<img src=a.png>");
  EXPECT_EQ(ReadFileBytes(outside), "<img src=/a.png>");
  EXPECT_TRUE(fs::is_symlink(dir_.path() / Origin() / "page.html"));
  EXPECT_EQ(LogMessagesAt(0).end()[-3], "Offline Copy: 1 links converted in 1 files");
}

// An answer on a kept connection that bytes nobody asked for followed may have been another
// request's: whatever page it seems, it is neither recorded nor read for links, though a file of
// an earlier copy waits under its URL's name, and the URL asked for again stores its own.
TEST_F(OfflineCopyTest, AnAnswerNobodyAskedForIsNeitherRecordedNorReadForLinks) {
  const auto answer = [](const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  server_.Serve("/robots.txt", Response::Kept("text/plain", "User-agent: *\nAllow: /\n"));
  // The next request on the start page's connection, /b.html's, gets the stray page first.
  server_.Serve("/", Script()
                         .Send(answer("<p>a</p>"))
                         .SendWithNextAnswer(answer("<img src=stray.png>"))
                         .KeepOpen());
  server_.Serve("/b.html", Response::Kept("text/html", "<p>b</p>"));
  server_.Serve("/stray.png", Response::Kept("image/png", "PNG"));
  fs::create_directories(Origin());
  WriteFileBytes(dir_.path() / Origin() / "b.html", "the earlier copy's");
  Run("1", {Url("/"), Url("/b.html")});

  EXPECT_EQ(Requests("/b.html"), 2);
  EXPECT_EQ(Requests("/stray.png"), 0);
  EXPECT_EQ(ReadLocalFile(Local("b.html")), "<p>b</p>");
  const Lines lines = LogMessagesAt(2);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Response from 127.0.0.1 was followed by bytes nobody asked for"),
            lines.end());
}

TEST_F(OfflineCopyTest, SwitchedOffTheRunReadsPagesAsEver) {
  HandMadeSite site(server_);
  surface_.ListAdd(IDC_EXT_LIST, ".png");
  Run("2", {Url("/")}, /*offlineCopy=*/false);
  EXPECT_EQ(Requests("/robots.txt"), 0);
  EXPECT_EQ(RequestPaths().front(), "/");
  EXPECT_EQ(ReadLocalFile("127.0.0.1\\index.html"), Replaced(site.Served("/"), "\n", "\r\n"));
  EXPECT_FALSE(fs::exists(dir_.path() / Origin()));
  for (const std::string& line : LogMessages()) EXPECT_FALSE(Contains(line, "Offline Copy"));
}

}  // namespace
