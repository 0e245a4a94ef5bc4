// Runs with more than one job (FetchSettings::jobs) against runs with one: everything the run
// shows, reads and stores comes in the same order, whatever was fetched ahead, with check boxes
// changed during the run, redirects, failures and https among it; STOP with retrievals in flight;
// the bound on a host's connections; bodies waiting beyond the memory bound, within the bound on
// their files and within the quota, and a spool that cannot write.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/ahead/spool_room.h"
#include "engine/context/stop_flag.h"
#include "engine/links/tag_analysis.h"
#include "engine/placement/local_placement.h"
#include "engine/run/crawl_run.h"
#include "engine/session/http_auth.h"
#include "engine/surface/memory_surface.h"
#include "log/activity_log.h"
#include "tests/support/engine_scope.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/log_lines.h"
#include "tests/support/refusing_port.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"
#include "tests/support/test_http_server.h"
#include "tests/support/test_tls_server.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Each run starts its clock at the same second, so that its log and its names made from the
// clock can be compared byte for byte.
std::atomic<std::time_t> g_clock{0};
std::time_t RunClock() { return g_clock++; }

long LogSize() {
  struct stat status {};
  return ::stat(kLogFileName, &status) == 0 ? static_cast<long>(status.st_size) : 0;
}

// What a run did on the window, in order: every operation but the reads of the two queues'
// texts and lengths (which a run fetching ahead makes more of, to know what comes next; they
// show nothing), with what it answered and how long qr.log was at that moment, so that the
// order of the log's lines among the operations shows too. `onEvent` is told of each one, on
// the crawl thread, to act on the window at that point as a user would.
class TranscriptSurface final : public MemorySurface {
 public:
  std::function<void(TranscriptSurface&, const std::string&)> onEvent;
  Lines transcript;

  void Note(const std::string& event) {
    transcript.push_back(event + " @" + std::to_string(LogSize()));
    if (onEvent) onEvent(*this, event);
  }

  int ListAdd(ControlId list, const std::string& text) override {
    const int index = MemorySurface::ListAdd(list, text);
    Note("add " + std::to_string(list) + " " + text + " = " + std::to_string(index));
    return index;
  }
  int ListFindExact(ControlId list, const std::string& text) override {
    const int found = MemorySurface::ListFindExact(list, text);
    Note("find " + std::to_string(list) + " " + text + " = " + std::to_string(found));
    return found;
  }
  int ListCount(ControlId list) override {
    const int count = MemorySurface::ListCount(list);
    if (!IsQueue(list)) Note("count " + std::to_string(list) + " = " + std::to_string(count));
    return count;
  }
  int ListTextLength(ControlId list, int index) override {
    const int length = MemorySurface::ListTextLength(list, index);
    if (!IsQueue(list)) Note("length " + std::to_string(list) + " " + std::to_string(index));
    return length;
  }
  int ListGetText(ControlId list, int index, std::string& text) override {
    const int length = MemorySurface::ListGetText(list, index, text);
    if (!IsQueue(list)) Note("text " + std::to_string(list) + " " + std::to_string(index));
    return length;
  }
  int ListSetSelection(ControlId list, int index) override {
    Note("select " + std::to_string(list) + " " + std::to_string(index));
    return MemorySurface::ListSetSelection(list, index);
  }
  void SetControlText(ControlId control, const std::string& text) override {
    MemorySurface::SetControlText(control, text);
    Note("set " + std::to_string(control) + " " + text);
  }
  bool IsControlTicked(ControlId control) override {
    const bool ticked = MemorySurface::IsControlTicked(control);
    Note("ticked " + std::to_string(control) + " = " + std::to_string(ticked));
    return ticked;
  }
  std::uint32_t GetControlUnsigned(ControlId control) override {
    const std::uint32_t value = MemorySurface::GetControlUnsigned(control);
    Note("number " + std::to_string(control) + " = " + std::to_string(value));
    return value;
  }
  void EnableControl(ControlId control, bool enabled) override {
    MemorySurface::EnableControl(control, enabled);
    Note("enable " + std::to_string(control) + " " + std::to_string(enabled));
  }

 private:
  static bool IsQueue(ControlId list) { return list == IDC_PAGE_LIST || list == IDC_TOKEN_LIST; }
};

// The observer's calls in the same transcript.
class TranscriptObserver final : public CrawlObserver {
 public:
  explicit TranscriptObserver(TranscriptSurface& surface) : surface_(surface) {}
  void LevelBegun(unsigned level, unsigned maximumLevel) override {
    surface_.Note("level " + std::to_string(level) + "/" + std::to_string(maximumLevel));
  }
  void EntryTaken(ControlId list, int index, const std::string& url) override {
    surface_.Note("taken " + std::to_string(list) + " " + std::to_string(index) + " " + url);
  }
  void RetrievalBegun(const std::string& host, const std::string& path) override {
    surface_.Note("begun " + host + path);
  }
  void BodyReceived(std::size_t bytes) override {
    surface_.Note("stored " + std::to_string(bytes));
  }
  void RetrievalEnded(RetrievalOutcome outcome) override {
    surface_.Note("ended " + std::to_string(static_cast<int>(outcome)));
  }

 private:
  TranscriptSurface& surface_;
};

// Everything a run leaves: its transcript, qr.log, and every file it stored with its bytes and
// its modification time.
struct RunRecord {
  Lines transcript;
  std::string log;
  std::map<std::string, std::string> files;
  std::map<std::string, std::time_t> times;
};

struct RunSetUp {
  std::vector<std::string> pages;  // the page list at the start
  std::string depth = "3";
  std::function<void(TranscriptSurface&)> prepare;  // ticks and lists before the run
  std::function<void(TranscriptSurface&, const std::string&)> onEvent;
};

RunSetUp StartingAt(const std::string& url) {
  RunSetUp setUp;
  setUp.pages.push_back(url);
  return setUp;
}

RunRecord Crawl(const RunSetUp& setUp, CrawlSettings settings, int jobs) {
  RunRecord record;
  g_clock = 1100000000;
  g_nHrefCount = 0;  // the counts run for the program's life; each run here starts them anew
  g_nImgSrcCount = 0;
  EngineTestScope engine(RunClock);
  ScopedTempDir dir;
  settings.fetch.jobs = jobs;
  TranscriptSurface surface;
  surface.ListAdd(IDC_EXT_LIST, ".gif");
  surface.ListAdd(IDC_EXT_LIST, ".txt");
  for (const std::string& page : setUp.pages) surface.ListAdd(IDC_PAGE_LIST, page);
  surface.SetControlText(IDC_DEPTH, setUp.depth);
  if (setUp.prepare) setUp.prepare(surface);
  surface.transcript.clear();
  surface.onEvent = setUp.onEvent;
  TranscriptObserver observer(surface);
  EXPECT_EQ(CrawlThreadProc(&surface, settings, &observer), kCrawlThreadExitCode);
  record.transcript = surface.transcript;
  record.log = ReadFileBytes(kLogFileName);
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    const std::string name = fs::relative(entry.path(), dir.path()).string();
    if (name == kLogFileName) continue;
    record.files[name] = entry.is_regular_file() ? ReadFileBytes(entry.path()) : "<directory>";
    struct stat status {};
    if (entry.is_regular_file() && ::lstat(entry.path().c_str(), &status) == 0)
      record.times[name] = status.st_mtim.tv_sec;
  }
  return record;
}

