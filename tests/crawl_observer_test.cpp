// What the crawl run tells its observer: the levels, the entries taken, each retrieval begun and
// the body bytes it stored, in the order they happen.

#include "engine/crawl_observer.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/crawl_run.h"
#include "engine/memory_surface.h"
#include "engine/stop_flag.h"
#include "tests/support/engine_scope.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"

namespace {

// Every call as one line: "level 1/2", "page 0 <url>", "object 3 <url>", "get /a.html",
// "body 1000".
class RecordingObserver : public CrawlObserver {
 public:
  void LevelBegun(unsigned level, unsigned maximumLevel) override {
    events.push_back("level " + std::to_string(level) + "/" + std::to_string(maximumLevel));
  }
  void EntryTaken(ControlId list, int index, const std::string& url) override {
    events.push_back((list == IDC_PAGE_LIST ? "page " : "object ") + std::to_string(index) + " " +
                     url);
  }
  void RetrievalBegun(const std::string& host, const std::string& path) override {
    EXPECT_EQ(host, "127.0.0.1");
    events.push_back("get " + path);
  }
  void BodyReceived(std::size_t bytes) override {
    EXPECT_GT(bytes, 0u);
    EXPECT_LE(bytes, 1000u);  // one receive's worth at most
    events.push_back("body " + std::to_string(bytes));
    if (stopAtFirstBody) g_bStop = 1;
  }

  std::vector<std::string> events;
  bool stopAtFirstBody = false;
};

// The body bytes told after each "get", added up, by path.
std::vector<std::pair<std::string, long long>> BytesPerRetrieval(
    const std::vector<std::string>& events) {
  std::vector<std::pair<std::string, long long>> retrievals;
  for (const std::string& event : events) {
    if (event.starts_with("get ")) retrievals.emplace_back(event.substr(4), 0);
    if (event.starts_with("body ")) {
      EXPECT_FALSE(retrievals.empty()) << "body bytes before any retrieval";
      if (!retrievals.empty()) retrievals.back().second += std::stoll(event.substr(5));
    }
  }
  return retrievals;
}

std::vector<std::string> EventsBeginningWith(const std::vector<std::string>& events,
                                             const std::string& prefix) {
  std::vector<std::string> kept;
  for (const std::string& event : events)
    if (event.starts_with(prefix)) kept.push_back(event);
  return kept;
}

class CrawlObserverTest : public ::testing::Test {
 protected:
  // A start page with a link that is redirected, a link to a missing page and an image; the
  // redirect's target is a page of 2,500 bytes, so its body comes in several receives.
  void SetUp() override {
    const std::string big(2500, 'b');
    server_.Serve("/", Response::Ok("text/html",
                                    "<a href=\"moved.html\"><a href=\"gone.html\">"
                                    "<img src=\"o1.gif\">"));
    server_.Serve("/moved.html", Response::Redirect(server_.Url("/big.html")));
    server_.Serve("/big.html", Response::Ok("text/html", big));
    server_.Serve("/o1.gif", Response::Ok("image/gif", "GIF89a1"));
    window_.ListAdd(IDC_EXT_LIST, ".gif");
    window_.ListAdd(IDC_PAGE_LIST, server_.Url("/"));
  }

  EngineTestScope engine_;
  ScopedTempDir dir_;
  TestHttpServer server_;
  MemorySurface window_;
  RecordingObserver observer_;
};

TEST_F(CrawlObserverTest, TellsLevelsEntriesRetrievalsAndBodyBytes) {
  window_.SetControlText(IDC_DEPTH, "3");
  CrawlThreadProc(&window_, TestSettings(), &observer_);
  const std::vector<std::string>& events = observer_.events;

  // Every level begins, also one with nothing left to take, and before its entries.
  EXPECT_EQ(EventsBeginningWith(events, "level "),
            (std::vector<std::string>{"level 1/3", "level 2/3", "level 3/3"}));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), "level 1/3");

  // Each entry of both lists is taken once, with its text, in list order across the levels.
  std::vector<std::string> pages, objects;
  const std::vector<std::string> pageEntries = window_.Entries(IDC_PAGE_LIST);
  const std::vector<std::string> objectEntries = window_.Entries(IDC_TOKEN_LIST);
  for (std::size_t i = 0; i < pageEntries.size(); ++i)
    pages.push_back("page " + std::to_string(i) + " " + pageEntries[i]);
  for (std::size_t i = 0; i < objectEntries.size(); ++i)
    objects.push_back("object " + std::to_string(i) + " " + objectEntries[i]);
  EXPECT_EQ(EventsBeginningWith(events, "page "), pages);
  EXPECT_EQ(EventsBeginningWith(events, "object "), objects);

  // One retrieval begins for each request the server saw, a redirect's target as its own; only
  // a 200 response's body is told, all of it.
  std::vector<std::string> requested;
  for (const std::string& path : server_.RequestPaths()) requested.push_back("get " + path);
  EXPECT_EQ(EventsBeginningWith(events, "get "), requested);
  std::map<std::string, long long> expectedBytes = {
      {"/", 59}, {"/moved.html", 0}, {"/big.html", 2500}, {"/gone.html", 0}, {"/o1.gif", 7}};
  for (const auto& [path, bytes] : BytesPerRetrieval(events)) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(expectedBytes.contains(path));
    EXPECT_EQ(bytes, expectedBytes[path]);
  }
}

// After a stop no entry is taken and nothing more is fetched, but the remaining levels still
// begin, as the log's "Recursion Level" lines do.
TEST_F(CrawlObserverTest, AfterAStopOnlyTheLevelsAreTold) {
  window_.SetControlText(IDC_DEPTH, "3");
  observer_.stopAtFirstBody = true;
  CrawlThreadProc(&window_, TestSettings(), &observer_);
  std::vector<std::string> events = observer_.events;
  ASSERT_EQ(events.size(), 6u) << ::testing::PrintToString(events);
  EXPECT_TRUE(events[3].starts_with("body ")) << events[3];
  events[3] = "body";
  EXPECT_EQ(events, (std::vector<std::string>{"level 1/3", "page 0 " + server_.Url("/"), "get /",
                                              "body", "level 2/3", "level 3/3"}));
}

}  // namespace
