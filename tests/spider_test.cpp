// --spider: a walk of the site that stores nothing, reads pages for their links and passes over
// every other body, and tells each broken link with the page it was found on and what failed; in
// the crawl's own reading of pages, in the offline copy's, and with workers fetching ahead.
#include "engine/run/link_checker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/run/crawl_run.h"
#include "tests/support/engine_scope.h"
#include "tests/support/log_lines.h"
#include "tests/support/recording_surface.h"
#include "tests/support/refusing_port.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"

namespace {

using Lines = std::vector<std::string>;

// A broken link as one line, for comparing whole reports.
std::string Shown(const BrokenLink& link) {
  return link.url + " (" + link.status + ")" +
         (link.foundOn.empty() ? ", a start page"
                               : (link.directory ? ", directory on " : ", on ") + link.foundOn);
}

struct Checked : CrawlObserver {
  void BodyReceived(std::size_t bytes) override { bodyBytes += static_cast<long long>(bytes); }
  void LinkBroken(const BrokenLink& link) override { broken.push_back(Shown(link)); }
  Lines broken;
  long long bodyBytes = 0;
};

class SpiderTest : public ::testing::Test {
 protected:
  SpiderTest() {
    settings_.files.spider = true;
    surface_.ListAdd(IDC_EXT_LIST, ".gif");
  }

  void Crawl(const std::string& start, const char* depth = "2") {
    surface_.ListAdd(IDC_PAGE_LIST, server_.Url(start));
    surface_.SetControlText(IDC_DEPTH, depth);
    CrawlThreadProc(&surface_, settings_, &checked_);
  }

  std::string Url(const std::string& path) const { return server_.Url(path); }

  EngineTestScope engine_;
  CrawlSettings settings_ = TestSettings();
  ScopedTempDir dir_;
  TestHttpServer server_;
  RefusingPort refusing_;
  RecordingSurface surface_;
  Checked checked_;
};

// Every failure class, found on a page or as the directory of a link there; nothing stored, no
// directory made; only the pages' bodies read, a large image's not at all.
TEST_F(SpiderTest, EveryBrokenLinkIsToldWithThePageThatHoldsIt) {
  const std::string refused = "http://127.0.0.1:" + std::to_string(refusing_.port());
  const std::string index =
      "<a href=\"a.html\"><a href=\"missing.html\"><a href=\"error.html\"><img src=\"pic.gif\">"
      "<img src=\"gone.gif\"><a href=\"sub/page.html\"><a href=\"" +
      refused + "/x.html\">";
  const std::string a = "<a href=\"missing.html\"><a href=\"deeper.html\">";
  server_.Serve("/index.html", Response::Ok("text/html", index));
  server_.Serve("/a.html", Response::Ok("text/html", a));
  server_.Serve("/", Response::Ok("text/html", "<p>root"));
  server_.Serve("/error.html", Response::Status(500, "Internal Server Error", "Server: test\r\n"));
  server_.Serve("/pic.gif", Response::Ok("image/gif", std::string(1 << 20, 'g')));
  server_.Serve("/sub/page.html", Response::Ok("text/html", "<p>sub"));
  Crawl("/index.html");

  EXPECT_EQ(checked_.broken,
            (Lines{
                Url("/gone.gif") + " (404 Not Found), on " + Url("/index.html"),
                Url("/missing.html") + " (404 Not Found), on " + Url("/index.html"),
                Url("/error.html") + " (500 Internal Server Error), on " + Url("/index.html"),
                Url("/sub/") + " (404 Not Found), directory on " + Url("/index.html"),
                refused + "/x.html (network failure), on " + Url("/index.html"),
                refused + "/ (network failure), directory on " + Url("/index.html"),
            }));
  EXPECT_EQ(ListTree(dir_.path()), "qr.log\n");
  EXPECT_EQ(checked_.bodyBytes,
            static_cast<long long>(index.size() + a.size() + std::string("<p>root<p>sub").size()));
  const Lines messages = LogMessagesAt(2);
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "Remote File Exists"), 1);  // pic.gif
}

// A start page that fails is told without a page it was found on.
TEST_F(SpiderTest, ABrokenStartPageIsToldAsOne) {
  Crawl("/nothing.html");
  EXPECT_EQ(checked_.broken, (Lines{Url("/nothing.html") + " (404 Not Found), a start page"}));
  EXPECT_EQ(ListTree(dir_.path()), "qr.log\n");
}