Lines LinesOf(const std::string& text) {
  Lines lines;
  for (std::size_t begin = 0; begin < text.size();) {
    const std::size_t end = std::min(text.find('\n', begin), text.size());
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return lines;
}

// The first difference of two sequences, told briefly.
void ExpectSameSequence(const Lines& many, const Lines& one, const char* what) {
  for (std::size_t i = 0; i < std::min(many.size(), one.size()); ++i)
    ASSERT_EQ(many[i], one[i]) << what << ", item " << i;
  ASSERT_EQ(many.size(), one.size()) << what;
}

// A run with more than one job against the same run with one: the same in every respect but the
// files' times.
void ExpectSameRuns(const RunRecord& many, const RunRecord& one) {
  Lines oneNames, manyNames;
  for (const auto& [name, bytes] : one.files) oneNames.push_back(name);
  for (const auto& [name, bytes] : many.files) manyNames.push_back(name);
  ExpectSameSequence(manyNames, oneNames, "files");
  for (const auto& [name, bytes] : one.files) {
    auto found = many.files.find(name);
    if (found != many.files.end()) {
      EXPECT_TRUE(found->second == bytes) << name << " differs";
    }
  }
  ExpectSameSequence(LinesOf(many.log), LinesOf(one.log), "qr.log");
  ExpectSameSequence(many.transcript, one.transcript, "operations");
  EXPECT_FALSE(one.files.empty());
}

// The same run with one job and with `jobs`: the same in every respect. Gives the run with one.
RunRecord ExpectTheSameWithJobs(const RunSetUp& setUp, const CrawlSettings& settings,
                                int jobs = 5) {
  const RunRecord one = Crawl(setUp, settings, 1);
  const RunRecord many = Crawl(setUp, settings, jobs);
  ExpectSameRuns(many, one);
  return one;
}

// A host name the resolver refuses by itself (a label may hold at most 63 bytes), so its
// lookup fails at once and never leaves the machine.
const std::string kUnresolvable = "no-such-host-" + std::string(64, 'x') + ".invalid";

// A page of `bytes` bytes or so, with tags and LF line ends across its 1,000-byte chunks.
std::string LongPage(std::size_t bytes, const std::string& link) {
  std::string page = "<html>\n";
  for (int i = 0; page.size() < bytes; ++i)
    page += "<p class=\"c" + std::to_string(i) + "\">line " + std::to_string(i) + "</p>\n";
  return page + "<a href=\"" + link + "\">end</a></html>\n";
}

// A long answer, its header on its own and then its body in sends of 4,000 bytes. How receives
// split a body shows in the byte counts of the status text, which differ from run to run where
// a receive ends inside a chunk of 1,000 bytes; here every receive ends where a chunk does (the
// whole answer is shorter than one receive), so that two runs can be compared text by text.
Script LongAnswer(const std::string& type, const std::string& body, bool kept) {
  Script script;
  script.Send((kept ? "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"
                    : std::string("HTTP/1.0 200 OK\r\n")) +
              "Content-Type: " + type + "\r\n\r\n");
  for (std::size_t at = 0; at < body.size(); at += 4000) script.Send(body.substr(at, 4000));
  if (kept) script.KeepOpen();
  return script;
}

// A site of pages, objects shared between pages, a redirect to a page already queued and one to
// a directory, a missing page, a host that refuses and one that cannot be found, a long page, a
// page with a NUL byte, and a text object.
void ServeMixedSite(TestHttpServer& server, std::uint16_t refusedPort, bool kept) {
  const auto ok = [kept](const std::string& type, const std::string& body) {
    return kept ? Response::Kept(type, body) : Response::Ok(type, body);
  };
  std::string index;
  for (int i = 1; i <= 6; ++i)
    index +=
        "<a href=\"p" + std::to_string(i) + ".html\"><img src=\"o" + std::to_string(i) + ".gif\">";
  index += "<a href=\"moved.html\"><a href=\"there.html\"><a href=\"missing.html\">";
  index += "<a href=\"http://127.0.0.1:" + std::to_string(refusedPort) + "/x.html\">";
  index += "<a href=\"http://" + kUnresolvable + "/y.html\">";
  index += "<a href=\"long.html\"><a href=\"nul.html\"><img src=\"notes.txt\">";
  index += "<a href=\"cut.html\"><img src=\"reset.gif\">";
  server.Serve("/", ok("text/html", index));
  for (int i = 1; i <= 6; ++i) {
    const std::string n = std::to_string(i);
    server.Serve(
        "/p" + n + ".html",
        ok("text/html", "<h1>Page " + n + "</h1>\n<a href=\"sub/q" + n + ".html\"><img src=\"o" +
                            std::to_string(7 - i) + ".gif\"><img src=\"sub/po" + n + ".gif\">\n"));
    server.Serve("/sub/q" + n + ".html", ok("text/html", "<a href=\"../p1.html\">back</a>\n"));
    server.Serve("/o" + n + ".gif", ok("image/gif", "GIF89a-o" + n));
    server.Serve("/sub/po" + n + ".gif", ok("image/gif", "GIF89a-po" + n + std::string(3000, 'x')));
  }
  const std::string moved = "HTTP/1.1 302 Found\r\nLocation: /p2.html\r\nContent-Length: 5\r\n\r\n";
  server.Serve("/moved.html",
               kept ? Script().Send(moved + "moved").KeepOpen() : Response::Redirect("/p2.html"));
  server.Serve("/there.html", Response::Redirect(server.Url("/sub/")));
  server.Serve("/sub/", ok("text/html", "<img src=\"../o1.gif\">"));
  server.Serve("/long.html", LongAnswer("text/html", LongPage(60000, "p3.html"), kept));
  server.Serve("/nul.html",
               ok("text/html", std::string("<a href=\"p4.html\">\0<a href=\"hidden.html\">", 40) +
                                   "<img src=\"after.gif\">"));
  server.Serve("/after.gif", ok("image/gif", "GIF89a-after"));
  server.Serve("/notes.txt", ok("text/plain", "plain\nnotes\n"));
  // A body that ends short of its Content-Length, and one that a reset ends.
  server.Serve("/cut.html",
               Response::Status(200, "OK", "Content-Type: text/html\r\nContent-Length: 100\r\n",
                                "<a href=\"p5.html\">only part of it"));
  server.Serve("/reset.gif", Response::Ok("image/gif", "GIF89a-reset").Pause(20).Reset());
}

class FetchAheadTest : public ::testing::Test {
 protected:
  FetchAheadTest() { g_bStop = 0; }
  RefusingPort refusing_;
};

TEST_F(FetchAheadTest, FiveJobsDoWhatOneDoesOnAMixedSite) {
  TestHttpServer server;
  ServeMixedSite(server, refusing_.port(), /*kept=*/false);
  const RunRecord one = ExpectTheSameWithJobs(StartingAt(server.Url("/")), TestSettings());
  // The site's failures are among what was compared.
  for (const char* line : {"Connection to 127.0.0.1 failed", "filladdr() failed",
                           "Resource Moved To...", "ERROR -- HTTP/1.0 404 Not Found",
                           "Connection closed after 33 of 100 bytes (Content-Length)",
                           "Connection reset after 12 bytes"})
    EXPECT_NE(one.log.find(line), std::string::npos) << line;
}

TEST_F(FetchAheadTest, FiveJobsDoWhatOneDoesOnConnectionsKeptOpen) {
  TestHttpServer server;
  ServeMixedSite(server, refusing_.port(), /*kept=*/true);
  ExpectTheSameWithJobs(StartingAt(server.Url("/")), TestSettings());
}

// Cookies and logins with five jobs: a request fetched ahead sends what the run's cookies and
// logins give it then, and is taken in its turn only where that is what the turn sends; else it
// is asked again in its turn. Here the second start page is fetched before the first one's
// answer, which sets the cookie it shows, has come: asked again, it shows the cookie, as with
// one job. A redirect that sets a cookie passes it on to the hop it leads to, fetched ahead too;
// a page behind Basic is answered with --user's login in its turn, and the page after it, asked
// for ahead without the login, is asked again with it.
TEST_F(FetchAheadTest, FiveJobsSendTheCookiesAndLoginsThatOneSends) {
  TestHttpServer server;
  const auto echo = [](const RecordedRequest& request) {
    return Response::Ok("text/html", "cookie: " + RequestHeader(request, "Cookie"));
  };
  const Script first =
      Response::Status(200, "OK", "Content-Type: text/html\r\nSet-Cookie: s=1\r\n", "first");
  // The second page's requests, counted, so that the first page's answer can wait for one.
  std::mutex mutex;
  std::condition_variable asked;
  int twoAsked = 0;
  server.Respond("/two.html", [&](const RecordedRequest& request) {
    {
      std::lock_guard lock(mutex);
      ++twoAsked;
    }
    asked.notify_all();
    return echo(request);
  });
  server.Respond("/four.html", echo);
  server.Serve("/three.html",
               Response::Status(302, "Found", "Location: /four.html\r\nSet-Cookie: r=2\r\n"));
  const std::string login = BasicAuthorization("u", "p");
  server.Respond("/lock.html", [login](const RecordedRequest& request) {
    if (RequestHeader(request, "Authorization") == login) return Response::Ok("text/html", "in");
    return Response::Status(401, "No", "WWW-Authenticate: Basic realm=\"x\"\r\n");
  });
  server.Respond("/after.html", [login](const RecordedRequest& request) {
    return Response::Ok("text/html",
                        RequestHeader(request, "Authorization") == login ? "sent" : "none");
  });
  RunSetUp setUp;
  setUp.pages = {server.Url("/one.html"), server.Url("/two.html"), server.Url("/three.html"),
                 server.Url("/lock.html"), server.Url("/after.html")};
  setUp.depth = "1";
  CrawlSettings settings = TestSettings();
  settings.session.cookies.enabled = true;
  settings.session.login = {"u", "p", true, true, ""};  // --user and --password
  server.Serve("/one.html", first);
  const RunRecord one = Crawl(setUp, settings, 1);
  // With five jobs the first page's answer waits until the second page has been asked for (a
  // bound that only a broken run reaches).
  server.Respond("/one.html", [&](const RecordedRequest&) {
    std::unique_lock lock(mutex);
    asked.wait_for(lock, std::chrono::seconds(10), [&] { return twoAsked >= 2; });
    return first;
  });
  const std::size_t before = server.Requests().size();
  const RunRecord many = Crawl(setUp, settings, 5);
  ExpectSameRuns(many, one);
  EXPECT_EQ(one.files.at("127.0.0.1/two.html"), "cookie: s=1");
  EXPECT_EQ(one.files.at("127.0.0.1/four.html"), "cookie: s=1; r=2");
  EXPECT_EQ(one.files.at("127.0.0.1/lock.html"), "in");
  // Basic accepted for --user goes with the later request without a challenge.
  EXPECT_EQ(one.files.at("127.0.0.1/after.html"), "sent");
  Lines cookies;
  const std::vector<RecordedRequest> requests = server.Requests();
  for (std::size_t i = before; i < requests.size(); ++i)
    if (requests[i].path == "/two.html") cookies.push_back(RequestHeader(requests[i], "Cookie"));
  EXPECT_EQ(cookies, (Lines{"", "s=1"})) << "fetched ahead without the cookie, asked again with it";
}

// Failed requests made again (--tries): each new try is a hop asked of the workers in its turn,
// so its lines, waits, files and observer calls are those of one job, on connections of their
// own and kept open alike.
TEST_F(FetchAheadTest, FiveJobsTryFailedRequestsAgainAsOneDoes) {
  for (const bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "kept open" : "a connection each");
    TestHttpServer server;
    ServeMixedSite(server, refusing_.port(), kept);
    // Busy once for each run, then answering.
    const Script busy = Response::Status(503, "Busy", "Retry-After: 3\r\n");
    const Script answer = Response::Ok("text/html", "<a href=\"p6.html\">six</a>");
    server.ServeInTurn("/busy.html", {busy, answer, busy, answer});
    RunSetUp setUp = StartingAt(server.Url("/"));
    setUp.pages.push_back(server.Url("/busy.html"));
    CrawlSettings settings = TestSettings();
    settings.pace.tries = 3;
    const RunRecord one = ExpectTheSameWithJobs(setUp, settings);
    for (const char* line : {"Retrying (2 of 3) after 1 s", "Retrying (3 of 3) after 2 s",
                             "Retrying (2 of 3) after 3 s"})
      EXPECT_NE(one.log.find(line), std::string::npos) << line;
  }
}

