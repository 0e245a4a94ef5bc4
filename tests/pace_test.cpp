// The pace of a run and how it meets failures (PaceSettings): the wait between requests, the
// random wait, the rate limit shared by every job, and the tries of a failed request with their
// waits, against the loopback test server. No wait is slept: every thread keeps a time of its
// own that only the waits it asks of the pacing point move on, so a test sees each wait as the
// run computes it, and the rate through the time that passes.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/context/request_spacing.h"
#include "engine/context/stop_flag.h"
#include "engine/retrieval/page_retrieval.h"
#include "engine/retrieval/retry_policy.h"
#include "engine/run/crawl_run.h"
#include "engine/surface/memory_surface.h"
#include "engine/update/http_date.h"
#include "log/activity_log.h"
#include "tests/support/engine_scope.h"
#include "tests/support/log_lines.h"
#include "tests/support/refusing_port.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Lines = std::vector<std::string>;
using TimePoint = std::chrono::steady_clock::time_point;

// ----- the time of the test's run ---------------------------------------------------------------

// Each thread's own time; a thread made during the run (a worker) starts at the epoch.
thread_local TimePoint t_now{};

// Every wait the run asked for, in the order asked, and the latest time any thread reached.
struct Waits {
  std::mutex mutex;
  std::vector<std::pair<PacedWait, microseconds>> asked;
  TimePoint latest{};

  // The lengths of the waits of one kind, in milliseconds, in order.
  std::vector<long long> Of(PacedWait kind) {
    std::lock_guard lock(mutex);
    std::vector<long long> lengths;
    for (const auto& [what, length] : asked)
      if (what == kind) lengths.push_back(std::chrono::duration_cast<milliseconds>(length).count());
    return lengths;
  }
  std::size_t Count() {
    std::lock_guard lock(mutex);
    return asked.size();
  }
};

// Settings that sleep nothing and measure every wait on the threads' own times.
CrawlSettings PacedSettings(Waits& waits) {
  t_now = TimePoint{};
  CrawlSettings settings = TestSettings();
  settings.pacing.now = [] { return t_now; };
  settings.pacing.waitObserver = [&waits](PacedWait kind, microseconds length) {
    t_now += length;
    std::lock_guard lock(waits.mutex);
    waits.asked.emplace_back(kind, length);
    waits.latest = std::max(waits.latest, t_now);
  };
  return settings;
}

// What the observer hears: the outcomes told and the retrievals begun.
class Outcomes final : public CrawlObserver {
 public:
  void RetrievalBegun(const std::string&, const std::string& path) override {
    begun.push_back(path);
  }
  void RetrievalEnded(RetrievalOutcome outcome) override { ended.push_back(outcome); }
  Lines begun;
  std::vector<RetrievalOutcome> ended;
};

Script Answer(int code, const std::string& reason, const std::string& lines = "") {
  return Response::Status(code, reason, lines + "Content-Type: text/plain\r\n", reason);
}

// A body whose header announces `length` bytes.
Script Body(const std::string& bytes, std::size_t length) {
  return Response::Status(
      200, "OK", "Content-Type: text/plain\r\nContent-Length: " + std::to_string(length) + "\r\n",
      bytes);
}

// A fixed time of the program's clock, so that a Retry-After date says how far away it is.
constexpr std::time_t kClockTime = 1700000000;
std::time_t FixedClock() { return kClockTime; }

class PaceTest : public ::testing::Test {
 protected:
  PaceTest() : engine_(FixedClock) { surface_.ListAdd(IDC_EXT_LIST, ".gif"); }

  // One retrieval of the server's `path` on a context of its own.
  void Fetch(const std::string& path) {
    CrawlContext context(settings_);
    FetchUrl(surface_, server_.Url(path), 1, context, &outcomes_);
  }
  // A crawl run from the server's `path`.
  void Crawl(const std::string& path, const std::string& depth) {
    surface_.ListAdd(IDC_PAGE_LIST, server_.Url(path));
    surface_.SetControlText(IDC_DEPTH, depth);
    EXPECT_EQ(CrawlThreadProc(&surface_, settings_, &outcomes_), kCrawlThreadExitCode);
  }