// The offline copy's walk: robots.txt read and honoured (a refused link is no broken one), a
// stylesheet read for its links, which are told as found on it; nothing stored or converted.
TEST_F(SpiderTest, AnOfflineCopysWalkStoresNothingAndTellsWhereEachLinkWasFound) {
  server_.Serve("/robots.txt", Response::Ok("text/plain", "User-agent: *\nDisallow: /private/\n"));
  server_.Serve("/index.html",
                Response::Ok("text/html",
                             "<link rel=stylesheet href=\"style.css\"><img src=\"pic.gif\">"
                             "<img src=\"missing.png\"><a href=\"private/p.html\">"
                             "<a href=\"gone.html\">"));
  server_.Serve("/style.css",
                Response::Ok("text/css", "@font-face { src: url(font.woff) } body { color: red }"));
  server_.Serve("/pic.gif", Response::Ok("image/gif", "GIF89a"));
  surface_.SetTicked(IDM_OFFLINE_COPY, true);
  Crawl("/index.html");

  EXPECT_EQ(checked_.broken,
            (Lines{Url("/missing.png") + " (404 Not Found), on " + Url("/index.html"),
                   Url("/gone.html") + " (404 Not Found), on " + Url("/index.html"),
                   Url("/font.woff") + " (404 Not Found), on " + Url("/style.css")}));
  EXPECT_EQ(ListTree(dir_.path()), "qr.log\n");
  const Lines paths = server_.RequestPaths();
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/private/p.html"), 0);
  const Lines messages = LogMessagesAt(0);
  EXPECT_EQ(std::count(messages.begin(), messages.end(),
                       "Checking Links As An Offline Copy Reads Pages: no file stored"),
            1);
  for (const std::string& message : messages)
    EXPECT_EQ(message.rfind("Offline Copy:", 0), std::string::npos) << message;
}

// Three jobs tell what one does, in the same order, and store nothing either.
TEST_F(SpiderTest, WorkersFetchingAheadTellTheSameAndStoreNothing) {
  std::string index;
  for (int i = 0; i < 8; ++i) {
    const std::string name = "p" + std::to_string(i) + (i % 2 ? ".gif" : ".html");
    index += i % 2 ? "<img src=\"" + name + "\">" : "<a href=\"" + name + "\">";
    if (i % 4 != 0)
      server_.Serve("/" + name, i % 2 ? Response::Ok("image/gif", std::string(100000, 'g'))
                                      : Response::Ok("text/html", "<p>page"));
  }
  server_.Serve("/", Response::Ok("text/html", index));
  Lines told[2];
  long long bytes[2] = {0, 0};
  for (const int jobs : {1, 3}) {
    SCOPED_TRACE(std::to_string(jobs) + " jobs");
    ScopedTempDir runDirectory;
    RecordingSurface surface;
    surface.ListAdd(IDC_EXT_LIST, ".gif");
    surface.ListAdd(IDC_PAGE_LIST, Url("/"));
    surface.SetControlText(IDC_DEPTH, "2");
    settings_.fetch.jobs = jobs;
    Checked checked;
    CrawlThreadProc(&surface, settings_, &checked);
    EXPECT_EQ(ListTree(runDirectory.path()), "qr.log\n");
    told[jobs == 3] = checked.broken;
    bytes[jobs == 3] = checked.bodyBytes;
  }
  EXPECT_EQ(told[1], told[0]);
  EXPECT_EQ(told[0].size(), 2u);  // p0.html and p4.html
  EXPECT_EQ(bytes[1], bytes[0]);
}

TEST(FailureOfTest, SaysWhatFailedByTheStatusLineOrTheClass) {
  // clang-format off
  const struct { RetrievalOutcome outcome; const char* statusLine; const char* shown; } cases[] = {
      {RetrievalOutcome::ServerError, "HTTP/1.0 404 Not Found\r", "404 Not Found"},
      {RetrievalOutcome::ServerError, "HTTP/1.1 503 Service\x1b[2J Unavailable", "503 Service%1B[2J Unavailable"},
      {RetrievalOutcome::ServerError, "HTTP/1.0 301 Moved Permanently", "301 Moved Permanently"},
      {RetrievalOutcome::ServerError, "garbage", "garbage"},
      {RetrievalOutcome::ServerError, "", "server error"},
      {RetrievalOutcome::NetworkFailure, "", "network failure"},
      {RetrievalOutcome::NetworkFailure, "HTTP/1.0 200 OK", "network failure"},  // a body cut
      {RetrievalOutcome::TlsVerificationFailure, "", "TLS verification failure"},
      {RetrievalOutcome::OtherFailure, "", "other failure"},
      {RetrievalOutcome::Stored, "HTTP/1.0 200 OK", ""},
      {RetrievalOutcome::Stopped, "", ""},
      {RetrievalOutcome::Kept, "HTTP/1.0 304 Not Modified", ""},
      {RetrievalOutcome::Refused, "", ""},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statusLine);
    EXPECT_EQ(FailureOf(c.outcome, c.statusLine), c.shown);
  }
}

}  // namespace