// An offline copy fetched ahead: the same copy, log and sequence as with one job, robots.txt
// asked for in its turn before anything else of its origin, what it refuses never asked for
// (even fetched ahead), redirects to another origin followed, stylesheets' imports and images
// from two hosts, and a requisites pass after the last level.
TEST_F(FetchAheadTest, FiveJobsMakeTheOfflineCopyThatOneMakes) {
  TestHttpServer site, other;
  const std::string otherUrl = other.Url("");
  std::string index = "<link rel=stylesheet href=/css/a.css><img src=" + otherUrl + "/o.png>";
  for (int i = 1; i <= 6; ++i) index += "<a href=/p" + std::to_string(i) + ".html>p</a>";
  index += "<a href=/private/x.html>x</a><a href=/moved>m</a><img srcset='/i1.png 1x, /i2.png 2x'>";
  site.Serve("/", Response::Kept("text/html", index));
  site.Serve("/robots.txt", Response::Kept("text/plain", "User-agent: *\nDisallow: /private/\n"));
  site.Serve("/css/a.css",
             Response::Kept("text/css", "@import 'b.css'; p{background:url(../i3.png)}"));
  site.Serve("/css/b.css",
             Response::Kept("text/css", "@font-face{src:url(" + otherUrl + "/f.woff2)}"));
  for (int i = 1; i <= 6; ++i)
    site.Serve("/p" + std::to_string(i) + ".html",
               Response::Kept("text/html", "<img src=/i" + std::to_string(i) + ".png><a href=/p" +
                                               std::to_string(7 - i) + ".html>back</a>"));
  for (int i = 1; i <= 6; ++i)
    site.Serve("/i" + std::to_string(i) + ".png",
               Response::Kept("image/png", "PNG" + std::to_string(i)));
  site.Serve("/moved", Response::Redirect(otherUrl + "/landing.html", 301));
  other.Serve("/robots.txt", Response::NotFound());
  other.Serve("/landing.html", Response::Ok("text/html", "<img src=/o.png>"));
  other.Serve("/o.png", Response::Ok("image/png", "PNG-other"));
  other.Serve("/f.woff2", Response::Ok("font/woff2", "wOF2"));
  RunSetUp setUp = StartingAt(site.Url("/"));
  setUp.depth = "2";
  setUp.prepare = [](TranscriptSurface& surface) { surface.SetTicked(IDM_OFFLINE_COPY, true); };
  const RunRecord one = ExpectTheSameWithJobs(setUp, TestSettings());
  EXPECT_TRUE(one.files.count("127.0.0.1+http+" + std::to_string(other.port()) + "/f.woff2"));
  EXPECT_NE(one.log.find("Page Requisites Pass 1 of at most 8"), std::string::npos);
  for (const std::string& path : site.RequestPaths()) EXPECT_NE(path.rfind("/private/", 0), 0u);
  // Both runs asked for robots.txt once per origin, first.
  for (TestHttpServer* server : {&site, &other}) {
    const Lines paths = server->RequestPaths();
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/robots.txt"), 2);
  }
}

// The user changes "Keep Images", "Keep Web Page Sources" and "Save In Directory Tree By Site"
// during the run, at moments of the run's own sequence, even in the middle of a long body:
// what was fetched ahead is stored, or not, as the boxes say in its turn.
TEST_F(FetchAheadTest, CheckBoxesChangedDuringTheRunCountInTheirTurn) {
  TestHttpServer server;
  ServeMixedSite(server, refusing_.port(), /*kept=*/true);
  RunSetUp setUp = StartingAt(server.Url("/"));
  setUp.onEvent = [chunks = 0](TranscriptSurface& surface, const std::string& event) mutable {
    const std::string page = std::to_string(IDC_PAGE_LIST);
    const std::string object = std::to_string(IDC_TOKEN_LIST);
    if (event.rfind("taken " + page + " 3 ", 0) == 0) surface.SetTicked(IDC_KEEP_SOURCES, false);
    if (event.rfind("taken " + page + " 6 ", 0) == 0) surface.SetTicked(IDC_KEEP_SOURCES, true);
    if (event.rfind("taken " + object + " 1 ", 0) == 0) surface.SetTicked(IDC_KEEP_IMAGES, false);
    if (event.rfind("taken " + object + " 4 ", 0) == 0) surface.SetTicked(IDC_KEEP_IMAGES, true);
    if (event.rfind("taken " + object + " 9 ", 0) == 0) surface.SetTicked(IDC_KEEP_IMAGES, false);
    if (event.rfind("begun 127.0.0.1/long.html", 0) == 0) chunks = 1;
    if (chunks > 0 && event.rfind("stored ", 0) == 0 && ++chunks == 20)
      surface.SetTicked(IDC_SITE_TREE, false);
    if (chunks > 0 && event.rfind("stored ", 0) == 0 && chunks == 45)
      surface.SetTicked(IDC_SITE_TREE, true);
    if (event.rfind("begun 127.0.0.1/sub/q2.html", 0) == 0) surface.SetTicked(IDC_SITE_TREE, false);
  };
  ExpectTheSameWithJobs(setUp, TestSettings());
}

