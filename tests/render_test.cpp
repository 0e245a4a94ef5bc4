// "Run Page Scripts" end to end: offline copies of sites built by script, rendered by a real
// headless Chromium whose every request the run answers from the loopback test server, and the
// files and lines they leave. Skipped where chromium is not installed.

#include "engine/render/chromium_renderer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/percent_decoding.h"
#include "browse/html_links.h"
#include "browse/web_url.h"
#include "engine/context/stop_flag.h"
#include "engine/render/render_tab.h"
#include "engine/run/crawl_run.h"
#include "tests/support/engine_scope.h"
#include "tests/support/log_lines.h"
#include "tests/support/recording_surface.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

bool HasLine(const Lines& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool ChromiumInstalled() {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "";
  for (std::size_t start = 0; start <= folders.size();) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    if (::access((folders.substr(start, end - start) + "/chromium").c_str(), X_OK) == 0)
      return true;
    start = end + 1;
  }
  return false;
}

#define SKIP_WITHOUT_CHROMIUM()                                                      \
  if (!ChromiumInstalled())                                                          \
  GTEST_SKIP() << "chromium is not installed (apt-get install chromium): the pages " \
                  "cannot be rendered"

// A site whose pages are built by its scripts: the start page's navigation from JSON it
// fetches, its text from more JSON, an image that loads only when scrolled into view; a page
// whose text a script writes; one that a script sends on to another.
void ServeScriptSite(TestHttpServer& server) {
  server.Serve("/", Response::Ok("text/html", R"(<!DOCTYPE html>
<html><head><title>App</title><script src="/app.js"></script></head>
<body><nav id="nav"></nav><main id="main">Loading</main>
<div style="height: 4000px"></div>
<img id="lazy" data-src="/img/lazy.png" alt="lazy">
</body></html>)"));
  server.Serve("/app.js", Response::Ok("text/javascript", R"(
document.addEventListener('DOMContentLoaded', async () => {
  const nav = await (await fetch('/api/nav.json')).json();
  document.getElementById('nav').innerHTML =
      nav.map((page) => `<a href="${page.href}">${page.title}</a>`).join(' ');
  const content = await (await fetch('/api/content.json')).json();
  document.getElementById('main').textContent = content.text;
  document.body.insertAdjacentHTML('beforeend', '<p class="built">built once</p>');
  const image = document.getElementById('lazy');
  new IntersectionObserver((entries, observer) => {
    if (entries.some((entry) => entry.isIntersecting)) {
      image.src = image.dataset.src;
      observer.disconnect();
    }
  }).observe(image);
});
)"));
  server.Serve("/api/nav.json", Response::Ok("application/json",
                                             R"([{"href": "/about.html", "title": "About"},
                                {"href": "/old.html", "title": "Old"}])"));
  server.Serve("/api/content.json",
               Response::Ok("application/json", R"({"text": "Text that came as JSON"})"));
  server.Serve("/img/lazy.png", Response::Ok("image/png", "PNG bytes"));
  server.Serve("/about.html", Response::Ok("text/html",
                                           "<p id=c></p><script>document.getElementById('c')"
                                           ".textContent = 'About, written by a script'</script>"));
  server.Serve("/old.html", Response::Ok("text/html",
                                         "<p>moved</p><script>location.replace('/new.html')"
                                         "</script>"));
  server.Serve("/new.html", Response::Ok("text/html", "<p>The new page</p>"));
}

// Runs with "Make An Offline Copy" ticked and page scripts on, in quick settings.
class RenderTest : public ::testing::Test {
 protected:
  static CrawlSettings RenderSettingsWith(int jobs = 1) {
    CrawlSettings settings = TestSettings();
    settings.render.enabled = true;
    settings.render.quietMs = 100;
    settings.render.quietAfterScrollMs = 100;
    settings.fetch.jobs = jobs;
    return settings;
  }

  void Run(const std::string& depth, const std::vector<std::string>& startPages,
           const CrawlSettings& settings) {
    surface_.SetTicked(IDM_OFFLINE_COPY, true);
    for (const std::string& page : startPages) surface_.ListAdd(IDC_PAGE_LIST, page);
    surface_.SetControlText(IDC_DEPTH, depth);
    CrawlThreadProc(&surface_, settings, nullptr);
  }

  std::string Origin() const { return "127.0.0.1+http+" + std::to_string(server_.port()); }
  std::string Local(const std::string& path) const { return Origin() + "\\" + path; }
  std::string Url(const std::string& path) const { return server_.Url(path); }
  bool Stored(const std::string& path) const { return fs::exists(Origin() + "/" + path); }

  EngineTestScope engine_;
  ScopedTempDir dir_;
  TestHttpServer server_;
  RecordingSurface surface_;
};

// Every link of a stored page that a browser would load to show it, resolved against the page's
// own folder: the files it needs to open from disk.
Lines MissingRequisites(const std::string& origin, const std::string& page) {
  const std::string bytes = ReadLocalFile(origin + "\\" + page);
  const WebUrl base = *ParseHttpUrl("http://copy.invalid/" + page);
  Lines missing;
  for (const PageLink& link : ExtractPageLinks(bytes, base).links) {
    if (link.role == LinkRole::Page || link.role == LinkRole::Reference) continue;
    if (link.url.host != "copy.invalid" || !fs::exists(origin + link.url.path))
      missing.push_back(link.url.Href());
  }
  return missing;
}

TEST_F(RenderTest, ASiteBuiltByScriptIsCopiedAsItShowed) {
  SKIP_WITHOUT_CHROMIUM();
  ServeScriptSite(server_);
  Run("3", {Url("/")}, RenderSettingsWith());

  const std::string index = ReadLocalFile(Local("index.html"));
  // The text and navigation the scripts built, the navigation's links converted to the copy.
  EXPECT_TRUE(Contains(index, "Text that came as JSON")) << index;
  EXPECT_TRUE(Contains(index, "<a href=\"about.html\">About</a>")) << index;
  EXPECT_TRUE(Contains(index, "<a href=\"old.html\">Old</a>")) << index;
  // The lazy image was scrolled into view, fetched and stored, and the page shows the copy.
  EXPECT_TRUE(Contains(index, "src=\"img/lazy.png\"")) << index;
  EXPECT_EQ(ReadLocalFile(Local("img\\lazy.png")), "PNG bytes");
  // What the scripts fetched is stored too, and nothing the page needs is missing.
  EXPECT_TRUE(Stored("api/nav.json"));
  EXPECT_TRUE(Stored("api/content.json"));
  EXPECT_EQ(MissingRequisites(Origin(), "index.html"), Lines{});
  // Its scripts do not run again: each is inert, its own type kept.
  EXPECT_TRUE(Contains(index, "<script src=\"app.js\" type=\"text/x-quorrel-inert\">")) << index;
  EXPECT_FALSE(Contains(index, "text/javascript\"><")) << index;
  EXPECT_EQ(index.find("built once"), index.rfind("built once"));
  EXPECT_TRUE(Contains(index, "<meta charset=\"utf-8\">")) << index;

  // A page written by its script, and one a script sent on, which now leads to where it went.
  EXPECT_TRUE(Contains(ReadLocalFile(Local("about.html")), "About, written by a script"));
  EXPECT_TRUE(Contains(ReadLocalFile(Local("old.html")),
                       "<meta http-equiv=\"refresh\" content=\"0; url=new.html\">"));
  EXPECT_TRUE(Contains(ReadLocalFile(Local("new.html")), "The new page"));

  const Lines lines = LogMessagesAt(2);
  EXPECT_TRUE(HasLine(lines, "Rendered " + Url("/") + ": 4 requests"))
      << ::testing::PrintToString(lines);
  EXPECT_TRUE(HasLine(lines, "Page Scripts Of " + Url("/old.html") + " Sent It To " +
                                 Url("/new.html") + ": stored to lead there"));
  const Lines runLines = LogMessagesAt(0);
  EXPECT_TRUE(std::any_of(runLines.begin(), runLines.end(), [](const std::string& line) {
    return line.rfind("Running Page Scripts In Chrome/", 0) == 0;
  })) << ::testing::PrintToString(runLines);
}

// A page received in a legacy encoding is handed over and stored in UTF-8, declared so, and its
// links are read and converted as UTF-8: a link to a file whose name is not ASCII still leads to
// the copy's file, not back to the web.
TEST_F(RenderTest, APageInALegacyEncodingIsStoredAndConvertedAsUtf8) {
  SKIP_WITHOUT_CHROMIUM();
  server_.Serve("/", Response::Ok("text/html; charset=windows-1252",
                                  "<meta charset=windows-1252><p id=t>caf\xe9</p>"
                                  "<a href=\"caf\xe9.html\">caf\xe9</a><script>document."
                                  "getElementById('t').textContent += ' cr\xe8me'</script>"));
  server_.Serve("/caf%C3%A9.html", Response::Ok("text/html", "<p>the other page</p>"));
  Run("2", {Url("/")}, RenderSettingsWith());
  const std::string index = ReadLocalFile(Local("index.html"));
  EXPECT_TRUE(Contains(index, "<p id=\"t\">caf\xc3\xa9 cr\xc3\xa8me</p>")) << index;
  EXPECT_TRUE(Contains(index, "<meta charset=\"utf-8\">")) << index;
  EXPECT_FALSE(Contains(index, "windows-1252")) << index;
  EXPECT_FALSE(Contains(index, Url("/caf"))) << index;  // left leading to the web
  EXPECT_EQ(MissingRequisites(Origin(), "index.html"), Lines{});
  const WebUrl base = *ParseHttpUrl("http://copy.invalid/index.html");
  int pages = 0;
  for (const PageLink& link : ExtractPageLinks(index, base).links) {
    if (link.role != LinkRole::Page) continue;
    ++pages;
    EXPECT_TRUE(Contains(ReadLocalFile(Origin() + "\\" + PercentDecoded(link.url.path.substr(1))),
                         "the other page"))
        << link.url.Href();
  }
  EXPECT_EQ(pages, 1) << index;
}

// What a page asks for goes through the run's own fetching: with the run's identity and the
// cookie the start page set, and not at all where robots.txt refuses it.
TEST_F(RenderTest, ThePagesRequestsGoThroughTheRunsFetching) {
  SKIP_WITHOUT_CHROMIUM();
  server_.Serve("/robots.txt", Response::Ok("text/plain", "User-agent: *\nDisallow: /private/\n"));
  server_.Serve(
      "/", Response::Status(200, "OK", "Content-Type: text/html\r\nSet-Cookie: visit=7; Path=/\r\n",
                            "<p id=t></p><script>fetch('/private/secret.json');"
                            "fetch('/data.json').then((r) => r.json()).then((d) => "
                            "document.getElementById('t').textContent = d.text)"
                            "</script>"));
  server_.Serve("/data.json", Response::Ok("application/json", R"({"text": "fetched"})"));
  server_.Serve("/private/secret.json", Response::Ok("application/json", "{}"));
  Run("1", {Url("/")}, RenderSettingsWith());

  EXPECT_TRUE(Contains(ReadLocalFile(Local("index.html")), "<p id=\"t\">fetched</p>"));
  EXPECT_TRUE(HasLine(LogMessagesAt(2), "Rendered " + Url("/") + ": 2 requests, 1 refused"))
      << ::testing::PrintToString(LogMessagesAt(2));
  std::string pageAgent;
  int dataRequests = 0;
  for (const RecordedRequest& request : server_.Requests()) {
    EXPECT_NE(request.path, "/private/secret.json");
    if (request.path == "/") pageAgent = RequestHeader(request, "User-Agent");
    if (request.path != "/data.json") continue;
    ++dataRequests;
    EXPECT_EQ(RequestHeader(request, "Cookie"), "visit=7");
    EXPECT_EQ(RequestHeader(request, "User-Agent"), pageAgent);
  }
  EXPECT_GE(dataRequests, 1);
  EXPECT_FALSE(pageAgent.empty());
}

// Every file of the run directory but its log, with its bytes.
std::map<std::string, std::string> FilesOfRun() {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(fs::current_path())) {
    const std::string name = fs::relative(entry.path()).generic_string();
    if (entry.is_regular_file() && name != "qr.log") files[name] = ReadFileBytes(entry.path());
  }
  return files;
}

TEST_F(RenderTest, TheCopyWithSeveralJobsIsThatOfOne) {
  SKIP_WITHOUT_CHROMIUM();
  ServeScriptSite(server_);
  Run("3", {Url("/")}, RenderSettingsWith(1));
  const std::map<std::string, std::string> one = FilesOfRun();
  const Lines oneLog = LogLines();
  {
    ScopedTempDir other;
    RecordingSurface surface;
    surface.SetTicked(IDM_OFFLINE_COPY, true);
    surface.ListAdd(IDC_PAGE_LIST, Url("/"));
    surface.SetControlText(IDC_DEPTH, "3");
    CrawlThreadProc(&surface, RenderSettingsWith(3), nullptr);
    EXPECT_EQ(FilesOfRun(), one);
    EXPECT_EQ(LogLines(), oneLog);
  }
}

// A page that misbehaves, and what the copy makes of it.
struct MisbehavingPage {
  const char* what;
  const char* body;
  Lines lines;         // at level 2, "@" standing for the page's URL
  const char* stored;  // a part of the page stored
};

void PrintTo(const MisbehavingPage& page, std::ostream* out) { *out << page.what; }

class MisbehavingPageTest : public RenderTest,
                            public ::testing::WithParamInterface<MisbehavingPage> {};

TEST_P(MisbehavingPageTest, IsStoredWithALineForWhatItDid) {
  SKIP_WITHOUT_CHROMIUM();
  const MisbehavingPage& page = GetParam();
  server_.Serve("/", Response::Ok("text/html", page.body));
  server_.Serve("/never.json", Script().StaySilent());  // in flight to the page's bound
  server_.Serve("/next.html", Response::Ok("text/html", "<p>next</p>"));
  surface_.SetTicked(IDC_KEEP_IMAGES, false);  // what never comes is not asked for again
  CrawlSettings settings = RenderSettingsWith();
  settings.render.pageBoundMs = 3000;  // time enough on a loaded machine for what each does
  Run("2", {Url("/")}, settings);
  const Lines lines = LogMessagesAt(2);
  for (std::string line : page.lines) {
    line.replace(line.find('@'), 1, Url("/"));
    EXPECT_TRUE(HasLine(lines, line)) << line << "\n" << ::testing::PrintToString(lines);
  }
  EXPECT_TRUE(Contains(ReadLocalFile(Local("index.html")), page.stored))
      << ReadLocalFile(Local("index.html"));
  // The page after it is rendered as ever.
  EXPECT_TRUE(HasLine(lines, "Rendered " + Url("/next.html") + ": 0 requests"));
  for (const std::string& path : server_.RequestPaths()) EXPECT_NE(path, "/popup.html");
}

INSTANTIATE_TEST_SUITE_P(
    Pages, MisbehavingPageTest,
    ::testing::Values(
        MisbehavingPage{"NeverSettles",
                        "<a href=next.html>next</a><p id=t>0</p><script>fetch('/never.json'); "
                        "document.getElementById('t').textContent = 'asked'</script>",
                        {"Page Scripts Of @ Had Not Settled After 3 s: stored as far as they got"},
                        "<p id=\"t\">asked</p>"},
        MisbehavingPage{"OpensDialogsAndAWindow",
                        "<a href=next.html>next</a><script>alert('a'); confirm('b'); "
                        "window.open('/popup.html'); document.body.insertAdjacentHTML("
                        "'beforeend', '<p>after the dialogs</p>')</script>",
                        {"Page Scripts Of @ Opened Dialogs 2: each dismissed",
                         "Page Scripts Of @ Opened Windows 1: each refused"},
                        "<p>after the dialogs</p>"},
        MisbehavingPage{"BeginsADownload",
                        "<a href=next.html>next</a><a id=d download href=/file.bin>file</a>"
                        "<script>document.getElementById('d').click()</script>",
                        {"Page Scripts Of @ Began Downloads 1: each refused"},
                        "type=\"text/x-quorrel-inert\""},
        MisbehavingPage{"NeverAnswers",
                        "<a href=next.html>next</a><script>while (true) {}</script>",
                        {"Not Rendered @: the page did not answer; stored as received"},
                        "<script>while (true) {}</script>"}),
    [](const ::testing::TestParamInfo<MisbehavingPage>& param) { return param.param.what; });

// A page whose time is up before its document has come is no rendering of it: the tab shows the
// page before, or nothing, and the page stays as received.
TEST_F(RenderTest, APageOutOfTimeBeforeItLoadedStaysAsReceived) {
  SKIP_WITHOUT_CHROMIUM();
  const std::string page = "<p>as received</p><script>document.body.append('built')</script>";
  server_.Serve("/", Response::Ok("text/html", page));
  CrawlSettings settings = RenderSettingsWith();
  settings.render.pageBoundMs = 1;
  Run("1", {Url("/")}, settings);
  EXPECT_EQ(ReadLocalFile(Local("index.html")), page);
  EXPECT_TRUE(HasLine(LogMessagesAt(2), "Not Rendered " + Url("/") +
                                            ": it had not loaded when its time was up; stored "
                                            "as received"))
      << ::testing::PrintToString(LogMessagesAt(2));
}

TEST_F(RenderTest, WithoutTheBrowserTheCopyGoesOnAsReceived) {
  ServeScriptSite(server_);
  CrawlSettings settings = RenderSettingsWith();
  settings.render.browser = "/nonexistent/chromium";
  Run("1", {Url("/")}, settings);
  EXPECT_TRUE(HasLine(LogMessagesAt(0),
                      "Page Scripts Not Run: cannot start /nonexistent/chromium: No such file or "
                      "directory; pages are stored as received"));
  EXPECT_TRUE(Contains(ReadLocalFile(Local("index.html")), "<main id=\"main\">Loading</main>"));
}

// Waits until the server has been asked for `path`.
bool WaitForPath(const TestHttpServer& server, const std::string& path) {
  for (std::size_t seen = 0;; ++seen) {
    const Lines paths = server.RequestPaths();
    if (std::find(paths.begin(), paths.end(), path) != paths.end()) return true;
    if (!server.WaitForRequests(paths.size() + 1, 20000)) return false;
  }
}

// The browser processes this process started: the children whose name says chromium.
std::vector<pid_t> ChromiumChildren() {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos || !Contains(line.substr(0, close), "chrom")) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == ::getpid()) found.push_back(std::stoi(entry.path().filename().string()));
  }
  return found;
}

