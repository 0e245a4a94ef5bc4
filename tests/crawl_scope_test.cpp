// The run's scope (-np, -A, -R, the URL regexes, -H, -D, --robots): what CrawlScope decides of
// a link and a body, and whole runs of the crawl's own reading of pages and of the offline copy
// against the loopback test server, with the requests they send and the files they leave.

#include "engine/scope/crawl_scope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engine/run/crawl_run.h"
#include "engine/scope/scope_url.h"
#include "tests/support/engine_scope.h"
#include "tests/support/log_fixture.h"
#include "tests/support/log_lines.h"
#include "tests/support/recording_surface.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"

namespace {

using Lines = std::vector<std::string>;

// Starts from default settings, in which no scope option is given, and changes only what a case is
// about. The parameter is a plain function pointer, so the lambdas passed here cannot capture
// anything.
ScopeSettings With(void (*change)(ScopeSettings&)) {
  ScopeSettings settings;
  change(settings);
  return settings;
}

// ----- CrawlScope alone
// ----------------------------------------------------------------------------

TEST(CrawlScopeTest, JudgesEachLinkAsWgetDoes) {
  using R = ScopeRole;
  // The folder of a start page is its path up to the last slash. From /docs/v2/ the page
  // /docs/v1/x.html would lie outside, but from /docs/v2 the folder is /docs/ and the same page is
  // inside.
  const ScopeSettings np = With([](ScopeSettings& s) { s.noParent = true; });
  // An entry without wildcards is a suffix of the name and needs no dot before it, so "jpg" takes
  // picjpg as well as pic.jpg. An entry with wildcards has to match the whole name.
  const ScopeSettings jpg = With([](ScopeSettings& s) { s.accept = {"jpg", "*.png"}; });
  // "[0-9]*" takes any name that begins with a digit, such as 2024.html. ".pdf" has to stand at
  // the end, so a.pdf.txt is left alone.
  const ScopeSettings noPdf = With([](ScopeSettings& s) { s.reject = {".pdf", "[0-9]*"}; });
  const ScopeSettings regexes = With([](ScopeSettings& s) {
    s.acceptRegex = "^http://a\\.b/(docs|img)/";
    s.rejectRegex = "/old/|\\?sort=";
  });
  const ScopeSettings domains = With([](ScopeSettings& s) { s.domains = {"a.b", ".c.d"}; });
  const struct {
    const char* what;
    // Only a reference is kept, so the settings above have to be named variables that outlive the
    // table.
    const ScopeSettings& settings;
    // Start pages matter to -np alone; the cases for the other options leave the list empty.
    Lines startPages;
    const char* url;
    // The role decides which rules bind: a Requisite, an object that a page shows, is free of -np
    // and -D, but not of -A, -R and the regexes.
    ScopeRole role;
    // True for a page at the last level, whose links will not be followed. Reading it for links
    // has no use then, so the name patterns refuse it like a file: under "jpg", a.html is allowed
    // with false and refused with true.
    bool leaf;
    bool allowed;
  } cases[] = {
      // -np: below the folder of a start page on the link's host, a component at a time.
      {"in the folder",
       np,
       {"http://a.b/docs/v2/"},
       "http://a.b/docs/v2/x.html",
       R::Page,
       false,
       true},
      {"the folder itself",
       np,
       {"http://a.b/docs/v2/index.html"},
       "http://a.b/docs/v2/",
       R::Page,
       false,
       true},
      {"deeper",
       np,
       {"http://a.b/docs/v2/"},
       "http://a.b/docs/v2/a/b/c.html",
       R::Page,
       false,
       true},
      {"the folder without its slash",
       np,
       {"http://a.b/docs/v2/"},
       "http://a.b/docs/v2",
       R::Page,
       false,
       false},
      {"a sibling of a like name",
       np,
       {"http://a.b/docs/v2/"},
       "http://a.b/docs/v22/x.html",
       R::Page,
       false,
       false},
      {"above", np, {"http://a.b/docs/v2/"}, "http://a.b/docs/x.html", R::Page, false, false},
      {"a directory above", np, {"http://a.b/docs/v2/"}, "http://a.b/", R::Page, false, false},
      {"a file above",
       np,
       {"http://a.b/docs/v2/"},
       "http://a.b/files/x.zip",
       R::File,
       false,
       false},
      {"what a page shows, above",
       np,
       {"http://a.b/docs/v2/"},
       "http://a.b/img/x.gif",
       R::Requisite,
       false,
       true},
      {"a start page's name is no folder",
       np,
       {"http://a.b/docs/v2"},
       "http://a.b/docs/v1/x.html",
       R::Page,
       false,
       true},
      {"the host's letter case",
       np,
       {"http://A.B/docs/"},
       "http://a.b:80/docs/x.html?q=/",
       R::Page,
       false,
       true},
      {"a query is no part of the path",
       np,
       {"http://a.b/docs/"},
       "http://a.b/x?u=/docs/",
       R::Page,
       false,
       false},
      {"a host without a start page",
       np,
       {"http://a.b/docs/v2/"},
       "http://c.d/x.html",
       R::Page,
       false,
       true},
      {"the folders of two start pages",
       np,
       {"http://a.b/docs/", "http://a.b/img/"},
       "http://a.b/img/y/z.html",
       R::Page,
       false,
       true},
      // -A and -R on the file name: suffixes, shell patterns, letter case; the query aside.
      {"a suffix", jpg, {}, "http://a.b/x/pic.jpg", R::Requisite, false, true},
      {"a suffix is the name's end", jpg, {}, "http://a.b/x/picjpg", R::File, false, true},
      {"a pattern", jpg, {}, "http://a.b/x/pic.png?size=2", R::Requisite, false, true},
      {"letter case counts", jpg, {}, "http://a.b/x/PIC.JPG", R::Requisite, false, false},
      {"a file -A does not take", jpg, {}, "http://a.b/x/a.zip", R::File, false, false},
      {"a page -A does not take is read", jpg, {}, "http://a.b/x/a.html", R::Page, false, true},
      {"a directory is read", jpg, {}, "http://a.b/x/", R::Page, false, true},
      {"a page at the last level is not", jpg, {}, "http://a.b/x/a.html", R::Page, true, false},
      {"a page not named as one is not", jpg, {}, "http://a.b/x/intro", R::Page, false, false},
      {"a name -R takes", noPdf, {}, "http://a.b/x/a.pdf", R::File, false, false},
      {"a pattern -R takes", noPdf, {}, "http://a.b/x/2024.html", R::Page, true, false},
      {"a name -R leaves", noPdf, {}, "http://a.b/x/a.pdf.txt", R::Requisite, false, true},
      // The regexes on the whole URL, for every role.
      {"the accept regex", regexes, {}, "http://a.b/docs/x.zip", R::File, false, true},
      {"outside the accept regex", regexes, {}, "http://a.b/blog/x.html", R::Page, false, false},
      {"what a page shows, outside it",
       regexes,
       {},
       "http://e.f/docs/x.gif",
       R::Requisite,
       false,
       false},
      {"the reject regex", regexes, {}, "http://a.b/docs/old/x.html", R::Page, false, false},
      {"the reject regex in the query",
       regexes,
       {},
       "http://a.b/img/?sort=up",
       R::Page,
       false,
       false},
      // -D: the domain and its subdomains; a leading dot its subdomains only.
      {"the domain", domains, {}, "http://a.b/x.html", R::Page, false, true},
      {"a subdomain", domains, {}, "http://www.a.b/x.html", R::File, false, true},
      {"a name that only ends like it", domains, {}, "http://aa.b/x.html", R::Page, false, false},
      {"a dotted domain's own name", domains, {}, "http://c.d/x.html", R::Page, false, false},
      {"a dotted domain's subdomain", domains, {}, "http://x.c.d/x.html", R::Page, false, true},
      {"what a page shows, elsewhere", domains, {}, "http://e.f/x.gif", R::Requisite, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.url);
    // Each case has a scope of its own, so nothing one link leaves behind can affect the next.
    const CrawlScope scope(c.settings, c.startPages);
    EXPECT_EQ(scope.Allows(c.url, c.role, c.leaf), c.allowed);
  }
}

// Allows decides whether a link is fetched, Stores whether the fetched body is kept. A page can
// pass the first and fail the second: it is then read for its links and leaves no file.
TEST(CrawlScopeTest, StoresWhatTheNamePatternsTakeAndADirectoryAsItsIndex) {
  const ScopeSettings jpg = With([](ScopeSettings& s) { s.accept = {".jpg"}; });
  // The path /a/ has no file name and is judged as index.html, the name it would be stored under.
  // This pattern therefore refuses /a/ as well as /a/index.html.
  const ScopeSettings noIndex = With([](ScopeSettings& s) { s.reject = {"index.html"}; });
  // The expression matches none of the paths, yet /a/b.html is stored.
  const ScopeSettings regex = With([](ScopeSettings& s) { s.acceptRegex = "nothing"; });
  const struct {
    const ScopeSettings& settings;
    const char* path;
    bool stored;
  } cases[] = {
      {jpg, "/a/b.jpg", true},      {jpg, "/a/b.jpg?x=1", true}, {jpg, "/a/b.html", false},
      {jpg, "/a/", false},          {noIndex, "/a/", false},     {noIndex, "/a/index.html", false},
      {noIndex, "/a/b.html", true}, {regex, "/a/b.html", true},  // regexes only refuse links
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // No start page is passed, as the answer rests on the file name alone, with the query cut off:
    // /a/b.jpg?x=1 counts as b.jpg.
    EXPECT_EQ(CrawlScope(c.settings, {}).Stores(c.path), c.stored);
  }
}

TEST(CrawlScopeTest, AStartPageThatMovesLendsItsNewFolder) {
  CrawlScope scope(With([](ScopeSettings& s) { s.noParent = true; }), {"http://a.b/docs/"});
  EXPECT_FALSE(scope.Allows("http://www.a.b/x/y.html", ScopeRole::Page) &&
               scope.Allows("http://a.b/x/y.html", ScopeRole::Page));
  scope.Redirected("http://a.b/elsewhere/", "http://www.a.b/new/");  // no start page
  EXPECT_TRUE(scope.Allows("http://www.a.b/x/y.html", ScopeRole::Page));
  scope.Redirected("http://a.b/docs/", "http://www.a.b/new/docs/");
  EXPECT_FALSE(scope.Allows("http://www.a.b/x/y.html", ScopeRole::Page));
  EXPECT_TRUE(scope.Allows("http://www.a.b/new/docs/y.html", ScopeRole::Page));
  // The new folder is added to the old one and does not replace it.
  EXPECT_TRUE(scope.Allows("http://a.b/docs/y.html", ScopeRole::Page));
}

using CrawlScopeLogTest = LogFixture;

TEST_F(CrawlScopeLogTest, ARefusedLinkIsLoggedOnceAndAnAdmittedOneNever) {
  CrawlScope scope(With([](ScopeSettings& s) { s.reject = {"gif"}; }), {});
  EXPECT_FALSE(scope.Admit("http://a.b/x.gif", ScopeRole::Requisite));
  // The same URL in another role gives no second line: what counts for the log is the URL, not the
  // role it was asked about in.
  EXPECT_FALSE(scope.Admit("http://a.b/x.gif", ScopeRole::File));
  EXPECT_TRUE(scope.Admit("http://a.b/x.png", ScopeRole::Requisite));
  // The line break in the URL is written as %0A, so one refused link stays one line of the log.
  // The name still ends in "gif" and is refused for that.
  EXPECT_FALSE(scope.Admit("http://a.b/y\ngif", ScopeRole::Requisite));
  EXPECT_EQ(LogMessagesAt(2),
            (Lines{"**Not In Scope http://a.b/x.gif", "**Not In Scope http://a.b/y%0Agif"}));
}

// The host is compared without its letter case, user part or port, and the path without query or
// fragment. A URL with no path counts as "/", even when a query follows the host directly. The
// colons inside the brackets of an IPv6 host are not taken for the start of a port.
TEST(ScopeUrlTest, SplitsOutTheHostAndThePath) {
  const struct {
    const char* url;
    const char* host;
    const char* path;
  } cases[] = {
      {"http://A.b/x/y.html", "a.b", "/x/y.html"},
      {"https://u:p@a.b:8080/x?q=1#f", "a.b", "/x"},
      {"http://a.b", "a.b", "/"},
      {"http://a.b?q=/x/", "a.b", "/"},
      {"http://[::1]:81/x/", "[::1]", "/x/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const ScopeUrl parts = SplitScopeUrl(c.url);
    EXPECT_EQ(parts.host, c.host);
    EXPECT_EQ(parts.path, c.path);
  }
  // The folder reaches up to the last slash and includes it, so a path that ends in a slash is its
  // own folder.
  EXPECT_EQ(FolderOf("/docs/v2"), "/docs/");
  EXPECT_EQ(FolderOf("/docs/v2/"), "/docs/v2/");
  // The query has to be cut off before the last slash is looked for; otherwise the name here would
  // be b.jpg from inside the query.
  EXPECT_EQ(JudgedFileName("/docs/v2/?x=a/b.jpg"), "index.html");
}

// ----- whole runs ------------------------------------------------------------------------------

// A small site on one server under two host names, A (127.0.0.1) and B (localhost):
//   A /docs/v2/         the start page: pages in its folder, above it and beside it ("v22"),
//                       the folder without its slash, files in it and above it, images in it
//                       and above it, a page and an image on B
//   A /docs/v2/a.html   a page deeper down and an image
//   A /docs/v2/deep/d.html   an image
//   A /robots.txt       refuses /docs/v2/deep/
// Every other path served is a small page or file of its own.
class SiteRun {
 public:
  // Paths are served whatever host name is used, so both names reach the same pages. The paths
  // under /b/ are kept for links to B, and the request's Host header tells the two apart.
  SiteRun() {
    // The port is known only once the server exists, so the links to B are put together at run
    // time.
    const std::string b = "http://localhost:" + std::to_string(server_.port());
    // Each link here is meant for some scope rule: ../v1/old.html and /other/p.html lie above or
    // beside the folder, /docs/v22/ only resembles it, and /docs/v2 lacks the slash. Nothing is
    // served at /docs/v2, so a request for it leaves no file.
    server_.Serve("/docs/v2/",
                  Page("<a href=\"a.html\"><a href=\"../v1/old.html\"><a href=\"/other/p.html\">"
                       "<a href=\"/docs/v22/x.html\"><a href=\"file.zip\">"
                       "<a href=\"/files/big.zip\"><a href=\"doc.pdf\"><a href=\"/docs/v2\">"
                       "<img src=\"pic.gif\"><img src=\"/static/logo.gif\">"
                       "<a href=\"" +
                       b + "/b/c.html\"><img src=\"" + b + "/b/other.gif\">"));
    // This chain sets the depth: the start page is level 1, a.html level 2 and deep/d.html level
    // 3. With a depth of 3, d.html is a page of the last level.
    server_.Serve("/docs/v2/a.html", Page("<a href=\"deep/d.html\"><img src=\"apic.gif\">"));
    server_.Serve("/docs/v2/deep/d.html", Page("<img src=\"dpic.gif\">"));
    // These pages hold no links, so every further request in the expected lists goes back to the
    // start page, a.html or d.html.
    for (const char* page : {"/docs/v1/old.html", "/docs/v22/x.html", "/other/p.html", "/b/c.html"})
      server_.Serve(page, Page("page"));
    for (const char* file : {"/docs/v2/file.zip", "/files/big.zip"})
      server_.Serve(file, Response::Ok("application/zip", "PK"));
    server_.Serve("/docs/v2/doc.pdf", Response::Ok("application/pdf", "%PDF"));
    for (const char* image : {"/docs/v2/pic.gif", "/static/logo.gif", "/b/other.gif",
                              "/docs/v2/apic.gif", "/docs/v2/deep/dpic.gif"})
      server_.Serve(image, Response::Ok("image/gif", "GIF89a"));
    // Only the offline copy asks for this file. It covers d.html and dpic.gif, which are therefore
    // missing from that mode's requests unless robots is turned off.
    server_.Serve("/robots.txt",
                  Response::Ok("text/plain", "User-agent: *\nDisallow: /docs/v2/deep/\n"));
  }

  TestHttpServer& server() { return server_; }
  std::string B() const { return "http://localhost:" + std::to_string(server_.port()); }
  std::string A() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }

  // One run from `start`, as the runner starts it with the extensions .gif and .zip.
  void Run(const ScopeSettings& scope, bool offlineCopy, const std::string& start = "/docs/v2/",
           int jobs = 1) {
    // Each call adds to the surface's lists and to the same directory and log, so a SiteRun is
    // meant for one run; another run needs a new object.
    surface_.ListAdd(IDC_EXT_LIST, ".gif");
    surface_.ListAdd(IDC_EXT_LIST, ".zip");
    surface_.ListAdd(IDC_PAGE_LIST, server_.Url(start));
    surface_.SetTicked(IDM_OFFLINE_COPY, offlineCopy);
    surface_.SetControlText(IDC_DEPTH, "3");
    CrawlSettings settings = TestSettings();
    settings.scope = scope;
    // With more than one job, entries are fetched ahead; one job is the default for the expected
    // lists below.
    settings.fetch.jobs = jobs;
    CrawlThreadProc(&surface_, settings);
  }

  // The local path of a file of the offline copy on A.
  std::string LocalName(const std::string& path) const {
    return "127.0.0.1+http+" + std::to_string(server_.port()) + "\\" + path;
  }

  // Every request as "A /path" or "B /path", sorted.
  Lines Requests() const {
    // Both names lead to one server, so the path alone cannot say which was used; the Host header
    // in the raw request can. Sorting makes the list independent of the order of fetching, and a
    // path requested twice stays in it twice.
    Lines requests;
    for (const RecordedRequest& request : server_.Requests()) {
      const bool onB = request.raw.find("Host: localhost") != std::string::npos;
      requests.push_back((onB ? "B " : "A ") + request.path);
    }
    std::sort(requests.begin(), requests.end());
    return requests;
  }

  // The files the run stored, sorted, their host's directory named A or B.
  Lines Files() const {
    const std::string port = std::to_string(server_.port());
    // The offline copy and the crawl's own reading name their directories differently, with and
    // without scheme and port. Both forms become the same letter, so one way of writing the
    // expected files serves both modes.
    const std::string hosts[][2] = {{"127.0.0.1+http+" + port + "/", "A "},
                                    {"localhost+http+" + port + "/", "B "},
                                    {"127.0.0.1/", "A "},
                                    {"localhost/", "B "}};
    Lines files;
    const std::string tree = ListTree(dir_.path());
    // Takes the listing apart line by line. Each entry has to end in a newline, since the next one
    // begins at end + 1.
    for (std::size_t at = 0, end; at < tree.size(); at = end + 1) {
      end = tree.find('\n', at);
      std::string file = tree.substr(at, end - at);
      // Directories, which end in a slash, and the run's log are not stored files.
      if (file.empty() || file.back() == '/' || file == "qr.log") continue;
      // A file is renamed at most once: after that it begins with "A " or "B ", which no host
      // prefix matches. Unlike the requests, the result has no slash after the letter, as in "A
      // docs/v2/a.html".
      for (const auto& host : hosts)
        if (file.rfind(host[0], 0) == 0) file = host[1] + file.substr(host[0].size());
      files.push_back(file);
    }
    return files;
  }

  // The level-2 lines that begin with `prefix`, in order, without it and with the server's
  // origins named A and B.
  Lines LinesBeginning(const std::string& prefix) const {
    Lines found;
    // The lines are copied because they are shortened below. Their order is kept, so an expected
    // list also fixes the order in which the run judged its links.
    for (std::string line : LogMessagesAt(2)) {
      if (line.rfind(prefix, 0) != 0) continue;
      line.erase(0, prefix.size());
      for (const std::string& origin : {A(), B()})
        if (line.rfind(origin, 0) == 0)
          line = (origin == A() ? "A " : "B ") + line.substr(origin.size());
      found.push_back(line);
    }
    return found;
  }
  // Lines with the server's origins named A and B wherever they stand.
  Lines Named(Lines lines) const {
    // Each server has a port of its own, so the lines of two runs can be compared only after this.
    // The list is passed by value and the caller's lines stay as they are.
    for (std::string& line : lines) {
      for (const auto& [origin, name] : {std::pair{A(), "A"}, std::pair{B(), "B"}}) {
        // The search goes on from the place just replaced. The one letter put there cannot hold an
        // origin, so every round leaves one origin fewer and the loop ends.
        for (std::size_t at = line.find(origin); at != std::string::npos;
             at = line.find(origin, at))
          line.replace(at, origin.size(), name);
      }
    }
    return lines;
  }
  Lines NotInScope() const { return LinesBeginning("**Not In Scope "); }
  Lines NotStored() const { return LinesBeginning("**Read For Links, Not Stored "); }

 private:
  static Script Page(const std::string& body) { return Response::Ok("text/html", body); }

  EngineTestScope engine_;
  ScopedTempDir dir_;
  TestHttpServer server_;
  RecordingSurface surface_;
};

// What one run of the site is to leave: its requests, its files, the links refused and the
// pages read but not stored.
struct SiteCase {
  const char* what;
  ScopeSettings scope;
  // Requests and files have to be given sorted, to match what SiteRun returns.
  Lines requests;
  Lines files;
  // In the order of the log, not sorted, and each link once however many pages name it.
  Lines notInScope;
  // Pages fetched for their links whose names -A or -R does not let be stored, also in log order.
  Lines notStored;
};

// Takes a pair of pointers, so tables of different lengths can share it.
void ExpectRuns(const SiteCase* begin, const SiteCase* end, bool offlineCopy) {
  for (const SiteCase* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->what);
    // A new site for each case brings its own server, directory and surface, so no request, file
    // or queued page carries over to the next.
    SiteRun run;
    run.Run(c->scope, offlineCopy);
    EXPECT_EQ(run.Requests(), c->requests);
    EXPECT_EQ(run.Files(), c->files);
    EXPECT_EQ(run.NotInScope(), c->notInScope);
    EXPECT_EQ(run.NotStored(), c->notStored);
  }
}

}  // namespace