  EngineTestScope engine_;
  ScopedTempDir dir_;
  TestHttpServer server_;
  MemorySurface surface_;
  Outcomes outcomes_;
  Waits waits_;
  CrawlSettings settings_ = PacedSettings(waits_);
};

// ----- the wait between requests ----------------------------------------------------------------

// --wait comes before every request of the run but its first: a redirect followed and a page's
// links alike; a retry has its own wait instead (unless --waitretry is 0); and without --wait
// no wait is asked at all.
TEST_F(PaceTest, TheWaitComesBeforeEveryRequestButTheFirst) {
  server_.Serve("/", Response::Ok("text/html", "<a href=\"a.html\"><a href=\"b.html\">"));
  server_.Serve("/a.html", Response::Ok("text/html", "a"));
  server_.Serve("/b.html", Response::Redirect(server_.Url("/c.html")));
  server_.Serve("/c.html", Response::Ok("text/html", "c"));
  settings_.pace.wait = milliseconds(1500);
  Crawl("/", "2");
  EXPECT_EQ(server_.RequestPaths(), (Lines{"/", "/a.html", "/b.html", "/c.html"}));
  EXPECT_EQ(waits_.Of(PacedWait::BetweenRetrievals), (std::vector<long long>{1500, 1500, 1500}));
  EXPECT_EQ(waits_.Count(), 3u);
  EXPECT_EQ(ReadFileBytes("127.0.0.1/c.html"), "c");
}

TEST_F(PaceTest, ARetryWaitsItsOwnWaitInsteadOfTheWaitBetweenRequests) {
  const struct {
    const char* name;
    milliseconds waitRetry;
    std::vector<long long> between, beforeRetry;
  } cases[] = {
      {"a retry's own wait", seconds(10), {1500}, {1000}},
      {"--waitretry 0 keeps the retry to --wait", milliseconds(0), {1500, 1500}, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestHttpServer server;
    server.ServeInTurn("/x", {Answer(503, "Busy"), Response::Ok("text/plain", "x")});
    server.Serve("/y", Response::Ok("text/plain", "y"));
    Waits waits;
    CrawlSettings settings = PacedSettings(waits);
    settings.pace.wait = milliseconds(1500);
    settings.pace.tries = 2;
    settings.pace.waitRetry = c.waitRetry;
    CrawlContext context(settings);
    FetchUrl(surface_, server.Url("/y"), 1, context);
    FetchUrl(surface_, server.Url("/x"), 1, context);
    EXPECT_EQ(server.RequestPaths(), (Lines{"/y", "/x", "/x"}));
    EXPECT_EQ(waits.Of(PacedWait::BetweenRetrievals), c.between);
    EXPECT_EQ(waits.Of(PacedWait::BeforeRetry), c.beforeRetry);
  }
}

// The offline copy asks for robots.txt before an origin's first page: that is a request too.
TEST_F(PaceTest, RobotsTxtIsWaitedForAsEveryRequestIs) {
  server_.Serve("/", Response::Ok("text/html", "<img src=\"i.gif\">"));
  server_.Serve("/i.gif", Response::Ok("image/gif", "GIF89a"));
  surface_.SetTicked(IDM_OFFLINE_COPY, true);
  settings_.pace.wait = seconds(2);
  Crawl("/", "1");
  EXPECT_EQ(server_.RequestPaths(), (Lines{"/robots.txt", "/", "/i.gif"}));
  EXPECT_EQ(waits_.Of(PacedWait::BetweenRetrievals), (std::vector<long long>{2000, 2000}));
}

TEST_F(PaceTest, ARandomWaitIsHalfToOneAndAHalfTimesTheWaitDrawnForEachRequest) {
  std::string links;
  for (int i = 0; i < 12; ++i) links += "<a href=\"p" + std::to_string(i) + ".html\">";
  server_.Serve("/", Response::Ok("text/html", links));
  server_.ServeDefault(Response::Ok("text/html", "page"));
  settings_.pace.wait = seconds(2);
  settings_.pace.randomWait = true;
  Crawl("/", "2");
  const std::vector<long long> between = waits_.Of(PacedWait::BetweenRetrievals);
  ASSERT_EQ(between.size(), 12u);
  for (long long length : between) {
    EXPECT_GE(length, 1000);
    EXPECT_LE(length, 3000);
  }
  EXPECT_NE(*std::min_element(between.begin(), between.end()),
            *std::max_element(between.begin(), between.end()));
}

// The spacing is the run's, whichever thread asks: starts are given a wait apart in the order
// asked, and a request that ends later than its successor's turn moves the next turn after it.
TEST(RequestSpacingTest, EveryThreadsRequestsAreGivenTurnsAWaitApart) {
  std::mutex mutex;
  std::vector<long long> told;
  PacingSettings pacing;
  pacing.mode = PacingMode::NoWaits;
  std::atomic<long long> nowMs{0};
  pacing.now = [&nowMs] { return TimePoint(milliseconds(nowMs.load())); };
  pacing.waitObserver = [&](PacedWait kind, microseconds length) {
    EXPECT_EQ(kind, PacedWait::BetweenRetrievals);
    std::lock_guard lock(mutex);
    told.push_back(std::chrono::duration_cast<milliseconds>(length).count());
  };
  PaceSettings pace;
  pace.wait = milliseconds(500);
  RequestSpacing spacing(pace, pacing);
  ASSERT_TRUE(spacing.Spaces());
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] { EXPECT_TRUE(spacing.BeforeRequest(true, nullptr)); });
  for (std::thread& thread : threads) thread.join();
  std::sort(told.begin(), told.end());
  EXPECT_EQ(told, (std::vector<long long>{500, 1000, 1500}));

  told.clear();
  nowMs = 10000;  // every request so far ends now
  spacing.AfterRequest();
  EXPECT_TRUE(spacing.BeforeRequest(false, nullptr));  // a retry: at once, and counted
  EXPECT_TRUE(spacing.BeforeRequest(true, nullptr));
  EXPECT_EQ(told, (std::vector<long long>{500}));
}

