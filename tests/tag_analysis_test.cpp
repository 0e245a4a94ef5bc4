/*
 * Hands single tags to AnalyzeTag and single URLs to AddDirectoryHref on an in-memory surface,
 * then checks what reached the object and page lists, the labels, the counters and the log. The
 * surface's extension list and depth field are input too, next to the page's host, local path and
 * crawl level. Table tests make a new surface for each row, while the log and the two counters
 * outlive a row: ClearLog empties the one, and CounterDelta measures the others from a starting
 * point. Expected lists are compared in full, so order counts as much as content.
 */
#include "engine/links/tag_analysis.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "engine/surface/memory_surface.h"
#include "log/activity_log.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/log_fixture.h"
#include "tests/support/log_lines.h"
#include "tests/support/temp_dir.h"

namespace {

using Lines = std::vector<std::string>;

// The page most cases are found on: http://a.b/d/p.html.
constexpr const char* kHost = "a.b";
constexpr const char* kBasePath = "a.b\\d\\p.html";

// A window as a crawl at level 1 would see it: depth 2 and .gif wanted, unless a case says
// otherwise.
struct Window {
  // An empty extension list leaves no object wanted. The depth is text, as typed in the field, so
  // a case can also pass something that is not a number.
  explicit Window(std::initializer_list<const char*> extensions = {".gif"},
                  const char* depth = "2") {
    for (const char* extension : extensions) surface.ListAdd(IDC_EXT_LIST, extension);
    surface.SetControlText(IDC_DEPTH, depth);
  }
  Lines Objects() { return surface.Entries(IDC_TOKEN_LIST); }
  Lines Pages() { return surface.Entries(IDC_PAGE_LIST); }
  MemorySurface surface;
};

// Counter advances over one stretch of a test; the counters run on for the whole program.
struct CounterDelta {
  // Takes the counters' present values, so it must be made before the calls to be measured.
  CounterDelta() : href(g_nHrefCount), img(g_nImgSrcCount) {}
  int Href() const { return g_nHrefCount - href; }
  int Img() const { return g_nImgSrcCount - img; }
  int href, img;
};

// Leaves out messages at other levels; a test that expects the level 0 line of the run's limit
// reads LogLines instead.
Lines TagLog() { return LogMessagesAt(2); }

using TagAnalysisTest = LogFixture;

// Each built-in extension is tried as the sole wanted one, so the object passes the filter. The
// second half wants .zip and .txt yet expects pages: html decides over .zip in "x.zip.html", and
// .txt is no built-in extension, so being wanted does not turn the href into an object.
TEST_F(TagAnalysisTest, EachBuiltInExtensionMakesAnHrefAnObjectAndHtmlMakesItAPage) {
  for (const char* extension : {".gif", ".jpg", ".jpeg", ".avi", ".mid", ".wav", ".au", ".xbm",
                                ".png", ".zip", ".arc", ".z", ".mov"}) {
    SCOPED_TRACE(extension);
    Window window({extension});
    AnalyzeTag(window.surface, std::string("A HREF=\"x") + extension + "\"", kHost, kBasePath, 1);
    EXPECT_EQ(window.Objects(), Lines{std::string("http://a.b/d/x") + extension});
  }
  for (const char* value : {"x.htm", "x.html", "x.zip.html", "x.txt"}) {
    SCOPED_TRACE(value);
    Window window({".zip", ".txt"});
    AnalyzeTag(window.surface, std::string("A HREF=\"") + value + "\"", kHost, kBasePath, 1);
    EXPECT_EQ(window.Objects(), Lines{});
    EXPECT_EQ(window.Pages(), (Lines{std::string("http://a.b/d/") + value, "http://a.b/d/"}));
  }
}

TEST_F(TagAnalysisTest, RelativeValuesResolveAgainstThePageAndKeepItsPort) {
  struct {
    const char* basePath;
    std::uint16_t port;
    const char* value;
    const char* url;  // empty: the tag ends, nothing is queued
  } const cases[] = {
      {"a.b\\d\\e\\p.html", 0, "x.gif", "http://a.b/d/e/x.gif"},
      {"a.b\\d\\e\\p.html", 0, "../x.gif", "http://a.b/d/x.gif"},
      {"a.b\\d\\e\\p.html", 0, "../../x.gif", "http://a.b/x.gif"},
      {"a.b\\d\\e\\p.html", 0, "../../../x.gif", ""},
      {"a.b\\d\\e\\p.html", 0, "/x.gif", "http://a.b/x.gif"},
      {"a.b\\d\\e\\p.html", 0, "./x.gif", "http://a.b/d/e/./x.gif"},
      {"a.b\\d\\e\\p.html", 0, "HTTP://C.D/Y.GIF", "HTTP://C.D/Y.GIF"},
      {"a.b\\index.html", 0, "x.gif", "http://a.b/x.gif"},
      {"a.b\\index.html", 0, "/x.gif", "http://a.b/x.gif"},
      {"a.b\\index.html", 0, "../x.gif", ""},
      {"a.b\\d\\e\\index.html", 0, "x.gif", "http://a.b/d/e/x.gif"},
      {"a.b\\d\\p.html", 0, "x.gif", "http://a.b/d/x.gif"},
      // A page that names a port keeps it in every relative link.
      {"a.b\\d\\p.html", 8080, "x.gif", "http://a.b:8080/d/x.gif"},
      {"a.b\\d\\p.html", 8080, "/x.gif", "http://a.b:8080/x.gif"},
      {"a.b\\d\\p.html", 8080, "../x.gif", "http://a.b:8080/x.gif"},
      {"a.b\\d\\e\\p.html", 8080, "../e/x.gif", "http://a.b:8080/d/e/x.gif"},
      {"a.b\\index.html", 81, "x.gif", "http://a.b:81/x.gif"},
      {"a.b\\d\\p.html", 8080, "http://c.d/x.gif", "http://c.d/x.gif"},
      {"a.b\\d\\p.html", 8080, "../../x.gif", ""},
      // The scheme's own port, named in the page's URL, is left out: the links are the same
      // entries as those of the page without it. An absolute value keeps what it names.
      {"a.b\\d\\p.html", 80, "x.gif", "http://a.b/d/x.gif"},
      {"a.b\\d\\p.html", 80, "/x.gif", "http://a.b/x.gif"},
      {"a.b\\d\\p.html", 443, "x.gif", "http://a.b:443/d/x.gif"},
      {"a.b\\d\\p.html", 80, "http://a.b:80/x.gif", "http://a.b:80/x.gif"},
      // Nothing else is special: other schemes and inner ../ are joined as they are. The
      // fragment is cut.
      {"a.b\\d\\p.html", 0, "ftp://c.d/x.gif", "http://a.b/d/ftp://c.d/x.gif"},
      {"a.b\\d\\p.html", 0, "x.gif#part", "http://a.b/d/x.gif"},
      {"a.b\\d\\p.html", 0, "e/../x.gif", "http://a.b/d/e/../x.gif"},
      {"a.b\\d\\p.html", 0, "X.GIF", "http://a.b/d/X.GIF"},
      // A local path without a separator leaves no base.
      {"p.html", 0, "x.gif", ""},
      {"p.html", 0, "/x.gif", ""},
      {"p.html", 0, "http://c.d/x.gif", "http://c.d/x.gif"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.basePath) + " :" + std::to_string(c.port) + " " + c.value);
    Window window;
    AnalyzeTag(window.surface, std::string("IMG SRC=\"") + c.value + "\"", kHost, c.basePath, 1,
               c.port);
    EXPECT_EQ(window.Objects(), std::string(c.url).empty() ? Lines{} : Lines{c.url});
  }
}