namespace {

// The crawl's own reading of pages follows links to every host and reads no robots.txt; it
// queues every link's directory as a page, and reads every page it fetches for its objects, at
// the last level too.
TEST(ScopeRunTest, TheCrawlsOwnReadingOfPagesKeepsToItsScope) {
  // 23 requests. Eight of them, the seven directories other than /docs/v2/ that are queued along
  // with the links, and /docs/v2 itself, have nothing served and leave no file, which gives the 15
  // files below.
  const Lines everything = {"A /docs/v1/",
                            "A /docs/v1/old.html",
                            "A /docs/v2",
                            "A /docs/v2/",
                            "A /docs/v2/a.html",
                            "A /docs/v2/apic.gif",
                            "A /docs/v2/deep/",
                            "A /docs/v2/deep/d.html",
                            "A /docs/v2/deep/dpic.gif",
                            "A /docs/v2/doc.pdf",
                            "A /docs/v2/file.zip",
                            "A /docs/v2/pic.gif",
                            "A /docs/v22/",
                            "A /docs/v22/x.html",
                            "A /files/",
                            "A /files/big.zip",
                            "A /other/",
                            "A /other/p.html",
                            "A /static/",
                            "A /static/logo.gif",
                            "B /b/",
                            "B /b/c.html",
                            "B /b/other.gif"};
  // The start page /docs/v2/ appears here as docs/v2/index.html, the name under which a directory
  // is stored.
  const Lines everyFile = {
      "A docs/v1/old.html",      "A docs/v2/a.html",  "A docs/v2/apic.gif", "A docs/v2/deep/d.html",
      "A docs/v2/deep/dpic.gif", "A docs/v2/doc.pdf", "A docs/v2/file.zip", "A docs/v2/index.html",
      "A docs/v2/pic.gif",       "A docs/v22/x.html", "A files/big.zip",    "A other/p.html",
      "A static/logo.gif",       "B b/c.html",        "B b/other.gif"};
  // An object and its directory are judged apart: under -np /static/logo.gif is fetched as
  // something a page shows, while /static/, queued as a page, is refused. The start page is not
  // judged as a link, so -D localhost still reads it on A. Under -A d.html is read although it
  // stands at the last level, since this mode reads every page for its objects.
  const SiteCase cases[] = {
      {"no scope option", {}, everything, everyFile, {}, {}},
      {"-H changes nothing here",
       With([](ScopeSettings& s) { s.spanHosts = true; }),
       everything,
       everyFile,
       {},
       {}},
      {"--robots=off changes nothing here",
       With([](ScopeSettings& s) { s.robots = false; }),
       everything,
       everyFile,
       {},
       {}},
      {"-np: nothing above /docs/v2/ on A but what a page shows; B is not held to it",
       With([](ScopeSettings& s) { s.noParent = true; }),
       {"A /docs/v2/", "A /docs/v2/a.html", "A /docs/v2/apic.gif", "A /docs/v2/deep/",
        "A /docs/v2/deep/d.html", "A /docs/v2/deep/dpic.gif", "A /docs/v2/doc.pdf",
        "A /docs/v2/file.zip", "A /docs/v2/pic.gif", "A /static/logo.gif", "B /b/", "B /b/c.html",
        "B /b/other.gif"},
       {"A docs/v2/a.html", "A docs/v2/apic.gif", "A docs/v2/deep/d.html",
        "A docs/v2/deep/dpic.gif", "A docs/v2/doc.pdf", "A docs/v2/file.zip",
        "A docs/v2/index.html", "A docs/v2/pic.gif", "A static/logo.gif", "B b/c.html",
        "B b/other.gif"},
       {"A /docs/v1/old.html", "A /docs/v1/", "A /other/p.html", "A /other/", "A /docs/v22/x.html",
        "A /docs/v22/", "A /files/big.zip", "A /files/", "A /docs/v2", "A /static/"},
       {}},
      {"-A *.gif: pages and directories read for their links, only images stored",
       With([](ScopeSettings& s) { s.accept = {"*.gif"}; }),
       {"A /docs/v1/", "A /docs/v1/old.html", "A /docs/v2/", "A /docs/v2/a.html",
        "A /docs/v2/apic.gif", "A /docs/v2/deep/", "A /docs/v2/deep/d.html",
        "A /docs/v2/deep/dpic.gif", "A /docs/v2/pic.gif", "A /docs/v22/", "A /docs/v22/x.html",
        "A /files/", "A /other/", "A /other/p.html", "A /static/", "A /static/logo.gif", "B /b/",
        "B /b/c.html", "B /b/other.gif"},
       {"A docs/v2/apic.gif", "A docs/v2/deep/dpic.gif", "A docs/v2/pic.gif", "A static/logo.gif",
        "B b/other.gif"},
       {"A /docs/v2/file.zip", "A /files/big.zip", "A /docs/v2/doc.pdf", "A /docs/v2"},
       {"A /docs/v2/", "A /docs/v2/a.html", "A /docs/v1/old.html", "A /other/p.html",
        "A /docs/v22/x.html", "B /b/c.html", "A /docs/v2/deep/d.html"}},
      {"-R zip,.pdf",
       With([](ScopeSettings& s) {
         // Both are suffixes, with or without the dot. The links are refused but not their
         // directories: /files/big.zip is left out and /files/ is still requested.
         s.reject = {"zip", ".pdf"};
       }),
       {"A /docs/v1/",
        "A /docs/v1/old.html",
        "A /docs/v2",
        "A /docs/v2/",
        "A /docs/v2/a.html",
        "A /docs/v2/apic.gif",
        "A /docs/v2/deep/",
        "A /docs/v2/deep/d.html",
        "A /docs/v2/deep/dpic.gif",
        "A /docs/v2/pic.gif",
        "A /docs/v22/",
        "A /docs/v22/x.html",
        "A /files/",
        "A /other/",
        "A /other/p.html",
        "A /static/",
        "A /static/logo.gif",
        "B /b/",
        "B /b/c.html",
        "B /b/other.gif"},
       {"A docs/v1/old.html", "A docs/v2/a.html", "A docs/v2/apic.gif", "A docs/v2/deep/d.html",
        "A docs/v2/deep/dpic.gif", "A docs/v2/index.html", "A docs/v2/pic.gif", "A docs/v22/x.html",
        "A other/p.html", "A static/logo.gif", "B b/c.html", "B b/other.gif"},
       {"A /docs/v2/file.zip", "A /files/big.zip", "A /docs/v2/doc.pdf"},
       {}},
      {"the regexes judge every link, what a page shows too, and each is said once",
       With([](ScopeSettings& s) {
         // Without ^ the expression may match anywhere in the URL. It is found in none of the
         // links to B, nor in /static/logo.gif, and the role of that image does not help it here.
         s.acceptRegex = "/docs/";
         // file.zip passes the accept expression and is stopped by this one. As d.html is refused
         // it is never read, so its image dpic.gif is not even judged and appears in no list.
         s.rejectRegex = "/deep/|\\.zip$";
       }),
       {"A /docs/v1/", "A /docs/v1/old.html", "A /docs/v2", "A /docs/v2/", "A /docs/v2/a.html",
        "A /docs/v2/apic.gif", "A /docs/v2/doc.pdf", "A /docs/v2/pic.gif", "A /docs/v22/",
        "A /docs/v22/x.html"},
       {"A docs/v1/old.html", "A docs/v2/a.html", "A docs/v2/apic.gif", "A docs/v2/doc.pdf",
        "A docs/v2/index.html", "A docs/v2/pic.gif", "A docs/v22/x.html"},
       {"A /other/p.html", "A /other/", "A /docs/v2/file.zip", "A /files/big.zip", "A /files/",
        "A /static/logo.gif", "A /static/", "B /b/c.html", "B /b/", "B /b/other.gif",
        "A /docs/v2/deep/d.html", "A /docs/v2/deep/"},
       {}},
      {"-D localhost: links on A refused, what its page shows still fetched",
       With([](ScopeSettings& s) { s.domains = {"localhost"}; }),
       {"A /docs/v2/", "A /docs/v2/pic.gif", "A /static/logo.gif", "B /b/", "B /b/c.html",
        "B /b/other.gif"},
       {"A docs/v2/index.html", "A docs/v2/pic.gif", "A static/logo.gif", "B b/c.html",
        "B b/other.gif"},
       {"A /docs/v2/a.html", "A /docs/v1/old.html", "A /docs/v1/", "A /other/p.html", "A /other/",
        "A /docs/v22/x.html", "A /docs/v22/", "A /docs/v2/file.zip", "A /files/big.zip",
        "A /files/", "A /docs/v2/doc.pdf", "A /docs/v2", "A /static/"},
       {}},
  };
  ExpectRuns(std::begin(cases), std::end(cases), /*offlineCopy=*/false);
}

// The offline copy follows pages on the start page's host only (all with -H), fetches what a
// page shows from any host, and honours robots.txt (here it refuses /docs/v2/deep/).
TEST(ScopeRunTest, TheOfflineCopyKeepsToItsScope) {
  // 15 requests, and no directories apart from the start page, because this mode does not queue
  // the folders of its links. Each host is asked for its robots.txt, B too, although only an image
  // is fetched from there. The page on B and the folder refused by robots.txt are missing here,
  // yet neither is logged as out of scope.
  const Lines everything = {"A /docs/v1/old.html", "A /docs/v2",          "A /docs/v2/",
                            "A /docs/v2/a.html",   "A /docs/v2/apic.gif", "A /docs/v2/doc.pdf",
                            "A /docs/v2/file.zip", "A /docs/v2/pic.gif",  "A /docs/v22/x.html",
                            "A /files/big.zip",    "A /other/p.html",     "A /robots.txt",
                            "A /static/logo.gif",  "B /b/other.gif",      "B /robots.txt"};
  // One fewer than the requests: /docs/v2 has no answer to store. A robots.txt that was fetched is
  // stored like other files.
  const Lines everyFile = {"A docs/v1/old.html", "A docs/v2/a.html",   "A docs/v2/apic.gif",
                           "A docs/v2/doc.pdf",  "A docs/v2/file.zip", "A docs/v2/index.html",
                           "A docs/v2/pic.gif",  "A docs/v22/x.html",  "A files/big.zip",
                           "A other/p.html",     "A robots.txt",       "A static/logo.gif",
                           "B b/other.gif",      "B robots.txt"};
  // Sorts again after adding, because the lists it is compared with are sorted.
  auto plus = [](Lines lines, const Lines& more) {
    lines.insert(lines.end(), more.begin(), more.end());
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  auto without = [](Lines lines, const Lines& less) {
    // Every line of less has to be present in lines: find would otherwise return end(), which
    // erase must not be given. Erasing keeps the rest in order, so no new sort is needed.
    for (const std::string& line : less) lines.erase(std::find(lines.begin(), lines.end(), line));
    return lines;
  };
  // Under -A d.html is refused as out of scope, unlike in the crawl's own reading: this mode
  // treats a page at the last level as a leaf, which has to pass the name patterns itself.
  // robots.txt is fetched all the same and then listed as not stored.
  const SiteCase cases[] = {
      {"no scope option", {}, everything, everyFile, {}, {}},
      {"-np: pages above /docs/v2/ refused, what a page shows fetched from anywhere",
       With([](ScopeSettings& s) { s.noParent = true; }),
       without(everything, {"A /docs/v1/old.html", "A /other/p.html", "A /docs/v22/x.html",
                            "A /files/big.zip", "A /docs/v2"}),
       without(everyFile,
               {"A docs/v1/old.html", "A other/p.html", "A docs/v22/x.html", "A files/big.zip"}),
       {"A /docs/v1/old.html", "A /other/p.html", "A /docs/v22/x.html", "A /files/big.zip",
        "A /docs/v2"},
       {}},
      {"-A *.gif: pages read for their links unless the depth ends with them",
       With([](ScopeSettings& s) { s.accept = {"*.gif"}; }),
       without(everything,
               {"A /docs/v2/file.zip", "A /files/big.zip", "A /docs/v2/doc.pdf", "A /docs/v2"}),
       {"A docs/v2/apic.gif", "A docs/v2/pic.gif", "A static/logo.gif", "B b/other.gif"},
       {"A /docs/v2/file.zip", "A /files/big.zip", "A /docs/v2/doc.pdf", "A /docs/v2",
        "A /docs/v2/deep/d.html"},
       {"A /robots.txt", "A /docs/v2/", "B /robots.txt", "A /docs/v2/a.html", "A /docs/v1/old.html",
        "A /other/p.html", "A /docs/v22/x.html"}},
      {"--reject-regex",
       With([](ScopeSettings& s) { s.rejectRegex = "\\.zip$"; }),
       without(everything, {"A /docs/v2/file.zip", "A /files/big.zip"}),
       without(everyFile, {"A docs/v2/file.zip", "A files/big.zip"}),
       {"A /docs/v2/file.zip", "A /files/big.zip"},
       {}},
      {"-H: pages on B followed too",
       With([](ScopeSettings& s) { s.spanHosts = true; }),
       plus(everything, {"B /b/c.html"}),
       plus(everyFile, {"B b/c.html"}),
       {},
       {}},
      {"-H -D localhost: pages only on B, the start host's too, what a page shows from anywhere",
       With([](ScopeSettings& s) {
         // -H opens the way to pages on B, and the domain list then narrows it to B alone: c.html
         // on B is followed and a.html on A refused. The images on A are still fetched, since -D
         // does not bind what a page shows.
         s.spanHosts = true;
         s.domains = {"localhost"};
       }),
       {"A /docs/v2/", "A /docs/v2/pic.gif", "A /robots.txt", "A /static/logo.gif", "B /b/c.html",
        "B /b/other.gif", "B /robots.txt"},
       {"A docs/v2/index.html", "A docs/v2/pic.gif", "A robots.txt", "A static/logo.gif",
        "B b/c.html", "B b/other.gif", "B robots.txt"},
       {"A /docs/v2/a.html", "A /docs/v1/old.html", "A /other/p.html", "A /docs/v22/x.html",
        "A /docs/v2/file.zip", "A /files/big.zip", "A /docs/v2/doc.pdf", "A /docs/v2"},
       {}},
      {"--robots=off: no robots.txt asked for, and nothing refused for it",
       With([](ScopeSettings& s) { s.robots = false; }),
       plus(without(everything, {"A /robots.txt", "B /robots.txt"}),
            {"A /docs/v2/deep/d.html", "A /docs/v2/deep/dpic.gif"}),
       plus(without(everyFile, {"A robots.txt", "B robots.txt"}),
            {"A docs/v2/deep/d.html", "A docs/v2/deep/dpic.gif"}),
       {},
       {}},
  };
  ExpectRuns(std::begin(cases), std::end(cases), /*offlineCopy=*/true);
}

}  // namespace

namespace {

// In the offline copy a link the scope refuses, or to a page read and not stored, stays a link
// to the web once the links are converted; what was stored is linked to on disk.
TEST(ScopeRunTest, TheOfflineCopyLinksWhatItDidNotStoreToTheWeb) {
  SiteRun run;
  // The two options give the two kinds of link that stay on the web: old.html is refused by -np,
  // while a.html is allowed and read, but its name keeps it from being stored.
  run.Run(With([](ScopeSettings& s) {
            s.noParent = true;
            s.reject = {"a.html"};
          }),
          /*offlineCopy=*/true);
  // Checked first, because the links below mean something only if a.html was in fact read and not
  // stored.
  ASSERT_EQ(run.NotStored(), Lines{"A /docs/v2/a.html"});
  // Of the four links, two have to be full URLs on A and two relative paths. pic.gif lies beside
  // the index; the logo is reached from docs/v2 by going up two folders.
  const std::string index = ReadLocalFile(run.LocalName("docs\\v2\\index.html"));
  for (const std::string& link :
       Lines{"href=\"" + run.A() + "/docs/v2/a.html\"", "href=\"" + run.A() + "/docs/v1/old.html\"",
             "src=\"pic.gif\"", "src=\"../../static/logo.gif\""})
    EXPECT_NE(index.find(link), std::string::npos) << link << " in " << index;
  // What the page not stored showed was still fetched, as its links were read.
  EXPECT_EQ(ReadLocalFile(run.LocalName("docs\\v2\\apic.gif")), "GIF89a");
}

// A start page that redirects lends the folder it lands in to -np, on its host as well.
TEST(ScopeRunTest, AStartPageRedirectedToAnotherHostKeepsItsFolder) {
  // Both modes are tried, since each follows redirects and hosts on its own terms.
  for (const bool offlineCopy : {false, true}) {
    SCOPED_TRACE(offlineCopy ? "offline copy" : "the crawl's own reading of pages");
    SiteRun run;
    // The start page /go has the root of A as its folder, which refuses nothing there, and B has
    // no start page at all. Only the folder lent by the redirect, /b/docs/, can therefore refuse a
    // link on B.
    run.server().Serve("/go", Response::Redirect(run.B() + "/b/docs/"));
    run.server().Serve("/b/docs/",
                       Response::Ok("text/html", "<a href=\"in/x.html\"><a href=\"../up.html\">"));
    run.server().Serve("/b/docs/in/x.html", Response::Ok("text/html", "in"));
    // Served although it should not be fetched, so its absence from the requests comes from the
    // scope and not from a missing page.
    run.server().Serve("/b/up.html", Response::Ok("text/html", "up"));
    run.Run(With([](ScopeSettings& s) { s.noParent = true; }), offlineCopy, "/go");
    const Lines requests = run.Requests();
    // Single entries are looked for instead of comparing whole lists, because the two modes differ
    // in their other requests, such as directories and robots.txt.
    EXPECT_NE(std::find(requests.begin(), requests.end(), "B /b/docs/in/x.html"), requests.end());
    EXPECT_EQ(std::find(requests.begin(), requests.end(), "B /b/up.html"), requests.end());
    // The log shows that up.html was found and refused, and not simply overlooked.
    const Lines refused = run.NotInScope();
    EXPECT_NE(std::find(refused.begin(), refused.end(), "B /b/up.html"), refused.end());
  }
}

// Fetched ahead by several jobs, the run is the same: the same requests, files and lines.
TEST(ScopeRunTest, FetchedAheadTheRunIsTheSame) {
  // The scope mixes refused links, pages read but not stored, and stored files, so that all three
  // kinds are compared between the runs.
  const ScopeSettings scope = With([](ScopeSettings& s) {
    s.noParent = true;
    s.accept = {"*.gif", "*.zip"};
    s.robots = false;
  });
  for (const bool offlineCopy : {false, true}) {
    SCOPED_TRACE(offlineCopy ? "offline copy" : "the crawl's own reading of pages");
    SiteRun one;
    one.Run(scope, offlineCopy);
    const Lines requests = one.Requests();
    const Lines files = one.Files();
    // Read before the second site is built: LogMessagesAt is given no directory, and further down
    // the same call returns the second run's lines.
    const Lines lines = LogMessagesAt(2);
    SiteRun four;
    four.Run(scope, offlineCopy, "/docs/v2/", /*jobs=*/4);
    EXPECT_EQ(four.Requests(), requests);
    EXPECT_EQ(four.Files(), files);
    // Requests and files are compared sorted, but these lines in their own order, so fetching
    // ahead must not change the order in which links are judged and logged. Each run replaces its
    // own origins, as the ports differ.
    EXPECT_EQ(four.Named(LogMessagesAt(2)), one.Named(lines));
  }
}

}  // namespace