// ----- the rate limit ---------------------------------------------------------------------------

TEST_F(PaceTest, TheRateLimitHoldsABodyToItsBytesASecond) {
  const std::string body(200000, 'r');
  server_.Serve("/big.gif", Response::Ok("application/octet-stream", body));
  settings_.pace.limitRateBytes = 25000;
  Fetch("/big.gif");
  EXPECT_EQ(ReadFileBytes("127.0.0.1/big.gif"), body);
  const double elapsed = std::chrono::duration<double>(waits_.latest - TimePoint{}).count();
  EXPECT_NEAR(static_cast<double>(body.size()) / elapsed, 25000.0, 25000.0 * 0.01);
  EXPECT_EQ(waits_.Of(PacedWait::RateLimit).size(), waits_.Count());
  // A quarter of a second's bytes a receive at most: the waits stay short.
  for (long long length : waits_.Of(PacedWait::RateLimit)) EXPECT_LE(length, 251);
}

// The workers that fetch ahead share the limit: three bodies fetched at once take as long as the
// three would one after the other.
TEST_F(PaceTest, TheRateLimitIsTheWholeRunsAcrossJobs) {
  std::string page;
  for (int i = 0; i < 3; ++i) {
    const std::string name = "o" + std::to_string(i) + ".gif";
    page += "<img src=\"" + name + "\">";
    server_.Serve("/" + name,
                  Response::Ok("image/gif", std::string(60000, static_cast<char>('a' + i))));
  }
  server_.Serve("/", Response::Ok("text/html", page));
  settings_.pace.limitRateBytes = 30000;
  settings_.fetch.jobs = 3;
  Crawl("/", "1");
  EXPECT_EQ(ReadFileBytes("127.0.0.1/o2.gif"), std::string(60000, 'c'));
  const double bytes = 3 * 60000.0 + static_cast<double>(page.size());
  const double elapsed = std::chrono::duration<double>(waits_.latest - TimePoint{}).count();
  EXPECT_NEAR(bytes / elapsed, 30000.0, 30000.0 * 0.01);
}

// ----- tries ------------------------------------------------------------------------------------