TEST_F(RenderTest, ABrowserThatEndsIsStartedAgainUntilItHasEndedThreeTimes) {
  SKIP_WITHOUT_CHROMIUM();
  std::vector<std::string> pages;
  for (int i = 1; i <= 4; ++i) {
    const std::string slow = "/slow" + std::to_string(i) + ".js";
    server_.Serve("/p" + std::to_string(i) + ".html",
                  Response::Ok("text/html", "<p>page</p><script src=" + slow + "></script>"));
    server_.Serve(slow, Script().StaySilent());
    pages.push_back(Url("/p" + std::to_string(i) + ".html"));
  }
  surface_.SetTicked(IDC_KEEP_IMAGES, false);  // the scripts that never come are not asked for
  std::thread run([&] { Run("1", pages, RenderSettingsWith()); });
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(WaitForPath(server_, "/slow" + std::to_string(i) + ".js"));
    for (const pid_t browser : ChromiumChildren()) ::kill(browser, SIGKILL);
  }
  run.join();
  const Lines runLines = LogMessagesAt(0);
  for (std::size_t i = 1; i <= 3; ++i) {
    EXPECT_TRUE(HasLine(LogMessagesAt(2),
                        "Not Rendered " + pages[i - 1] + ": chromium ended; stored as received"));
    EXPECT_TRUE(HasLine(runLines, "Chromium ended while rendering " + pages[i - 1] +
                                      (i < 3 ? ": it was started again"
                                             : ": page scripts are not run for the rest of "
                                               "the run")))
        << ::testing::PrintToString(runLines);
  }
  for (const std::string& line : LogMessagesAt(2)) EXPECT_FALSE(Contains(line, pages[3]));
  EXPECT_EQ(ReadLocalFile(Local("p4.html")),
            "<p>page</p><script src=" + Url("/slow4.js") + "></script>");
}

TEST_F(RenderTest, StopBreaksOffThePagesBeingRendered) {
  SKIP_WITHOUT_CHROMIUM();
  server_.Serve("/", Response::Ok("text/html",
                                  "<script>setInterval(() => fetch('/tick.json'), 30)</script>"));
  server_.Serve("/tick.json", Response::Ok("application/json", "{}"));
  CrawlSettings settings = RenderSettingsWith();
  settings.render.pageBoundMs = 120000;
  const auto start = std::chrono::steady_clock::now();
  std::thread run([&] { Run("1", {Url("/")}, settings); });
  ASSERT_TRUE(WaitForPath(server_, "/tick.json"));
  g_bStop = kStopPressed;
  run.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_TRUE(HasLine(LogMessagesAt(0), "Page Scripts Broken Off: 1 page stored as received"));
  EXPECT_EQ(ReadLocalFile(Local("index.html")),
            "<script>setInterval(() => fetch('/tick.json'), 30)</script>");
}

}  // namespace