// https pages, a redirect from http to https (which the run meets before it has read the https
// item ticked), a host whose certificate fails, and a page whose links stay on https.
TEST_F(FetchAheadTest, FiveJobsDoWhatOneDoesOverHttps) {
  // A file of this process's own: other test programs may write theirs meanwhile.
  const fs::path ca =
      fs::temp_directory_path() / ("quorrel-fetch-ahead-ca-" + std::to_string(::getpid()) + ".pem");
  WriteCertificatePem(ca, TestCertificates::Get().ca.certificate);
  CrawlSettings settings = TestSettings();
  settings.tls = {ca.string(), true};
  TestTlsServer secure(TestCertificates::Get().good);
  TestTlsServer expired(TestCertificates::Get().expired);
  TestHttpServer plain;
  plain.Serve("/", Response::Ok("text/html",
                                "<a href=\"up.html\"><a href=\"" + expired.Url("/e.html") + "\">"));
  plain.Serve("/up.html", Response::Redirect(secure.Url("/s.html")));
  secure.Serve("/s.html",
               Response::Kept("text/html", "<a href=\"t.html\"><img src=\"i.gif\"><a href=\"" +
                                               secure.Url("/u.html") + "\">"));
  for (const char* path : {"/t.html", "/u.html"})
    secure.Serve(path, Response::Kept("text/html", std::string("<img src=\"i.gif\">") + path));
  secure.Serve("/i.gif", Response::Kept("image/gif", "GIF89a-secure"));
  RunSetUp setUp = StartingAt(plain.Url("/"));
  setUp.prepare = [](TranscriptSurface& surface) { surface.SetTicked(IDM_FETCH_HTTPS, true); };
  ExpectTheSameWithJobs(setUp, settings);
  EXPECT_GT(secure.ConnectionCount(), 0u);
}

// Nothing is fetched ahead over TLS before the run has read "Fetch https:// Pages" ticked.
TEST_F(FetchAheadTest, NothingGoesOverTlsWhileHttpsIsUnticked) {
  TestTlsServer secure(TestCertificates::Get().good);
  TestHttpServer plain;
  std::string links;
  for (const char* path : {"/a.html", "/b.html", "/c.html"})
    links += "<a href=\"" + secure.Url(path) + "\">";
  plain.Serve("/", Response::Ok("text/html", links));
  RunSetUp setUp;
  setUp.pages = {plain.Url("/"), secure.Url("/"), secure.Url("/d.html")};
  ExpectTheSameWithJobs(setUp, TestSettings());
  EXPECT_EQ(secure.ConnectionCount(), 0u);
}

// Bodies fetched ahead wait in unnamed files when no memory is left for them: the same files
// come out, and the directory holds nothing else.
TEST_F(FetchAheadTest, BodiesBeyondTheMemoryBoundWaitInFilesThatLeaveNoTrace) {
  TestHttpServer server;
  ServeMixedSite(server, refusing_.port(), /*kept=*/true);
  CrawlSettings settings = TestSettings();
  settings.fetch.spoolMemoryBytes = 0;
  ExpectTheSameWithJobs(StartingAt(server.Url("/")), settings);
}

// The size limit cuts a body fetched ahead where it cuts one fetched in its turn: where it falls
// inside a receive or at the end of one, framed by a Content-Length or by the close, and not a
// body exactly as long as the limit. Receives of 1,000 bytes end where the chunks do.
TEST_F(FetchAheadTest, TheSizeLimitCutsBodiesFetchedAheadAsItCutsOthers) {
  for (bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "kept open" : "one a request");
    TestHttpServer server;
    std::string page;
    for (std::size_t size : {1500u, 2000u, 2500u, 3000u}) {
      const std::string path = "/b" + std::to_string(size) + ".gif";
      const std::string body(size, 'b');
      server.Serve(path,
                   kept ? Response::Kept("image/gif", body) : Response::Ok("image/gif", body));
      page += "<img src=\"" + path.substr(1) + "\">";
    }
    server.Serve("/", kept ? Response::Kept("text/html", page) : Response::Ok("text/html", page));
    CrawlSettings settings = TestSettings();
    settings.retrieval.receiveSize = 1000;
    settings.retrieval.maxBodyBytes = 2000;
    const RunRecord one = ExpectTheSameWithJobs(StartingAt(server.Url("/")), settings);
    EXPECT_NE(one.log.find("Body cut at the size limit of 2000 bytes"), std::string::npos);
  }
}

// A header that never comes times out while fetched ahead: its line stands where it would have.
TEST_F(FetchAheadTest, TheLineOfAHeaderThatTimedOutStandsInItsTurn) {
  TestHttpServer server;
  server.Serve("/", Response::Ok("text/html", "<a href=\"silent.html\"><a href=\"after.html\">"));
  server.Serve("/silent.html", Script().StaySilent());
  server.Serve("/after.html", Response::Ok("text/html", "after"));
  CrawlSettings settings = TestSettings();
  settings.net.receiveMs = 200;
  const RunRecord one = Crawl(StartingAt(server.Url("/")), settings, 1);
  EXPECT_NE(one.log.find("Timed out after 200 ms waiting for the header from 127.0.0.1"),
            std::string::npos);
  ExpectTheSameWithJobs(StartingAt(server.Url("/")), settings);
}

// Three pages keep their answers until all three have been asked for (after the index): the run
// gets there with three jobs, on three connections at once, never has more to the host, and
// ends as usual.
TEST_F(FetchAheadTest, AHostHasAsManyConnectionsAsJobsAndNoMore) {
  for (bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "kept open" : "one a request");
    TestHttpServer server;
    std::string index;
    for (int i = 1; i <= 9; ++i) {
      const std::string name = "p" + std::to_string(i) + ".html";
      index += "<a href=\"" + name + "\">";
      const std::string answer =
          "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 4"
          "\r\n\r\npage";
      Script script;
      if (i <= 3) script.AwaitRequests(4, 10000);
      script.Send(answer);
      if (kept) script.KeepOpen();
      server.Serve("/" + name, script);
    }
    server.Serve("/", kept ? Response::Kept("text/html", index) : Response::Ok("text/html", index));
    g_clock = 1100000000;
    EngineTestScope engine(RunClock);
    ScopedTempDir dir;
    CrawlSettings settings = TestSettings();
    settings.fetch.jobs = 3;
    MemorySurface surface;
    surface.ListAdd(IDC_PAGE_LIST, server.Url("/"));
    surface.SetControlText(IDC_DEPTH, "2");
    CrawlThreadProc(&surface, settings);
    EXPECT_EQ(server.PeakOpenConnectionCount(), 3u);
    EXPECT_EQ(ReadFileBytes("127.0.0.1/p9.html"), "page");
    // The idle ones are closed at the run's end.
    EXPECT_TRUE(server.WaitForFinishedConnections(server.ConnectionCount(), 10000));
  }
}

// STOP while every job waits for an answer: the run ends, with nothing committed after the stop
// but the run's own closing lines, and the workers are gone with it.
TEST_F(FetchAheadTest, StopEndsARunWithRetrievalsInFlight) {
  TestHttpServer server;
  std::string index;
  for (int i = 1; i <= 12; ++i) {
    index += "<a href=\"s" + std::to_string(i) + ".html\">";
    server.Serve("/s" + std::to_string(i) + ".html", Script().StaySilent());
  }
  server.Serve("/", Response::Ok("text/html", index));
  EngineTestScope engine;
  ScopedTempDir dir;
  CrawlSettings settings = TestSettings();
  settings.fetch.jobs = 4;
  MemorySurface surface;
  surface.ListAdd(IDC_PAGE_LIST, server.Url("/"));
  surface.SetControlText(IDC_DEPTH, "4");
  std::thread run([&] { CrawlThreadProc(&surface, settings); });
  ASSERT_TRUE(server.WaitForRequests(5, 10000));  // the index and four silent pages
  g_bStop = 1;
  run.join();
  EXPECT_EQ(server.RequestPaths().size(), 5u);
  const Lines messages = LogMessages();
  ASSERT_GE(messages.size(), 4u);
  EXPECT_EQ(messages[messages.size() - 2], "User Pressed Stop Button");
  EXPECT_EQ(messages.back(), "Ending Vask Thread");
  // After the silent page in its turn, only the levels that take nothing.
  const auto waiting =
      std::find(messages.begin(), messages.end(), "Processing " + server.Url("/s1.html") + " ");
  ASSERT_NE(waiting, messages.end());
  for (auto line = waiting + 1; line != messages.end() - 2; ++line)
    EXPECT_TRUE(line->rfind("Recursion Level ", 0) == 0 || line->rfind("Retrieving ", 0) == 0)
        << *line;
  EXPECT_FALSE(fs::exists("127.0.0.1/s1.html"));
  EXPECT_EQ(g_bStop.load(), 0);
}