TEST(RetryPolicyTest, WhatIsTriedAgain) {
  PaceSettings pace;
  pace.tries = 3;
  pace.retryOnHttpError = {404};
  const RetryPolicy policy(pace);
  const struct {
    RetrievalOutcome outcome;
    int status;
    int tryNumber;
    bool again;
  } cases[] = {
      {RetrievalOutcome::NetworkFailure, 0, 1, true},
      {RetrievalOutcome::NetworkFailure, 200, 2, true},  // a body cut short
      {RetrievalOutcome::NetworkFailure, 0, 3, false},   // no try left
      {RetrievalOutcome::ServerError, 500, 1, true},
      {RetrievalOutcome::ServerError, 503, 1, true},
      {RetrievalOutcome::ServerError, 599, 1, true},
      {RetrievalOutcome::ServerError, 429, 1, true},
      {RetrievalOutcome::ServerError, 404, 1, true},  // named
      {RetrievalOutcome::ServerError, 403, 1, false},
      {RetrievalOutcome::ServerError, 301, 1, false},
      {RetrievalOutcome::ServerError, 0, 1, false},  // an answer that was no HTTP
      {RetrievalOutcome::Stored, 200, 1, false},
      {RetrievalOutcome::TlsVerificationFailure, 0, 1, false},
      {RetrievalOutcome::OtherFailure, 200, 1, false},
      {RetrievalOutcome::Stopped, 0, 1, false},
      {RetrievalOutcome::Kept, 304, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.outcome)) + " " + std::to_string(c.status));
    EXPECT_EQ(policy.TriesAgain({c.outcome, c.status, {}}, c.tryNumber), c.again);
  }
  EXPECT_FALSE(RetryPolicy(PaceSettings{}).TriesAgain({RetrievalOutcome::NetworkFailure, 0, {}}, 1))
      << "one try, as ever";
}

TEST(RetryPolicyTest, TheWaitBeforeATry) {
  PaceSettings pace;
  pace.waitRetry = milliseconds(2500);
  const RetryPolicy policy(pace);
  const std::time_t now = kClockTime;
  const struct {
    int nextTry;
    std::string retryAfter;
    long long milliseconds;
  } cases[] = {
      {2, "", 1000},
      {3, "", 2000},
      {4, "", 2500},  // the back-off stops at --waitretry
      {9, "", 2500},
      {2, "7", 7000},
      {2, " 7 ", 7000},
      {4, "1", 2500},  // shorter than the back-off
      {2, "600", 600000},
      {2, "601", 600000},  // the bound
      {2, "99999999999999999999999", 600000},
      {2, FormatHttpDate(now + 30), 30000},
      {2, FormatHttpDate(now - 30), 1000},  // past
      {2, FormatHttpDate(now + 86400), 600000},
      {2, "soon", 1000},
      {2, "-5", 1000},
      {2, "1.5", 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.nextTry) + " \"" + c.retryAfter + "\"");
    EXPECT_EQ(policy.WaitBefore(c.nextTry, c.retryAfter, now), milliseconds(c.milliseconds));
  }
  EXPECT_EQ(RetryLine(2, 3, milliseconds(1000)), "Retrying (2 of 3) after 1 s");
  EXPECT_EQ(RetryLine(5, 1000, milliseconds(2500)), "Retrying (5 of 1000) after 2500 ms");
}

