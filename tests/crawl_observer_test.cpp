// What the crawl run tells its observer: the levels, the entries taken, each retrieval begun, the
// body bytes it stored and how it ended, in the order they happen.

#include "engine/context/crawl_observer.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/context/crawl_context.h"
#include "engine/context/stop_flag.h"
#include "engine/links/url_split.h"
#include "engine/retrieval/page_retrieval.h"
#include "engine/run/crawl_run.h"
#include "engine/surface/memory_surface.h"
#include "tests/support/engine_scope.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/log_lines.h"
#include "tests/support/recording_surface.h"
#include "tests/support/refusing_port.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"
#include "tests/support/test_http_server.h"
#include "tests/support/test_tls_server.h"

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
  void RetrievalEnded(RetrievalOutcome outcome) override {
    events.push_back("end " + std::to_string(static_cast<int>(outcome)));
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
  // Each entry's retrieval ends once, the redirect and its target as one.
  EXPECT_EQ(EventsBeginningWith(events, "end ").size(), pageEntries.size() + objectEntries.size());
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
  // The start page's close is late, so the stop at its first body bytes cuts the body.
  server_.Serve("/", Script()
                         .Send("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n"
                               "<a href=\"moved.html\"><a href=\"gone.html\"><img src=\"o1.gif\">")
                         .Pause(30000));
  window_.SetControlText(IDC_DEPTH, "3");
  observer_.stopAtFirstBody = true;
  CrawlThreadProc(&window_, TestSettings(), &observer_);
  std::vector<std::string> events = observer_.events;
  ASSERT_EQ(events.size(), 7u) << ::testing::PrintToString(events);
  EXPECT_TRUE(events[3].starts_with("body ")) << events[3];
  events[3] = "body";
  const std::string stopped = "end " + std::to_string(static_cast<int>(RetrievalOutcome::Stopped));
  EXPECT_EQ(events, (std::vector<std::string>{"level 1/3", "page 0 " + server_.Url("/"), "get /",
                                              "body", stopped, "level 2/3", "level 3/3"}));
}

// Tells how one retrieval ended, and how many log lines stood when it was told.
class OutcomeObserver : public CrawlObserver {
 public:
  void RetrievalEnded(RetrievalOutcome outcome) override {
    outcomes.push_back(outcome);
    linesWhenTold = LogLines().size();
  }
  std::vector<RetrievalOutcome> outcomes;
  std::size_t linesWhenTold = 0;
};