TEST_F(TagAnalysisTest, RelativePagesAndTheirDirectoriesKeepThePort) {
  Window window;
  AnalyzeTag(window.surface, "A HREF=\"e/q.html\" SRC=\"/x.gif\"", kHost, kBasePath, 1, 8080);
  // Attributes are handled in the order they stand: the page, its directory, and then the
  // directory of /x.gif, which is the root of the same host and port.
  EXPECT_EQ(window.Pages(),
            (Lines{"http://a.b:8080/d/e/q.html", "http://a.b:8080/d/e/", "http://a.b:8080/"}));
  EXPECT_EQ(window.Objects(), Lines{"http://a.b:8080/x.gif"});
}

TEST_F(TagAnalysisTest, DirectoryOfALinkIsQueuedOnceWhenLongerThanEightCharacters) {
  struct {
    const char* url;
    const char* candidate;  // empty: none
    // clang-format off
  } const cases[] = {
      {"http://a.b/d/x.gif", "http://a.b/d/"},
      {"http://a.b/d/e", "http://a.b/d/e/"},
      {"http://a.b/p.html", "http://a.b/"},
      {"http://a.b", "http://"},  // 7 characters: dropped
      {"http://a.b/d/", ""},
      {"", ""},
      {"no-slash.gif", ""},
      {"http://ab", "http://ab/"},
      {"h:/ab", "h:/ab/"},    // 6 characters: dropped
      {"h:/abcd", "h:/abcd/"},  // exactly 8: dropped
      {"h:/abcde", "h:/abcde/"},  // 9: queued
      {"http://a.b/d.e/f", "http://a.b/d.e/f/"},
      {"http://a.b/d/x.gif#top", "http://a.b/d/"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    ClearLog();
    Window window;
    AddDirectoryHref(window.surface, c.url);
    const std::string queued = c.candidate;
    const bool expectQueued = queued.size() > 8;
    EXPECT_EQ(window.Pages(), expectQueued ? Lines{queued} : Lines{});
    EXPECT_EQ(TagLog(), expectQueued ? Lines{"DIR HREF Added " + queued} : Lines{});
    EXPECT_EQ(window.surface.ControlText(IDC_PAGE_LABEL),
              expectQueued ? "1 HREF Items" : "Web Pages To Search");
  }

  // A directory already queued in other letter case is not queued again.
  ClearLog();
  Window window;
  window.surface.ListAdd(IDC_PAGE_LIST, "HTTP://A.B/D/");
  AddDirectoryHref(window.surface, "http://a.b/d/x.gif");
  EXPECT_EQ(window.Pages(), Lines{"HTTP://A.B/D/"});
  EXPECT_EQ(TagLog(), Lines{});
}

// The name is matched by its beginning and without regard to case: SRCSET counts as SRC and HREFS
// as HREF, but LOWSRC matches neither. White space may stand on both sides of the '='. The value
// is the next double-quoted text, kept with any blanks inside it, and scanning goes on after its
// closing quote, so one tag can yield several values. An empty value or one that is all fragment
// is passed over uncounted, while one that climbs above the host is counted and then ends the tag.
TEST_F(TagAnalysisTest, AttributeScanTakesOnlyDoubleQuotedValues) {
  struct {
    const char* tag;
    Lines objects;
    Lines pages;
    int img;
    int href;
  } const cases[] = {
      {"IMG SRC=\"x.gif\"", {"http://a.b/d/x.gif"}, {"http://a.b/d/"}, 1, 0},
      {"  IMG SRC=\"x.gif\" \r\n", {"http://a.b/d/x.gif"}, {"http://a.b/d/"}, 1, 0},
      {"IMG Src=\"x.gif\"", {"http://a.b/d/x.gif"}, {"http://a.b/d/"}, 1, 0},
      {"A HREF=q.html", {}, {}, 0, 0},
      {"A HREF='q.html'", {}, {}, 0, 0},
      {"A HREF=\"q.html", {}, {}, 0, 0},
      // The unquoted href takes the next double-quoted text, a later attribute's.
      {"A HREF=q.html TITLE=\"Home\"", {}, {"http://a.b/d/Home", "http://a.b/d/Home/"}, 0, 1},
      {"A HREF=\"#top\"", {}, {}, 0, 0},
      {"A HREF=\"\"", {}, {}, 0, 0},
      {"A HREF = \"q.html\"", {}, {"http://a.b/d/q.html", "http://a.b/d/"}, 0, 1},
      {"A HREF\t=\n\"q.html\"", {}, {"http://a.b/d/q.html", "http://a.b/d/"}, 0, 1},
      // The first value climbs above the host: the tag ends and r.html is never examined.
      {"A HREF=\"../../q.html\" TITLE=\"t\" HREF=\"r.html\"", {}, {}, 0, 1},
      {"IMG SRC=\"x.gif\" HREF=\"y.html\"",
       {"http://a.b/d/x.gif"},
       {"http://a.b/d/", "http://a.b/d/y.html"},
       1,
       1},
      {"IMG SRC=\"x.gif\"SRC=\"y.gif\"",
       {"http://a.b/d/x.gif", "http://a.b/d/y.gif"},
       {"http://a.b/d/"},
       2,
       0},
      // The name is the word before the '=', whatever tag it is in.
      {"FOO =\"x.gif\" SRC=\"y.gif\"", {"http://a.b/d/y.gif"}, {"http://a.b/d/"}, 1, 0},
      {"IMG SRC=\"x.gif\" =\"y.gif\"", {"http://a.b/d/x.gif"}, {"http://a.b/d/"}, 1, 0},
      {"IMG SRCSET=\"x.gif\"", {"http://a.b/d/x.gif"}, {"http://a.b/d/"}, 1, 0},
      {"IMG LOWSRC=\"x.gif\"", {}, {}, 0, 0},
      {"A HREFS=\"q.html\"", {}, {"http://a.b/d/q.html", "http://a.b/d/"}, 0, 1},
      {"IMG SRC=\" x.gif\"", {"http://a.b/d/ x.gif"}, {"http://a.b/d/"}, 1, 0},
      {"=\"x.gif\"", {}, {}, 0, 0},
      {"A", {}, {}, 0, 0},
      {"IMG SRC", {}, {}, 0, 0},
      {"", {}, {}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    Window window;
    CounterDelta delta;
    AnalyzeTag(window.surface, c.tag, kHost, kBasePath, 1);
    EXPECT_EQ(window.Objects(), c.objects);
    EXPECT_EQ(window.Pages(), c.pages);
    EXPECT_EQ(delta.Img(), c.img);
    EXPECT_EQ(delta.Href(), c.href);
  }
}

// Three steps decide the kind, without regard to case. A value with .htm in it is a page, even in
// an IMG SRC; else one with a built-in extension in it is an object, even in an HREF and even when
// the match falls in the host name; else the attribute decides, so q.cgi in an HREF is a page and
// x.bmp in a SRC is an object.
TEST_F(TagAnalysisTest, ClassifiesBySubstringAndHtmlWins) {
  struct {
    const char* tag;
    Lines objects;
    Lines pages;
    Lines log;
    // clang-format off
  } const cases[] = {
      {"A HREF=\"pic.GIF\"",
       {"http://a.b/d/pic.GIF"},
       {"http://a.b/d/"},
       {"SRC Added http://a.b/d/pic.GIF", "DIR HREF Added http://a.b/d/"}},
      // ".z" is a built-in extension: a host name holding it makes the href an object.
      {"A HREF=\"http://a.zoo.org/\"", {}, {}, {"**Undesired Extention http://a.zoo.org/"}},
      {"A HREF=\"http://c.mov.org/d\"", {}, {}, {"**Undesired Extention http://c.mov.org/d"}},
      {"FRAME SRC=\"menu.html\"",
       {},
       {"http://a.b/d/menu.html", "http://a.b/d/"},
       {"HREF Added http://a.b/d/menu.html", "DIR HREF Added http://a.b/d/"}},
      {"IMG SRC=\"x.gif.HTM\"",
       {},
       {"http://a.b/d/x.gif.HTM", "http://a.b/d/"},
       {"HREF Added http://a.b/d/x.gif.HTM", "DIR HREF Added http://a.b/d/"}},
      {"A HREF=\"q.cgi\"",
       {},
       {"http://a.b/d/q.cgi", "http://a.b/d/"},
       {"HREF Added http://a.b/d/q.cgi", "DIR HREF Added http://a.b/d/"}},
      {"IMG SRC=\"x.bmp\"", {}, {}, {"**Undesired Extention x.bmp"}},
      {"A HREF=\"http://c.d/\"",
       {},
       {"http://c.d/"},
       {"HREF Added http://c.d/"}},
      {"A HREF=\"HTTP://C.D/Q.HTML\"",
       {},
       {"HTTP://C.D/Q.HTML", "HTTP://C.D/"},
       {"HREF Added HTTP://C.D/Q.HTML", "DIR HREF Added HTTP://C.D/"}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    ClearLog();
    Window window;
    AnalyzeTag(window.surface, c.tag, kHost, kBasePath, 1);
    EXPECT_EQ(window.Objects(), c.objects);
    EXPECT_EQ(window.Pages(), c.pages);
    // Added lines carry the resolved URL, undesired ones the value as the tag has it, and an
    // unwanted object brings no directory.
    EXPECT_EQ(TagLog(), c.log);
  }
}

// The message tells which test came first. "cgi/x.gif?1" is logged as undesired when .jpg is
// wanted and as discarded when .gif is, so the '?' matters only after the extension list has let
// the object through. Letter case is levelled in the value but not in the list entry: "gi" matches
// X.GIF, while .GIF fails against x.gif. Pages skip the list and go straight to the discard rule.
TEST_F(TagAnalysisTest, ExtensionFilterComesBeforeTheDiscardRule) {
  // 105 characters: a slash, a hundred k and .gif. The row that must fail shares the slash and all
  // the k, so a comparison on an entry cut short within them would wrongly match there.
  const std::string longEntry = "/" + std::string(100, 'k') + ".gif";
  struct {
    const char* name;
    std::vector<std::string> extensions;
    std::string tag;
    Lines log;
    bool queued;
    // clang-format off
  } const cases[] = {
      {"wanted object with ?", {".gif"}, "IMG SRC=\"cgi/x.gif?1\"",
       {"**Discarding cgi/x.gif?1"}, false},
      {"unwanted object with ?", {".jpg"}, "IMG SRC=\"cgi/x.gif?1\"",
       {"**Undesired Extention cgi/x.gif?1"}, false},
      {"capital entry never matches", {".GIF"}, "IMG SRC=\"x.gif\"",
       {"**Undesired Extention x.gif"}, false},
      {"empty list wants nothing", {}, "IMG SRC=\"x.gif\"", {"**Undesired Extention x.gif"}, false},
      {"entry matches anywhere", {"gi"}, "IMG SRC=\"X.GIF\"",
       {"SRC Added http://a.b/d/X.GIF", "DIR HREF Added http://a.b/d/"}, true},
      {"any entry of the list", {".jpg", ".png", ".gif"}, "IMG SRC=\"x.gif\"",
       {"SRC Added http://a.b/d/x.gif", "DIR HREF Added http://a.b/d/"}, true},
      {"long entry read whole", {longEntry}, "IMG SRC=\"d" + longEntry + "\"",
       {"SRC Added http://a.b/d/d" + longEntry, "DIR HREF Added http://a.b/d/d/"}, true},
      // Holds the entry's first 79 characters but not the whole entry.
      {"long entry not cut short", {longEntry}, "IMG SRC=\"d" + longEntry.substr(0, 101) + ".jpg\"",
       {"**Undesired Extention d" + longEntry.substr(0, 101) + ".jpg"}, false},
      {"pages ignore the list", {}, "A HREF=\"q.html?x=1\"", {"**Discarding q.html?x=1"}, false},
      {"mailto", {".gif"}, "A HREF=\"mailto:me\"", {"**Discarding mailto:me"}, false},
      {"https in capitals", {".gif"}, "A HREF=\"HTTPS://c.d/q.html\"",
       {"**Discarding HTTPS://c.d/q.html"}, false},
      {"exe", {".gif"}, "A HREF=\"Setup.EXE\"", {"**Discarding Setup.EXE"}, false},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClearLog();
    MemorySurface surface;
    surface.SetControlText(IDC_DEPTH, "2");
    for (const auto& extension : c.extensions) surface.ListAdd(IDC_EXT_LIST, extension);
    AnalyzeTag(surface, c.tag, kHost, kBasePath, 1);
    EXPECT_EQ(TagLog(), c.log);
    EXPECT_EQ(surface.ListCount(IDC_TOKEN_LIST) + surface.ListCount(IDC_PAGE_LIST) > 0, c.queued);
  }
}

TEST_F(TagAnalysisTest, HttpsLinksWhileHttpsIsOnAndOnHttpsPages) {
  struct {
    const char* name;
    bool httpsOn;
    bool httpsPage;
    std::uint16_t port;
    const char* tag;
    Lines objects;
    Lines pages;
    Lines log;
    // clang-format off
  } const cases[] = {
      {"absolute https object", true, false, 0, "IMG SRC=\"https://c.d/x.gif\"",
       {"https://c.d/x.gif"}, {"https://c.d/"},
       {"SRC Added https://c.d/x.gif", "DIR HREF Added https://c.d/"}},
      {"absolute https page in capitals", true, false, 0, "A HREF=\"HTTPS://C.D/Q.HTML\"",
       {}, {"HTTPS://C.D/Q.HTML", "HTTPS://C.D/"},
       {"HREF Added HTTPS://C.D/Q.HTML", "DIR HREF Added HTTPS://C.D/"}},
      {"a bare https host has no directory", true, false, 0, "A HREF=\"https://c.d.html\"", {},
       {"https://c.d.html"}, {"HREF Added https://c.d.html"}},
      {"https further on still discards", true, false, 0, "A HREF=\"https://c.d/https:x.html\"",
       {}, {}, {"**Discarding https://c.d/https:x.html"}},
      {"https not at the start still discards", true, false, 0, "A HREF=\"x/https://c.html\"",
       {}, {}, {"**Discarding x/https://c.html"}},
      {"the other discard rules hold", true, false, 0, "A HREF=\"https://c.d/q.html?1\"", {},
       {}, {"**Discarding https://c.d/q.html?1"}},
      {"relative on an https page", true, true, 0, "IMG SRC=\"x.gif\" SRC=\"/y.gif\"",
       {"https://a.b/d/x.gif", "https://a.b/y.gif"}, {"https://a.b/d/", "https://a.b/"},
       {"SRC Added https://a.b/d/x.gif", "DIR HREF Added https://a.b/d/",
        "SRC Added https://a.b/y.gif", "DIR HREF Added https://a.b/"}},
      {"relative on an https page with a port", true, true, 8443, "A HREF=\"e/q.html\"", {},
       {"https://a.b:8443/d/e/q.html", "https://a.b:8443/d/e/"},
       {"HREF Added https://a.b:8443/d/e/q.html", "DIR HREF Added https://a.b:8443/d/e/"}},
      {"relative on an https page at 443", true, true, 443, "A HREF=\"/q.html\" SRC=\"x.gif\"",
       {"https://a.b/d/x.gif"}, {"https://a.b/q.html", "https://a.b/", "https://a.b/d/"},
       {"HREF Added https://a.b/q.html", "DIR HREF Added https://a.b/",
        "SRC Added https://a.b/d/x.gif", "DIR HREF Added https://a.b/d/"}},
      {"relative on an https page at 80", true, true, 80, "IMG SRC=\"x.gif\"",
       {"https://a.b:80/d/x.gif"}, {"https://a.b:80/d/"},
       {"SRC Added https://a.b:80/d/x.gif", "DIR HREF Added https://a.b:80/d/"}},
      {"absolute http on an https page", true, true, 8443, "IMG SRC=\"http://c.d/x.gif\"",
       {"http://c.d/x.gif"}, {"http://c.d/"},
       {"SRC Added http://c.d/x.gif", "DIR HREF Added http://c.d/"}},
      {"switched off: discarded as before", false, false, 0, "IMG SRC=\"https://c.d/x.gif\"",
       {}, {}, {"**Discarding https://c.d/x.gif"}},
      // A page fetched while https was on keeps its scheme after it is switched off.
      {"switched off on an https page", false, true, 0,
       "IMG SRC=\"x.gif\" SRC=\"https://c.d/y.gif\"", {"https://a.b/d/x.gif"},
       {"https://a.b/d/"},
       {"SRC Added https://a.b/d/x.gif", "DIR HREF Added https://a.b/d/",
        "**Discarding https://c.d/y.gif"}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClearLog();
    Window window;
    window.surface.SetTicked(IDM_FETCH_HTTPS, c.httpsOn);
    AnalyzeTag(window.surface, c.tag, kHost, kBasePath, 1, c.port, c.httpsPage);
    EXPECT_EQ(window.Objects(), c.objects);
    EXPECT_EQ(window.Pages(), c.pages);
    EXPECT_EQ(TagLog(), c.log);
  }
}

// An attribute is counted once it has a value to examine, before the tests for discarding,
// extension, base and depth. Each of the four calls below fails a different one of those, and none
// queues anything.
TEST_F(TagAnalysisTest, CountersAdvanceAndShowBeforeAnyFilter) {
  Window window({}, "2");
  CounterDelta delta;
  AnalyzeTag(window.surface, "A HREF=\"mailto:me\"", kHost, kBasePath, 1);
  EXPECT_EQ(delta.Href(), 1);
  // The label shows the running total of the whole program, not the count of this test, so the
  // expected text is built from the global.
  EXPECT_EQ(window.surface.ControlText(IDC_HREF_COUNT), std::to_string(g_nHrefCount) + " Href");

  AnalyzeTag(window.surface, "IMG SRC=\"x.gif\"", kHost, kBasePath, 1);  // unwanted: empty list
  EXPECT_EQ(delta.Img(), 1);
  EXPECT_EQ(window.surface.ControlText(IDC_IMG_COUNT), std::to_string(g_nImgSrcCount) + " Img Src");

  AnalyzeTag(window.surface, "A HREF=\"../../../q.html\"", kHost, kBasePath, 1);  // tag ends
  AnalyzeTag(window.surface, "A HREF=\"q.html\"", kHost, kBasePath, 5);  // too deep to queue
  // The mailto link, the climbing link and the one too deep make three.
  EXPECT_EQ(delta.Href(), 3);
  EXPECT_EQ(delta.Img(), 1);
  EXPECT_EQ(window.Pages(), Lines{});
  EXPECT_EQ(window.Objects(), Lines{});
}

// Pages and directories need a level below the depth; the object itself does not. At depth 2,
// level 1 passes (1 < 2) and level 2 fails, so there an object comes without its directory and a
// page leaves no log line. "two" reads as 0, which no level is below, while " 1 " reads as 1.
TEST_F(TagAnalysisTest, DepthDecidesThePagesAndTheDirectoryStep) {
  struct {
    const char* name;
    const char* tag;
    unsigned level;
    const char* depth;
    Lines objects;
    Lines pages;
    Lines log;
    // clang-format off
  } const cases[] = {
      {"object below the depth", "IMG SRC=\"x.gif\"", 1, "2", {"http://a.b/d/x.gif"},
       {"http://a.b/d/"}, {"SRC Added http://a.b/d/x.gif", "DIR HREF Added http://a.b/d/"}},
      {"object at the last level: no directory", "IMG SRC=\"x.gif\"", 2, "2",
       {"http://a.b/d/x.gif"}, {}, {"SRC Added http://a.b/d/x.gif"}},
      {"page at the last level: nothing", "A HREF=\"q.html\"", 2, "2", {}, {}, {}},
      {"page below the depth", "FRAME SRC=\"menu.html\"", 1, "2", {},
       {"http://a.b/d/menu.html", "http://a.b/d/"},
       {"HREF Added http://a.b/d/menu.html", "DIR HREF Added http://a.b/d/"}},
      {"depth field not a number reads 0", "IMG SRC=\"x.gif\" HREF=\"q.html\"", 0, "two",
       {"http://a.b/d/x.gif"}, {}, {"SRC Added http://a.b/d/x.gif"}},
      {"level 0 with depth 1", "A HREF=\"q.html\"", 0, " 1 ", {},
       {"http://a.b/d/q.html", "http://a.b/d/"},
       {"HREF Added http://a.b/d/q.html", "DIR HREF Added http://a.b/d/"}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClearLog();
    Window window({".gif"}, c.depth);
    AnalyzeTag(window.surface, c.tag, kHost, kBasePath, c.level);
    EXPECT_EQ(window.Objects(), c.objects);
    EXPECT_EQ(window.Pages(), c.pages);
    EXPECT_EQ(TagLog(), c.log);
  }
}

// Gives the depth field a new value at every read, as a user typing during a run would.
class ChangingDepthSurface : public MemorySurface {
 public:
  // depths holds the answers in the order of the reads; past its end the answer is 0, which lets
  // no page through.
  explicit ChangingDepthSurface(std::vector<std::uint32_t> depths) : depths_(std::move(depths)) {}
  std::uint32_t GetControlUnsigned(ControlId control) override {
    if (control != IDC_DEPTH) return MemorySurface::GetControlUnsigned(control);
    const std::uint32_t depth = reads_ < depths_.size() ? depths_[reads_] : 0;
    ++reads_;
    return depth;
  }
  std::size_t reads_ = 0;

 private:
  std::vector<std::uint32_t> depths_;
};

// At level 1 the three answers fall as follows. The object e/x.gif is queued without a read, and
// its directory step reads 3 and passes. q.html reads 1, and 1 < 1 fails, so neither it nor its
// directory is queued. f/r.html reads 3 and passes, and its directory follows without a read of
// its own, which makes three in all.
TEST_F(TagAnalysisTest, DepthIsReadAfreshForEveryDepthTest) {
  ChangingDepthSurface surface({3, 1, 3});
  surface.ListAdd(IDC_EXT_LIST, ".gif");
  AnalyzeTag(surface, "IMG SRC=\"e/x.gif\" HREF=\"q.html\" HREF=\"f/r.html\"", kHost, kBasePath, 1);
  EXPECT_EQ(surface.reads_, 3u);
  EXPECT_EQ(surface.Entries(IDC_TOKEN_LIST), Lines{"http://a.b/d/e/x.gif"});
  EXPECT_EQ(surface.Entries(IDC_PAGE_LIST),
            (Lines{"http://a.b/d/e/", "http://a.b/d/f/r.html", "http://a.b/d/f/"}));

  // Discarded, unwanted and climbing values reach no depth test.
  surface.reads_ = 0;
  AnalyzeTag(surface, "IMG SRC=\"x.jpg\" HREF=\"mailto:me\" HREF=\"../../q.html\"", kHost,
             kBasePath, 1);
  EXPECT_EQ(surface.reads_, 0u);
}

TEST_F(TagAnalysisTest, DuplicatesByCaseAreNotQueuedAgainButTheirDirectoryIs) {
  Window window;
  window.surface.ListAdd(IDC_TOKEN_LIST, "HTTP://A.B/D/X.GIF");
  window.surface.ListAdd(IDC_PAGE_LIST, "HTTP://A.B/D/E/Q.HTML");
  AnalyzeTag(window.surface, "IMG SRC=\"x.gif\"", kHost, kBasePath, 1);
  AnalyzeTag(window.surface, "A HREF=\"e/q.html\"", kHost, kBasePath, 1);
  AnalyzeTag(window.surface, "A HREF=\"E/Q.html\"", kHost, kBasePath, 1);  // all three known
  EXPECT_EQ(window.Objects(), Lines{"HTTP://A.B/D/X.GIF"});
  EXPECT_EQ(window.Pages(), (Lines{"HTTP://A.B/D/E/Q.HTML", "http://a.b/d/", "http://a.b/d/e/"}));
  EXPECT_EQ(TagLog(), (Lines{"DIR HREF Added http://a.b/d/", "DIR HREF Added http://a.b/d/e/"}));
  EXPECT_EQ(window.surface.ControlText(IDC_TOKEN_LABEL), "Tokens Pending Download");
  EXPECT_EQ(window.surface.ControlText(IDC_PAGE_LABEL), "3 HREF Items");
}

// The run's limit on entries counts pages, objects and directories alike; the first entry past
// it is refused with one line at level 0, and from then on no entry is queued and no list is
// searched. Entries already there are no new entries and count nothing.
TEST_F(TagAnalysisTest, PastTheRunsLimitOnEntriesNothingMoreIsQueued) {
  RunLimitSettings settings;
  settings.maxQueuedEntries = 3;
  // The same object goes into each call below, and the count of new entries builds up in it from
  // tag to tag.
  RunLimits limits(settings);
  Window window;
  window.surface.ListAdd(IDC_TOKEN_LIST, "http://a.b/d/known.gif");  // a start page, say
  // known.gif is there already and counts nothing, but its directory is new entry 1 and x.gif is
  // entry 2; the directory of x.gif is known by then.
  AnalyzeTag(window.surface, "IMG SRC=\"known.gif\" SRC=\"x.gif\"", kHost, kBasePath, 1, 0, false,
             &limits);
  EXPECT_FALSE(limits.QueueClosed());
  // q.html is entry 3 and still fits. Its directory would be the fourth, so it is refused, the
  // queue closes, and /y.gif later in the same tag is not queued either.
  AnalyzeTag(window.surface, "A HREF=\"e/q.html\" SRC=\"/y.gif\"", kHost, kBasePath, 1, 0, false,
             &limits);
  EXPECT_TRUE(limits.QueueClosed());
  EXPECT_EQ(window.Objects(), (Lines{"http://a.b/d/known.gif", "http://a.b/d/x.gif"}));
  EXPECT_EQ(window.Pages(), (Lines{"http://a.b/d/", "http://a.b/d/e/q.html"}));
  EXPECT_EQ(
      LogLines(),
      (Lines{LogLine(2, "DIR HREF Added http://a.b/d/"), LogLine(2, "SRC Added http://a.b/d/x.gif"),
             LogLine(2, "HREF Added http://a.b/d/e/q.html"),
             LogLine(0, "URL limit of 3 entries reached: no further entries are queued")}));

  ClearLog();
  CounterDelta delta;
  AnalyzeTag(window.surface, "IMG SRC=\"z.gif\" HREF=\"r.html\"", kHost, kBasePath, 1, 0, false,
             &limits);
  // The closed queue also stops a directory handed in directly, and the refusal is not logged a
  // second time.
  AddDirectoryHref(window.surface, "http://c.d/e/f.html", &limits);
  EXPECT_EQ(delta.Img() + delta.Href(), 2) << "the attributes still count";
  EXPECT_EQ(window.Objects().size() + window.Pages().size(), 4u);
  EXPECT_EQ(LogLines(), Lines{});
}

TEST_F(TagAnalysisTest, StatusTextsAndLogLinesOfAQueuedTag) {
  Window window;
  window.surface.ListAdd(IDC_TOKEN_LIST, "http://old/1.gif");
  CounterDelta delta;
  AnalyzeTag(window.surface, "IMG SRC=\"x.gif\" HREF=\"y.html\"", kHost, kBasePath, 1);
  EXPECT_EQ(delta.Img(), 1);
  EXPECT_EQ(delta.Href(), 1);
  EXPECT_EQ(window.surface.ControlText(IDC_IMG_COUNT), std::to_string(g_nImgSrcCount) + " Img Src");
  EXPECT_EQ(window.surface.ControlText(IDC_HREF_COUNT), std::to_string(g_nHrefCount) + " Href");
  EXPECT_EQ(window.surface.ControlText(IDC_TOKEN_LABEL), "2 SRC Items");
  EXPECT_EQ(window.surface.ControlText(IDC_PAGE_LABEL), "2 HREF Items");
  // The directory of y.html is the same as that of x.gif, so it is queued and logged once.
  EXPECT_EQ(LogLines(), (Lines{LogLine(2, "SRC Added http://a.b/d/x.gif"),
                               LogLine(2, "DIR HREF Added http://a.b/d/"),
                               LogLine(2, "HREF Added http://a.b/d/y.html")}));
  // Every line carries the clock's time.
  const std::string log = ReadFileBytes(kLogFileName);
  // A line opens with the time, whose text must come to exactly 24 characters for this to hold.
  EXPECT_EQ(log.substr(0, 24), FormatLogTime(FixedTime()));
}

// Names of 604 and 704 characters must come through with nothing cut off: the first in the queued
// URL and its log line, the second, which is unwanted, in the message that quotes the value as
// written.
TEST_F(TagAnalysisTest, LongValuesAreQueuedAndLoggedWhole) {
  Window window;
  const std::string name = std::string(600, 'n') + ".gif";
  AnalyzeTag(window.surface, "IMG SRC=\"" + name + "\"", kHost, kBasePath, 1);
  const std::string url = "http://a.b/d/" + name;
  EXPECT_EQ(window.Objects(), Lines{url});
  EXPECT_EQ(TagLog(), (Lines{"SRC Added " + url, "DIR HREF Added http://a.b/d/"}));

  ClearLog();
  const std::string unwanted = std::string(700, 'u') + ".jpg";
  AnalyzeTag(window.surface, "IMG SRC=\"" + unwanted + "\"", kHost, kBasePath, 1);
  EXPECT_EQ(TagLog(), Lines{"**Undesired Extention " + unwanted});
}

// Everything from the '#' on is gone before the later steps see the value. That is why three
// spellings of p.html make one entry, why the slash in "x.gif#frame/2" does not move the
// directory, and why "sec#pic.gif" is a page. In "y.gif?a#b" the '?' stands before the '#', so it
// survives the cut and the value is discarded.
TEST_F(TagAnalysisTest, FragmentIsCutBeforeTheValueIsClassifiedResolvedAndQueued) {
  struct {
    const char* tag;
    Lines objects;
    Lines pages;
    Lines log;
  } const cases[] = {
      // tag, objects queued, pages queued, log lines
      {"A HREF=\"p.html#a\" HREF=\"p.html#b\" HREF=\"p.html\"",
       {},
       {"http://a.b/d/p.html", "http://a.b/d/"},
       {"HREF Added http://a.b/d/p.html", "DIR HREF Added http://a.b/d/"}},
      {"IMG SRC=\"x.gif#frame/2\"",
       {"http://a.b/d/x.gif"},
       {"http://a.b/d/"},
       {"SRC Added http://a.b/d/x.gif", "DIR HREF Added http://a.b/d/"}},
      // What the fragment holds takes no part in the classification or the discard rule.
      {"A HREF=\"sec#pic.gif\"",
       {},
       {"http://a.b/d/sec", "http://a.b/d/sec/"},
       {"HREF Added http://a.b/d/sec", "DIR HREF Added http://a.b/d/sec/"}},
      {"A HREF=\"q.html#?x=1\"",
       {},
       {"http://a.b/d/q.html", "http://a.b/d/"},
       {"HREF Added http://a.b/d/q.html", "DIR HREF Added http://a.b/d/"}},
      {"IMG SRC=\"y.gif?a#b\"", {}, {}, {"**Discarding y.gif?a"}},
      {"A HREF=\"HTTP://C.D/Q.HTML#Top\"",
       {},
       {"HTTP://C.D/Q.HTML", "HTTP://C.D/"},
       {"HREF Added HTTP://C.D/Q.HTML", "DIR HREF Added HTTP://C.D/"}},
      {"A HREF=\"#top\" HREF=\"#\"", {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    ClearLog();
    Window window;
    AnalyzeTag(window.surface, c.tag, kHost, kBasePath, 1);
    EXPECT_EQ(window.Objects(), c.objects);
    EXPECT_EQ(window.Pages(), c.pages);
    EXPECT_EQ(TagLog(), c.log);
  }
  // Only a value that is all fragment goes uncounted.
  Window window;
  CounterDelta delta;
  AnalyzeTag(window.surface, "A HREF=\"#top\" HREF=\"p.html#top\"", kHost, kBasePath, 1);
  EXPECT_EQ(delta.Href(), 1);
}

// A URL may have 4,096 bytes. The base takes 4,090, which leaves 6: "ab.htm" fits exactly and
// "abc.htm" is one too long. The directory is measured separately: "abcde" makes 4,095 and its
// directory 4,096, so both go in, while "abcdef" makes 4,096 and its directory, at 4,097, is left
// out without a log line.
TEST_F(TagAnalysisTest, UrlsOverTheLengthLimitAreDiscardedWithTheirDirectories) {
  // A page whose directory URL, "http://a.b/" and the rest, is 4,090 bytes long.
  const std::string directory = std::string(4090 - 12, 'D') + "\\";
  const std::string basePath = "a.b\\" + directory + "p.html";
  const std::string base = "http://a.b/" + std::string(4090 - 12, 'D') + "/";
  ASSERT_EQ(base.size(), 4090u);
  struct {
    const char* value;
    // Given as the parts after the base; an empty one stands for the base itself, the directory of
    // a link with a dot in its last part.
    Lines pages;  // the links queued
    Lines log;    // relative to the base where they name a URL
  } const cases[] = {
      // value, pages queued, log lines
      {"ab.htm", {"ab.htm", ""}, {"HREF Added ab.htm", "DIR HREF Added "}},  // 4,096 bytes
      {"abc.htm", {}, {"**Discarding abc.htm"}},  // one byte more: nor its directory
      {"abcde", {"abcde", "abcde/"}, {"HREF Added abcde", "DIR HREF Added abcde/"}},
      // The directory of a last part without a dot is one byte longer than the link.
      {"abcdef", {"abcdef"}, {"HREF Added abcdef"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ClearLog();
    Window window;
    AnalyzeTag(window.surface, std::string("A HREF=\"") + c.value + "\"", kHost, basePath, 1);
    Lines pages, log;
    for (const auto& page : c.pages) pages.push_back(base + page);
    for (std::string line : c.log) {
      // Lines that name a URL get the base inserted right behind "Added ", which is 6 characters
      // long; lines starting with ** quote the value as written and stay as they are.
      if (line.rfind("**", 0) != 0) line.insert(line.find("Added ") + 6, base);
      log.push_back(line);
    }
    EXPECT_EQ(window.Pages(), pages);
    EXPECT_EQ(TagLog(), log);
  }
}

}  // namespace