// The requests a failed retrieval makes, the waits between them, its lines, the file it leaves
// and the one outcome the observer hears.
TEST_F(PaceTest, AFailedRequestIsMadeAgainWhileTriesAreLeft) {
  const std::string inHalfAMinute = FormatHttpDate(kClockTime + 30);
  const struct {
    const char* name;
    std::vector<Script> scripts;  // for /x.txt, in turn
    int tries;
    std::vector<int> retryOn;
    std::size_t requests;
    std::vector<long long> waits;
    RetrievalOutcome outcome;
    const char* file;  // null: none stored
    Lines lines;       // the lines at levels 2 and 3, in order
  } cases[] = {
      {"two 503 and a 200",
       {Answer(503, "Busy"), Answer(503, "Busy"), Response::Ok("text/plain", "third")},
       3,
       {},
       3,
       {1000, 2000},
       RetrievalOutcome::Stored,
       "third",
       {"ERROR -- HTTP/1.0 503 Busy\r.", "Retrying (2 of 3) after 1 s",
        "ERROR -- HTTP/1.0 503 Busy\r.", "Retrying (3 of 3) after 2 s", "Read 5 bytes"}},
      {"the tries run out",
       {Answer(500, "Broken")},
       2,
       {},
       2,
       {1000},
       RetrievalOutcome::ServerError,
       nullptr,
       {"ERROR -- HTTP/1.0 500 Broken\r.", "Retrying (2 of 2) after 1 s",
        "ERROR -- HTTP/1.0 500 Broken\r."}},
      {"one try, as ever",
       {Answer(503, "Busy"), Response::Ok("text/plain", "x")},
       1,
       {},
       1,
       {},
       RetrievalOutcome::ServerError,
       nullptr,
       {"ERROR -- HTTP/1.0 503 Busy\r."}},
      {"429 with Retry-After in seconds",
       {Answer(429, "Too Many", "Retry-After: 7\r\n"), Response::Ok("text/plain", "x")},
       2,
       {},
       2,
       {7000},
       RetrievalOutcome::Stored,
       "x",
       {"ERROR -- HTTP/1.0 429 Too Many\r.", "Retrying (2 of 2) after 7 s", "Read 1 bytes"}},
      {"503 with Retry-After as a date",
       {Answer(503, "Busy", "Retry-After: " + inHalfAMinute + "\r\n"),
        Response::Ok("text/plain", "x")},
       2,
       {},
       2,
       {30000},
       RetrievalOutcome::Stored,
       "x",
       {"ERROR -- HTTP/1.0 503 Busy\r.", "Retrying (2 of 2) after 30 s", "Read 1 bytes"}},
      {"Retry-After beyond the bound",
       {Answer(503, "Busy", "Retry-After: 86400\r\n"), Response::Ok("text/plain", "x")},
       2,
       {},
       2,
       {600000},
       RetrievalOutcome::Stored,
       "x",
       {"ERROR -- HTTP/1.0 503 Busy\r.", "Retrying (2 of 2) after 600 s", "Read 1 bytes"}},
      {"a 404 stands",
       {Response::NotFound(), Response::Ok("text/plain", "x")},
       3,
       {},
       1,
       {},
       RetrievalOutcome::ServerError,
       nullptr,
       {"ERROR -- HTTP/1.0 404 Not Found\r."}},
      {"a 404 named by --retry-on-http-error",
       {Response::NotFound(), Response::Ok("text/plain", "x")},
       3,
       {404},
       2,
       {1000},
       RetrievalOutcome::Stored,
       "x",
       {"ERROR -- HTTP/1.0 404 Not Found\r.", "Retrying (2 of 3) after 1 s", "Read 1 bytes"}},
      {"a body cut short is stored again from its start",
       {Body("AAAAAAAAAAAAAAA", 20), Body("BBBBB", 5)},
       2,
       {},
       2,
       {1000},
       RetrievalOutcome::Stored,
       "BBBBB",
       {"Connection closed after 15 of 20 bytes (Content-Length)", "Retrying (2 of 2) after 1 s",
        "Read 5 bytes"}},
      {"a reset",
       {Response::Ok("text/plain", "gone").Pause(20).Reset(), Response::Ok("text/plain", "here")},
       2,
       {},
       2,
       {1000},
       RetrievalOutcome::Stored,
       "here",
       {"Connection reset after 4 bytes", "Retrying (2 of 2) after 1 s", "Read 4 bytes"}},
      {"a server that closes without an answer",
       {Script().Close(), Response::Ok("text/plain", "x")},
       2,
       {},
       2,
       {1000},
       RetrievalOutcome::Stored,
       "x",
       {"ERROR -- .", "Retrying (2 of 2) after 1 s", "Read 1 bytes"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(kLogFileName);
    std::error_code ignored;
    std::filesystem::remove_all("127.0.0.1", ignored);
    TestHttpServer server;
    server.ServeInTurn("/x.txt", c.scripts);
    Waits waits;
    CrawlSettings settings = PacedSettings(waits);
    settings.pace.tries = c.tries;
    settings.pace.retryOnHttpError = c.retryOn;
    CrawlContext context(settings);
    Outcomes outcomes;
    FetchUrl(surface_, server.Url("/x.txt"), 1, context, &outcomes);
    EXPECT_EQ(server.RequestPaths().size(), c.requests);
    EXPECT_EQ(waits.Of(PacedWait::BeforeRetry), c.waits);
    EXPECT_EQ(waits.Count(), c.waits.size());
    EXPECT_EQ(outcomes.ended, std::vector<RetrievalOutcome>{c.outcome});
    EXPECT_EQ(outcomes.begun, Lines(c.requests, "/x.txt"));
    if (c.file) {
      EXPECT_EQ(ReadFileBytes("127.0.0.1/x.txt"), c.file);
    } else {
      EXPECT_FALSE(std::filesystem::exists("127.0.0.1/x.txt"));
    }
    // The error lines are at level 3, the others at 2: the order within each level is checked.
    Lines expectedTwo, expectedThree;
    for (const std::string& line : c.lines)
      (line.rfind("ERROR -- ", 0) == 0 ? expectedThree : expectedTwo).push_back(line);
    EXPECT_EQ(LogMessagesAt(2), expectedTwo);
    EXPECT_EQ(LogMessagesAt(3), expectedThree);
    EXPECT_EQ(LogMessagesAt(1).size(), 1u) << "one \"Processing\" line";
  }
}

// A look-up and a connect that fail are network failures too, and a header that never comes.
TEST_F(PaceTest, ConnectsLookUpsAndTimeOutsAreTriedAgain) {
  RefusingPort refusing;
  server_.Serve("/silent", Script().StaySilent());
  const std::string unresolvable = "no-such-host-" + std::string(64, 'x') + ".invalid";
  const struct {
    std::string url;
    const char* line;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(refusing.port()) + "/x",
       "Connection to 127.0.0.1 failed"},
      {"http://" + unresolvable + "/y", nullptr},
      {server_.Url("/silent"), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    std::remove(kLogFileName);
    Waits waits;
    CrawlSettings settings = PacedSettings(waits);
    settings.pace.tries = 3;
    settings.net.receiveMs = 100;
    CrawlContext context(settings);
    Outcomes outcomes;
    FetchUrl(surface_, c.url, 1, context, &outcomes);
    EXPECT_EQ(waits.Of(PacedWait::BeforeRetry), (std::vector<long long>{1000, 2000}));
    EXPECT_EQ(outcomes.ended, std::vector<RetrievalOutcome>{RetrievalOutcome::NetworkFailure});
    const Lines lines = LogMessagesAt(2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Retrying (2 of 3) after 1 s"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Retrying (3 of 3) after 2 s"), 1);
    if (c.line) {
      EXPECT_EQ(std::count(lines.begin(), lines.end(), c.line), 3);
    }
  }
}

// STOP ends a wait at once, a retry's or the one between requests: the retrieval ends there,
// telling the last try's outcome, and nothing more is asked of the server.
TEST_F(PaceTest, StopEndsAWaitAtOnce) {
  server_.Serve("/busy", Answer(503, "Busy"));
  server_.Serve("/ok", Response::Ok("text/plain", "ok"));
  settings_.pacing.mode = PacingMode::SkipFixedPauses;  // the waits are slept
  settings_.pacing.waitObserver = [](PacedWait, microseconds) { g_bStop = kStopPressed; };
  settings_.pace.tries = 5;
  settings_.pace.waitRetry = std::chrono::hours(1);
  settings_.pace.wait = std::chrono::hours(1);
  CrawlContext context(settings_);
  FetchUrl(surface_, server_.Url("/busy"), 1, context, &outcomes_);  // STOP in its retry's wait
  g_bStop = 0;
  FetchUrl(surface_, server_.Url("/ok"), 1, context, &outcomes_);  // and in the wait before it
  EXPECT_EQ(server_.RequestPaths(), Lines{"/busy"});
  EXPECT_EQ(outcomes_.ended, (std::vector<RetrievalOutcome>{RetrievalOutcome::ServerError,
                                                            RetrievalOutcome::Stopped}));
}

}  // namespace