// When the earlier copies of the update run below were made.
constexpr std::time_t kEarlier = 1000000000;

// Update mode with five jobs does what it does with one: the same requests asked with the same
// If-Modified-Since, the same files kept, replaced and left, with the same times. Two URLs share
// one local path (dir/ and dir): the second is fetched ahead while the first, held back by the
// server, has not stored its file, so its request asked nothing; in its turn the file is there,
// and it is asked again, now with If-Modified-Since, and kept.
TEST_F(FetchAheadTest, UpdateModeWithFiveJobsDoesWhatItDoesWithOne) {
  const std::string lastModified = "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n";
  const std::string dirModified = "Last-Modified: Mon, 07 Nov 1994 08:49:37 GMT\r\n";
  TestHttpServer server;
  const auto ok = [&](const std::string& type, const std::string& body) {
    return Response::Status(200, "OK", "Content-Type: " + type + "\r\n" + lastModified, body);
  };
  const Script notModified = Response::Status(304, "Not Modified", "Server: test\r\n");
  server.Serve("/", notModified);
  server.Serve("/img.gif", notModified);
  server.Serve("/new.gif", ok("image/gif", "GIF89a-new"));
  server.Serve("/a.html", ok("text/html", "<img src=\"img.gif\">new a"));
  server.Serve("/b.html", ok("text/html", "<a href=\"a.html\">b"));
  server.Serve("/c.html",
               Response::Status(200, "OK",
                                "Content-Type: text/html\r\nContent-Length: 100\r\n" + lastModified,
                                "cut short"));
  // `fetchedAhead` holds dir/ back until the run's first eight requests have come, `before` being
  // how many the server had recorded when the run began.
  const auto serveDirectory = [&](bool fetchedAhead, std::size_t before) {
    const std::string page = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n" + dirModified +
                             "\r\n<a href=\"../b.html\">dir";
    Script script;
    // "/", the two objects and the five pages of level 2 (the second dir among them).
    if (fetchedAhead) script.AwaitRequests(before + 8, 5000);
    server.Serve("/dir/", script.Send(page));
    // A request for dir that asks nothing gets the page, as from any server; one that asks, 304.
    if (fetchedAhead)
      server.ServeInTurn("/dir", {Response::Raw(page + " again"), notModified});
    else
      server.Serve("/dir", notModified);
  };

  RunSetUp setUp = StartingAt(server.Url("/"));
  setUp.depth = "2";
  setUp.prepare = [](TranscriptSurface&) {
    const auto place = [](const std::string& file, const std::string& bytes) {
      WriteFileBytes(file, bytes);
      const struct timespec times[2] = {{kEarlier, 0}, {kEarlier, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    };
    fs::create_directories("127.0.0.1");
    place("127.0.0.1/index.html",
          "<a href=\"a.html\"><a href=\"b.html\"><a href=\"c.html\"><a href=\"dir/\">"
          "<a href=\"dir\"><img src=\"img.gif\"><img src=\"new.gif\">");
    place("127.0.0.1/a.html", "old a");
    place("127.0.0.1/c.html", "old c");
    place("127.0.0.1/img.gif", "GIF89a-old");
  };
  CrawlSettings settings = TestSettings();
  settings.retrieval.updateMode = true;

  serveDirectory(false, 0);
  const RunRecord one = Crawl(setUp, settings, 1);
  const std::size_t oneRequests = server.Requests().size();
  serveDirectory(true, oneRequests);
  const RunRecord five = Crawl(setUp, settings, 5);
  ExpectSameRuns(five, one);
  EXPECT_EQ(five.times, one.times);

  EXPECT_EQ(one.files.at("127.0.0.1/a.html"), "<img src=\"img.gif\">new a");
  EXPECT_EQ(one.times.at("127.0.0.1/a.html"), 784111777);
  EXPECT_EQ(one.files.at("127.0.0.1/c.html"), "old c");
  EXPECT_EQ(one.times.at("127.0.0.1/c.html"), kEarlier);
  EXPECT_EQ(one.files.at("127.0.0.1/img.gif"), "GIF89a-old");
  EXPECT_EQ(one.times.at("127.0.0.1/img.gif"), kEarlier);
  EXPECT_EQ(one.times.at("127.0.0.1/new.gif"), 784111777);
  EXPECT_EQ(one.times.at("127.0.0.1/dir/index.html"), 784198177);
  for (const char* line :
       {"Not Modified, Kept 127.0.0.1\\index.html", "Not Modified, Kept 127.0.0.1\\img.gif",
        "Not Modified, Kept 127.0.0.1\\dir\\index.html",
        "Connection closed after 9 of 100 bytes (Content-Length)"})
    EXPECT_NE(one.log.find(line), std::string::npos) << line;

  // The requests for dir: with one job, one that asked; with five, one fetched ahead that asked
  // nothing and one in its turn that asked. The requests with five are HTTP/1.1.
  const auto asked = [](const RecordedRequest& request) {
    return request.raw.find("\r\nIf-Modified-Since: Mon, 07 Nov 1994 08:49:37 GMT\r\n") !=
           std::string::npos;
  };
  std::vector<bool> oneAsked, fiveAsked;
  const std::vector<RecordedRequest> requests = server.Requests();
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (requests[i].path != "/dir") continue;
    (i < oneRequests ? oneAsked : fiveAsked).push_back(asked(requests[i]));
    if (i >= oneRequests) {
      EXPECT_EQ(requests[i].raw.rfind("GET /dir HTTP/1.1\r\n", 0), 0u);
    }
  }
  EXPECT_EQ(oneAsked, std::vector<bool>{true});
  EXPECT_EQ(fiveAsked, (std::vector<bool>{false, true}));
}

// A 304 on a connection kept open has no body whatever Content-Length it names (the length of
// the file it stands for, as servers send it): the kept files' links are read, and every request
// of the run goes on the one connection, none waiting for bytes that never come.
TEST_F(FetchAheadTest, ANotModifiedOnAKeptConnectionEndsAtItsHeader) {
  TestHttpServer server;
  const auto notModified = [](std::size_t length) {
    return Response::Raw("HTTP/1.1 304 Not Modified\r\nContent-Length: " + std::to_string(length) +
                         "\r\n\r\n")
        .KeepOpen();
  };
  server.Serve("/", notModified(5000));
  server.Serve("/a.html", notModified(70000));
  server.Serve("/b.gif", notModified(12));
  RunSetUp setUp = StartingAt(server.Url("/"));
  setUp.depth = "2";
  setUp.prepare = [](TranscriptSurface&) {
    fs::create_directories("127.0.0.1");
    WriteFileBytes("127.0.0.1/index.html", "<a href=\"a.html\">");
    WriteFileBytes("127.0.0.1/a.html", "<img src=\"b.gif\">");
    WriteFileBytes("127.0.0.1/b.gif", "GIF89a-old");
  };
  CrawlSettings settings = TestSettings();
  settings.retrieval.updateMode = true;
  settings.net.receiveMs = 10000;  // a body waited for would show as a time-out line
  const RunRecord run = Crawl(setUp, settings, 2);
  EXPECT_EQ(server.RequestPaths(), (Lines{"/", "/a.html", "/b.gif"}));
  EXPECT_EQ(server.ConnectionCount(), 1u);
  EXPECT_EQ(run.files.at("127.0.0.1/b.gif"), "GIF89a-old");
  EXPECT_EQ(run.log.find("Timed out"), std::string::npos);
  EXPECT_NE(run.log.find("Not Modified, Kept 127.0.0.1\\b.gif"), std::string::npos);
}

// An offline copy in update mode with five jobs does what one job does: the images it keeps as
// received asked for with If-Modified-Since ahead of their turn as in it, kept on a 304 or
// replaced on a 200 with the server's time, the pages asked for whole.
TEST_F(FetchAheadTest, UpdateModeOfAnOfflineCopyWithFiveJobsDoesWhatItDoesWithOne) {
  TestHttpServer server;
  const std::string lastModified = "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n";
  const Script notModified =
      Response::Raw("HTTP/1.1 304 Not Modified\r\nContent-Length: 9\r\n\r\n").KeepOpen();
  std::string index;
  for (int i = 1; i <= 6; ++i) {
    const std::string n = std::to_string(i);
    index += "<a href=p" + n + ".html>p</a><img src=i" + n + ".png>";
    server.Serve("/p" + n + ".html", Response::Kept("text/html", "<img src=i" + n + ".png>"));
    server.Serve("/i" + n + ".png",
                 i % 2 ? notModified
                       : Response::Raw("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n" +
                                       lastModified + "Content-Length: 5\r\n\r\nPNG-" + n)
                             .KeepOpen());
  }
  server.Serve("/", Response::Kept("text/html", index));
  server.Serve("/robots.txt", Response::Kept("text/plain", ""));
  const std::string origin = "127.0.0.1+http+" + std::to_string(server.port());
  RunSetUp setUp = StartingAt(server.Url("/"));
  setUp.depth = "2";
  setUp.prepare = [&origin](TranscriptSurface& surface) {
    surface.SetTicked(IDM_OFFLINE_COPY, true);
    fs::create_directories(origin);
    for (int i = 1; i <= 6; ++i) {
      const std::string file = origin + "/i" + std::to_string(i) + ".png";
      WriteFileBytes(file, "old");
      const struct timespec times[2] = {{kEarlier, 0}, {kEarlier, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    }
  };
  CrawlSettings settings = TestSettings();
  settings.retrieval.updateMode = true;
  const RunRecord one = Crawl(setUp, settings, 1);
  const std::size_t oneRequests = server.Requests().size();
  const RunRecord five = Crawl(setUp, settings, 5);
  ExpectSameRuns(five, one);
  // The images' times are the earlier copy's or the server's; the pages, rewritten at the run's
  // end, have the time they were written.
  for (int i = 1; i <= 6; ++i) {
    const std::string image = origin + "/i" + std::to_string(i) + ".png";
    EXPECT_EQ(five.times.at(image), one.times.at(image)) << image;
  }
  EXPECT_EQ(one.files.at(origin + "/i1.png"), "old");
  EXPECT_EQ(one.times.at(origin + "/i1.png"), kEarlier);
  EXPECT_EQ(one.files.at(origin + "/i2.png"), "PNG-2");
  EXPECT_EQ(one.times.at(origin + "/i2.png"), 784111777);
  // Every image asked with the earlier copy's time, the pages and robots.txt whole; five jobs
  // made the requests of one.
  const std::vector<RecordedRequest> requests = server.Requests();
  EXPECT_EQ(requests.size(), 2 * oneRequests);
  for (const RecordedRequest& request : requests) {
    const bool asked = request.raw.find("\r\nIf-Modified-Since: ") != std::string::npos;
    EXPECT_EQ(asked, request.path.ends_with(".png")) << request.raw;
  }
}

// The bytes on disk of this process's unnamed files below the current directory: what the spools
// of the run there hold in their files, and the files of bodies written ahead of their turn that
// have no name yet. One given its name keeps the "(deleted)" of its first open, so its count of
// names tells.
std::size_t SpooledFileBytes() {
  const std::string here = fs::canonical(fs::current_path()).string() + "/";
  std::size_t bytes = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = fs::read_symlink(entry.path(), error).string();
    if (error || target.rfind(here, 0) != 0 || !target.ends_with("(deleted)")) continue;
    struct stat status {};
    if (::stat(entry.path().c_str(), &status) == 0 && status.st_nlink == 0)
      bytes += static_cast<std::size_t>(status.st_blocks) * 512;
  }
  return bytes;
}

// Asks the server for `path` from a client of the test's own and reads the answer to its end.
void AskServer(const TestHttpServer& server, const std::string& path) {
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(server.port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string request = "GET " + path + " HTTP/1.0\r\n\r\n";
  ASSERT_EQ(::send(client, request.data(), request.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size()));
  char buffer[4096];
  while (::recv(client, buffer, sizeof buffer, 0) > 0) {
  }
  ::close(client);
}

// Waits, up to ten seconds, until `ready` says so.
bool WaitUntil(const std::function<bool()>& ready) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::string ImageBody(std::size_t bytes, int seed) {
  std::string body(bytes, '\0');
  for (std::size_t i = 0; i < bytes; ++i)
    body[i] = static_cast<char>(static_cast<std::size_t>(seed) * 31 + i * 7 + i / 4096);
  return body;
}

// A GIF of `bytes` with its Content-Length on a connection kept open; with `heldUntil`, its body
// comes only once the server has had that many requests.
Script ImageAnswer(std::size_t bytes, int seed, std::size_t heldUntil = 0) {
  Script script;
  script.Send("HTTP/1.1 200 OK\r\nContent-Type: image/gif\r\nContent-Length: " +
              std::to_string(bytes) + "\r\n\r\n");
  if (heldUntil > 0) script.AwaitRequests(heldUntil, 10000);
  return script.Send(ImageBody(bytes, seed)).KeepOpen();
}

// A page of `count` large images, o1.gif first.
void ServeLargeImages(TestHttpServer& server, int count, std::size_t bytes) {
  std::string page;
  for (int i = 1; i <= count; ++i) {
    page += "<img src=\"o" + std::to_string(i) + ".gif\">";
    server.Serve("/o" + std::to_string(i) + ".gif", ImageAnswer(bytes, i));
  }
  server.Serve("/", Response::Kept("text/html", page));
}

// What a run held on disk ahead of the turn, looked at from the crawl thread at every chunk it
// stores: the most the spools' files and the unnamed files of bodies written ahead held beyond
// what the turn has stored from them, and the most those and the bytes stored came to together.
// The body in its turn is written to a file of its own, where what it has stored stays. In the
// first image's turn, before its body, the crawl thread waits until the files hold `waitFor`
// bytes (none for 0), and then lets the server send that body (asking for /release).
struct SpoolWatch {
  std::size_t waitFor = 0;
  std::size_t stored = 0;
  std::size_t storedInTurn = 0;  // by the retrieval in its turn
  std::size_t peakFiles = 0;
  std::size_t peakWithStored = 0;

  RunSetUp Watching(const TestHttpServer& server) {
    RunSetUp setUp = StartingAt(server.Url("/"));
    setUp.depth = "1";
    setUp.onEvent = [this, &server](TranscriptSurface&, const std::string& event) {
      if (event.rfind("begun ", 0) == 0) storedInTurn = 0;
      if (event.rfind("stored ", 0) == 0) {
        stored += std::stoul(event.substr(7));
        storedInTurn += std::stoul(event.substr(7));
        const std::size_t unnamed = SpooledFileBytes();
        const std::size_t files = unnamed > storedInTurn ? unnamed - storedInTurn : 0;
        peakFiles = std::max(peakFiles, files);
        peakWithStored = std::max(peakWithStored, stored + files);
      }
      if (event != "begun 127.0.0.1/o1.gif") return;
      if (waitFor > 0) {
        EXPECT_TRUE(WaitUntil([this] { return SpooledFileBytes() >= waitFor; }))
            << "the spools' files hold " << SpooledFileBytes() << " bytes";
      }
      AskServer(server, "/release");
    };
    return setUp;
  }
};

// Stops a run that has not ended within half a minute, as a hang would leave it, so that the
// test fails instead of waiting for ever; says whether it had to.
class Watchdog {
 public:
  Watchdog()
      : thread_([this] {
          std::unique_lock lock(mutex_);
          if (!ended_.wait_for(lock, std::chrono::seconds(30), [this] { return done_; })) {
            fired_ = true;
            g_bStop = kStopPressed;
          }
        }) {}
  ~Watchdog() { Done(); }
  // The run has ended; true when it ended by itself.
  bool Done() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
      ended_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    return !fired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  bool fired_ = false;
  std::thread thread_;
};

// The large images' site run with one job and then with three, the first image held back each
// time until the crawl thread lets it go (SpoolWatch).
struct HeldRuns {
  RunRecord one, many;
  SpoolWatch watch;  // of the run with three
};

HeldRuns RunWithTheFirstImageHeld(TestHttpServer& server, const CrawlSettings& settings,
                                  std::size_t waitFor) {
  HeldRuns runs;
  const std::size_t bytes = std::size_t{1} << 20;
  // With one job, "/", the release and the image itself; with three, "/", the first three
  // images (the others wait for room) and the release.
  server.Serve("/o1.gif", ImageAnswer(bytes, 1, server.Requests().size() + 3));
  SpoolWatch one;
  runs.one = Crawl(one.Watching(server), settings, 1);
  server.Serve("/o1.gif", ImageAnswer(bytes, 1, server.Requests().size() + 5));
  runs.watch.waitFor = waitFor;
  Watchdog watchdog;
  runs.many = Crawl(runs.watch.Watching(server), settings, 3);
  EXPECT_TRUE(watchdog.Done()) << "the run with three jobs hung";
  return runs;
}

// A body of a mebibyte comes in receives that end wherever the network ends them, so that the
// byte counts of the status text and of the observer differ from run to run, with one job as
// well; qr.log does not, nor do the files but one that a stop cut short.
void ExpectSameLogAndFiles(const RunRecord& many, const RunRecord& one,
                           const std::string& cutShort = "") {
  ExpectSameSequence(LinesOf(many.log), LinesOf(one.log), "qr.log");
  for (const auto& [name, bytes] : one.files) {
    if (name == cutShort) continue;
    EXPECT_TRUE(many.files.count(name) && many.files.at(name) == bytes) << name;
  }
  EXPECT_EQ(many.files.size(), one.files.size());
}

// The files' bound holds whatever waits: later images fill it while the first one's body is held
// back, and the first one, in its turn, still goes on through the block's room kept for it, and
// so does each after it. The run ends as with one job.
TEST_F(FetchAheadTest, TheFilesBoundHoldsAndTheTurnGoesOnWhenLaterBodiesFillIt) {
  TestHttpServer server;
  ServeLargeImages(server, 4, std::size_t{1} << 20);
  CrawlSettings settings = TestSettings();
  settings.fetch.spoolMemoryBytes = 0;
  settings.fetch.spoolFileBytes = 4 * kMaxReceiveSize;
  // The later images fill the bound but for the turn's block and one they have reserved.
  const HeldRuns runs = RunWithTheFirstImageHeld(server, settings, kMaxReceiveSize + 4096);
  ExpectSameLogAndFiles(runs.many, runs.one);
  for (int i = 1; i <= 4; ++i) {
    const std::string name = "127.0.0.1/o" + std::to_string(i) + ".gif";
    EXPECT_EQ(runs.many.files.at(name), ImageBody(std::size_t{1} << 20, i)) << name;
  }
  // Beside the bound, the block the turn has in hand, which waits in its body's file, and the
  // file-system page that the bytes ahead share there with those the turn has stored.
  EXPECT_LE(runs.watch.peakFiles, settings.fetch.spoolFileBytes + kMaxReceiveSize + FileRoomOf(1));
}

// With a quota smaller than the images, what the run has stored and what its spools hold never
// come to more than the quota and one block, although the later images would fill the spools
// while the first one's body is held back; the quota stops the run where it stops one job.
TEST_F(FetchAheadTest, BodiesFetchedAheadStayWithinTheQuota) {
  TestHttpServer server;
  ServeLargeImages(server, 4, std::size_t{1} << 20);
  CrawlSettings settings = TestSettings();
  settings.fetch.spoolMemoryBytes = 0;  // all they hold is in their files, where it shows
  settings.limits.quotaBytes = 3 << 19;
  // The second image may take what the first one leaves of the quota, and no more.
  const HeldRuns runs = RunWithTheFirstImageHeld(server, settings, std::size_t{1} << 18);
  const std::string cut = "127.0.0.1/o2.gif";
  ExpectSameLogAndFiles(runs.many, runs.one, cut);
  EXPECT_NE(runs.one.log.find("Quota of 1572864 bytes reached: the run stops"), std::string::npos);
  EXPECT_EQ(runs.many.files.at("127.0.0.1/o1.gif"), ImageBody(std::size_t{1} << 20, 1));
  const std::string& stored = runs.many.files.at(cut);
  EXPECT_EQ(stored, ImageBody(std::size_t{1} << 20, 2).substr(0, stored.size()));
  // On disk each block takes whole pages.
  const std::size_t bound = static_cast<std::size_t>(settings.limits.quotaBytes) + kMaxReceiveSize;
  EXPECT_LE(runs.watch.peakWithStored, bound + (bound / kMaxReceiveSize + 1) * 4096);
  EXPECT_GT(runs.watch.peakWithStored, static_cast<std::size_t>(settings.limits.quotaBytes) / 2);
}

// A hop that the turn has to fetch now (a redirect to https, not followed ahead while the run had
// not read "Fetch https:// Pages" ticked) while every worker waits for room: the latest of their
// jobs gives way, and is fetched again in its own turn. The run does what one job does.
TEST_F(FetchAheadTest, AHopFetchedNowWhileEveryWorkerWaitsForRoomGetsOne) {
  // A file of this process's own: other test programs may write theirs meanwhile.
  const fs::path ca =
      fs::temp_directory_path() / ("quorrel-give-way-ca-" + std::to_string(::getpid()) + ".pem");
  WriteCertificatePem(ca, TestCertificates::Get().ca.certificate);
  CrawlSettings settings = TestSettings();
  settings.tls = {ca.string(), true};
  settings.fetch.spoolMemoryBytes = 0;
  settings.fetch.spoolFileBytes = 2 * kMaxReceiveSize;  // a block for the later ones in all
  TestTlsServer secure(TestCertificates::Get().good);
  TestHttpServer server;
  server.Serve("/", Response::Kept("text/html",
                                   "<img src=\"o1.gif\"><img src=\"o2.gif\"><img src=\"o3.gif\">"));
  server.Serve("/o1.gif", Script()
                              .Send("HTTP/1.1 302 Found\r\nLocation: " + secure.Url("/s.gif") +
                                    "\r\nContent-Length: 0\r\n\r\n")
                              .KeepOpen());
  for (int i = 2; i <= 3; ++i)
    server.Serve("/o" + std::to_string(i) + ".gif", ImageAnswer(std::size_t{1} << 20, i));
  secure.Serve("/s.gif", Response::Kept("image/gif", "GIF89a-secure"));
  RunSetUp setUp = StartingAt(server.Url("/"));
  setUp.depth = "1";
  setUp.prepare = [](TranscriptSurface& surface) { surface.SetTicked(IDM_FETCH_HTTPS, true); };
  const RunRecord one = Crawl(setUp, settings, 1);
  const std::size_t oneRequests = server.Requests().size();
  Watchdog watchdog;
  const RunRecord two = Crawl(setUp, settings, 2);
  ASSERT_TRUE(watchdog.Done()) << "the run with two jobs hung";
  ExpectSameLogAndFiles(two, one);
  EXPECT_EQ(two.files.at("127.0.0.1/o3.gif"), ImageBody(std::size_t{1} << 20, 3));
  // Each later image was asked for ahead, and again in its turn where its job gave way; which of
  // them waited for room when the hop was asked for goes by the workers' timing, and without
  // a job that gives way the run would not end (the watchdog above).
  const std::vector<RecordedRequest> requests = server.Requests();
  const auto later = std::count_if(
      requests.begin() + static_cast<long>(oneRequests), requests.end(),
      [](const RecordedRequest& r) { return r.path == "/o2.gif" || r.path == "/o3.gif"; });
  EXPECT_GE(later, 2);
  EXPECT_LE(later, 4);
  fs::remove(ca);
}

// A spool whose file cannot take a block (here past the size the process may write, as on a full
// disk) ends that body as a failed receive, holding nothing in memory beyond its bound: its turn
// logs the failure after what was spooled, the worker has gone on to the next image, and the
// run goes on. The second image is in a directory that its turn makes, so no file is written for
// it ahead and it waits in the spool.
TEST_F(FetchAheadTest, ABlockTheSpoolCannotWriteEndsThatBody) {
  TestHttpServer server;
  server.Serve("/", Response::Kept("text/html",
                                   "<img src=\"o1.gif\"><img src=\"new/o2.gif\">"
                                   "<img src=\"o3.gif\">"));
  // The first image comes once the third has been asked for, which the second one's worker does
  // once its body has ended.
  server.Serve("/o1.gif", ImageAnswer(100, 1, 4));
  server.Serve("/new/o2.gif", ImageAnswer(std::size_t{2} << 20, 2));
  server.Serve("/o3.gif", ImageAnswer(100, 3));
  const std::size_t cap = std::size_t{1} << 19;
  ScopedFileSizeLimit limit(cap);
  CrawlSettings settings = TestSettings();
  settings.fetch.spoolMemoryBytes = 0;
  RunSetUp setUp = StartingAt(server.Url("/"));
  setUp.depth = "1";
  const RunRecord run = Crawl(setUp, settings, 2);
  const std::string line = "Receive from 127.0.0.1 failed after ";
  const std::size_t at = run.log.find(line);
  ASSERT_NE(at, std::string::npos) << run.log;
  const std::size_t received = std::stoul(run.log.substr(at + line.size()));
  EXPECT_GT(received, 0u);
  EXPECT_LE(received, cap);
  EXPECT_NE(run.log.find(" bytes: File too large", at), std::string::npos);
  EXPECT_EQ(run.files.at("127.0.0.1/o1.gif"), ImageBody(100, 1));
  EXPECT_EQ(run.files.at("127.0.0.1/o3.gif"), ImageBody(100, 3));
  Lines paths = server.RequestPaths();
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (Lines{"/", "/new/o2.gif", "/o1.gif", "/o3.gif"}));
}

// A body whose file, written ahead of its turn, cannot take a block (past the size the process
// may write, as on a full disk) ends in its turn as the body of a run with one job does: the
// same lines, the file holding a part of the body no longer than the limit, marked as cut, and
// the run goes on.
TEST_F(FetchAheadTest, ABodyItsFileCannotTakeEndsAsWithOneJob) {
  TestHttpServer server;
  server.Serve("/", Response::Kept("text/html",
                                   "<img src=\"o1.gif\"><img src=\"o2.gif\"><img src=\"o3.gif\">"));
  server.Serve("/o1.gif", ImageAnswer(100, 1));
  server.Serve("/o2.gif", ImageAnswer(std::size_t{2} << 20, 2));
  server.Serve("/o3.gif", ImageAnswer(100, 3));
  const std::size_t cap = std::size_t{1} << 19;
  ScopedFileSizeLimit limit(cap);
  CrawlSettings settings = TestSettings();
  settings.fetch.spoolMemoryBytes = 0;
  RunSetUp setUp = StartingAt(server.Url("/"));
  setUp.depth = "1";
  const RunRecord one = Crawl(setUp, settings, 1);
  const RunRecord many = Crawl(setUp, settings, 2);
  ExpectSameSequence(LinesOf(many.log), LinesOf(one.log), "qr.log");
  EXPECT_NE(many.log.find("File too large"), std::string::npos) << many.log;
  for (const RunRecord* run : {&one, &many}) {
    EXPECT_EQ(run->files.at("127.0.0.1/o1.gif"), ImageBody(100, 1));
    EXPECT_EQ(run->files.at("127.0.0.1/o3.gif"), ImageBody(100, 3));
    const std::string& cut = run->files.at("127.0.0.1/o2.gif");
    EXPECT_LE(cut.size(), cap);
    EXPECT_EQ(cut, ImageBody(std::size_t{2} << 20, 2).substr(0, cut.size()));
    EXPECT_EQ(run->times.at("127.0.0.1/o2.gif"), 0) << "not marked as cut";
  }
}

// Where workers write bodies to their files ahead of their turns, a file may take its name before
// an earlier turn stores under that name or makes a directory there; the files still end as the
// turns' order leaves them. Each case's first image is held back until its turn has begun and,
// with five jobs, the later file `ahead` has taken its name (none to wait for: empty).
struct NamesCase {
  const char* name;
  const char* page;
  std::vector<std::pair<std::string, std::string>> images;  // path and body, the first held
  const char* ahead;
  bool siteTree = true;
  std::function<void()> before;  // files there before the run
};

RunRecord CrawlWithTheFirstHeld(TestHttpServer& server, const NamesCase& test, int jobs) {
  const auto& [heldPath, heldBody] = test.images.front();
  // With one job the held body is released by the fourth request, with five by the fifth.
  server.Serve(
      heldPath,
      Script()
          .Send("HTTP/1.1 200 OK\r\nContent-Type: image/gif\r\nContent-Length: " +
                std::to_string(heldBody.size()) + "\r\n\r\n")
          .AwaitRequests(server.Requests().size() + (jobs == 1 ? 3 : 2 + test.images.size()), 10000)
          .Send(heldBody)
          .KeepOpen());
  RunSetUp setUp = StartingAt(server.Url("/"));
  setUp.depth = "1";
  setUp.prepare = [&test](TranscriptSurface& surface) {
    surface.SetTicked(IDC_SITE_TREE, test.siteTree);
    if (test.before) test.before();
  };
  const std::string held = "begun 127.0.0.1" + heldPath;
  setUp.onEvent = [&, jobs, held](TranscriptSurface&, const std::string& event) {
    if (event.rfind(held, 0) != 0) return;
    if (jobs > 1 && *test.ahead) {
      EXPECT_TRUE(WaitUntil([&] { return fs::exists(test.ahead); })) << test.ahead;
    }
    AskServer(server, "/release");
  };
  // A flat page source's name from the clock is made anew only where the last one differs.
  g_szHtmlName[0] = '\0';
  return Crawl(setUp, TestSettings(), jobs);
}

TEST_F(FetchAheadTest, FilesWrittenAheadEndAsTheTurnsOrderLeavesThem) {
  const NamesCase cases[] = {
      {"the later of two bodies of one flat name",
       "<img src=\"a/x.gif\"><img src=\"b/x.gif\">",
       {{"/a/x.gif", "GIF89a-first"}, {"/b/x.gif", "GIF89a-second, longer"}},
       "DOWNLOADS/x.gif",
       /*siteTree=*/false,
       nullptr},
      {"a file where an earlier turn makes a directory",
       "<img src=\"d.gif/x.gif\"><img src=\"d.gif\">",
       {{"/d.gif/x.gif", "GIF89a-inside"}, {"/d.gif", "GIF89a-in-the-way"}},
       "127.0.0.1/d.gif",
       true,
       nullptr},
      {"an earlier file replaced, longer than the new body",
       "<img src=\"o1.gif\"><img src=\"o2.gif\">",
       {{"/o1.gif", "GIF89a-1"}, {"/o2.gif", "GIF89a-2"}},
       "",
       true,
       [] {
         fs::create_directories("127.0.0.1");
         WriteFileBytes("127.0.0.1/o2.gif", std::string(5000, 'x'));
       }},
      {"an earlier file with a second name, written through",
       "<img src=\"o1.gif\"><img src=\"o2.gif\">",
       {{"/o1.gif", "GIF89a-1"}, {"/o2.gif", "GIF89a-2"}},
       "",
       true,
       [] {
         fs::create_directories("127.0.0.1");
         WriteFileBytes("127.0.0.1/o2.gif", "old");
         fs::create_hard_link("127.0.0.1/o2.gif", "second-name.gif");
       }},
  };
  for (const NamesCase& test : cases) {
    SCOPED_TRACE(test.name);
    TestHttpServer server;
    server.Serve("/", Response::Kept("text/html", test.page));
    for (std::size_t i = 1; i < test.images.size(); ++i)
      server.Serve(test.images[i].first, Response::Kept("image/gif", test.images[i].second));
    const RunRecord one = CrawlWithTheFirstHeld(server, test, 1);
    const RunRecord many = CrawlWithTheFirstHeld(server, test, 5);
    ExpectSameRuns(many, one);
  }
}

// STOP while later bodies have come whole and taken their names ahead of their turns: the run
// leaves none of them, as a run with one job never reaches them.
TEST_F(FetchAheadTest, StopLeavesNoFileOfATurnNotReached) {
  TestHttpServer server;
  server.Serve("/",
               Response::Kept("text/html",
                              "<img src=\"silent.gif\"><img src=\"o2.gif\"><img src=\"o3.gif\">"));
  server.Serve("/silent.gif", Script().StaySilent());
  server.Serve("/o2.gif", Response::Kept("image/gif", "GIF89a-2"));
  server.Serve("/o3.gif", Response::Kept("image/gif", "GIF89a-3"));
  EngineTestScope engine;
  ScopedTempDir dir;
  CrawlSettings settings = TestSettings();
  settings.fetch.jobs = 5;
  MemorySurface surface;
  surface.ListAdd(IDC_EXT_LIST, ".gif");
  surface.ListAdd(IDC_PAGE_LIST, server.Url("/"));
  surface.SetControlText(IDC_DEPTH, "1");
  std::thread run([&] { CrawlThreadProc(&surface, settings); });
  EXPECT_TRUE(
      WaitUntil([] { return fs::exists("127.0.0.1/o2.gif") && fs::exists("127.0.0.1/o3.gif"); }));
  g_bStop = 1;
  run.join();
  EXPECT_TRUE(fs::exists("127.0.0.1/index.html"));
  EXPECT_FALSE(fs::exists("127.0.0.1/o2.gif"));
  EXPECT_FALSE(fs::exists("127.0.0.1/o3.gif"));
  EXPECT_FALSE(fs::exists("127.0.0.1/silent.gif"));
}

}  // namespace