// Each exit of a retrieval tells its outcome once, after the last line it logs: a followed
// redirect by its last hop, a header that never came whole as a network failure, a response
// that is not followed as the server's error, a URL that is not fetched or a file that cannot
// be written as another failure.
TEST(RetrievalOutcomeTest, EachExitTellsItsOutcomeOnceAfterItsLines) {
  EngineTestScope engine;
  TestHttpServer server;
  TestTlsServer tls(TestCertificates::Get().good);
  TestTlsServer selfSigned(TestCertificates::Get().selfSigned);
  TestTlsServer resetting(TestCertificates::Get().good);
  resetting.SetHandshake(TlsHandshake::ResetOnHello);
  RefusingPort refusing;
  using O = RetrievalOutcome;
  const std::string length = "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n";
  server.Serve("/ok", Response::Ok("text/plain", "fine"));
  server.Serve("/empty", Response::Ok("text/plain", ""));
  server.Serve("/moved", Response::Redirect(server.Url("/ok")));
  server.Serve("/moved-to-gone", Response::Redirect(server.Url("/gone")));
  server.Serve("/moved-to-ftp", Response::Redirect("ftp://127.0.0.1/x"));
  server.Serve("/permanent", Response::Redirect(server.Url("/ok"), 301));
  server.Serve("/no-number", Response::Raw("HTTP/1.0 OK\r\nA: b\r\n\r\n"));
  server.Serve("/not-http", Response::Raw("garbage\r\n"));
  server.Serve("/closes", Script().Close());
  server.Serve("/cut-header", Response::Raw("HTTP/1.0 200 OK\r\nA: b"));
  server.Serve("/long-header",
               Response::Raw("HTTP/1.0 200 OK\r\nX: " + std::string(kMaxHeaderBytes, 'x')));
  server.Serve("/short", Response::Raw(length + "abc"));
  server.Serve("/whole", Response::Raw(length + "0123456789"));
  server.Serve("/big.bin", Response::Ok("application/octet-stream", std::string(20000, 'b')));
  tls.Serve("/ok", Response::Ok("text/plain", "fine"));
  const std::string refused = "http://127.0.0.1:" + std::to_string(refusing.port()) + "/";
  const std::string unresolvable = "http://no-such-host-" + std::string(64, 'x') + ".invalid/";
  const struct {
    const char* name;
    std::string url;
    O outcome;
    std::function<std::shared_ptr<void>(RecordingSurface&)> arrange;
  } cases[] = {
      {"stored", server.Url("/ok"), O::Stored, nullptr},
      {"empty body", server.Url("/empty"), O::Stored, nullptr},
      {"whole Content-Length", server.Url("/whole"), O::Stored, nullptr},
      {"redirect to a page", server.Url("/moved"), O::Stored, nullptr},
      {"redirect to a missing page", server.Url("/moved-to-gone"), O::ServerError, nullptr},
      {"404", server.Url("/gone"), O::ServerError, nullptr},
      {"301", server.Url("/permanent"), O::ServerError, nullptr},
      {"status without number", server.Url("/no-number"), O::ServerError, nullptr},
      {"first line without blank", server.Url("/not-http"), O::ServerError, nullptr},
      {"closed at once", server.Url("/closes"), O::NetworkFailure, nullptr},
      {"header cut", server.Url("/cut-header"), O::NetworkFailure, nullptr},
      {"body short of its length", server.Url("/short"), O::NetworkFailure, nullptr},
      {"refused connect", refused, O::NetworkFailure, nullptr},
      {"failed look-up", unresolvable, O::NetworkFailure, nullptr},
      {"header too long", server.Url("/long-header"), O::OtherFailure, nullptr},
      {"not an http URL", "ftp://127.0.0.1/x", O::OtherFailure, nullptr},
      {"URL too long", server.Url("/" + std::string(kMaxUrlBytes, 'u')), O::OtherFailure, nullptr},
      {"redirect to ftp", server.Url("/moved-to-ftp"), O::OtherFailure, nullptr},
      {"https switched off", tls.Url("/ok"), O::OtherFailure, nullptr},
      {"https", tls.Url("/ok"), O::Stored,
       [](RecordingSurface& s) -> std::shared_ptr<void> {
         s.SetTicked(IDM_FETCH_HTTPS, true);
         return nullptr;
       }},
      {"unverified peer", selfSigned.Url("/ok"), O::TlsVerificationFailure,
       [](RecordingSurface& s) -> std::shared_ptr<void> {
         s.SetTicked(IDM_FETCH_HTTPS, true);
         return nullptr;
       }},
      {"other failed handshake", resetting.Url("/ok"), O::NetworkFailure,
       [](RecordingSurface& s) -> std::shared_ptr<void> {
         s.SetTicked(IDM_FETCH_HTTPS, true);
         return nullptr;
       }},
      {"failed write", server.Url("/big.bin"), O::OtherFailure,
       [](RecordingSurface&) -> std::shared_ptr<void> {
         return std::make_shared<ScopedFileSizeLimit>(8192);
       }},
      {"stop after connecting", server.Url("/ok"), O::Stopped,
       [](RecordingSurface& s) -> std::shared_ptr<void> {
         s.onText = [](ControlId control, const std::string& text) {
           if (control == IDC_STATUS && text == "Get URL") g_bStop = 1;
         };
         return nullptr;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    WriteCertificatePem(dir.path() / "ca.pem", TestCertificates::Get().ca.certificate);
    CrawlSettings settings = TestSettings();
    settings.tls = {(dir.path() / "ca.pem").string(), true};
    RecordingSurface surface;
    std::shared_ptr<void> kept = c.arrange ? c.arrange(surface) : nullptr;
    OutcomeObserver observer;
    {
      CrawlContext context(settings);
      FetchUrl(surface, c.url, 1, context, &observer);
    }
    kept.reset();
    g_bStop = 0;
    EXPECT_EQ(observer.outcomes, std::vector<RetrievalOutcome>{c.outcome});
    EXPECT_EQ(observer.linesWhenTold, LogLines().size());
  }
}

}  // namespace
