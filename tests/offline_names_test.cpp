#include "browse/offline_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A text that does not parse fails through EXPECT_TRUE, since ASSERT_TRUE cannot be used in a
// function that returns a value. The test then goes on with a default WebUrl, so a mismatch
// reported after that failure is only its echo.
WebUrl Url(std::string_view text) {
  std::optional<WebUrl> url = ParseHttpUrl(text);
  EXPECT_TRUE(url) << text;
  return url.value_or(WebUrl{});
}

// The views point into the caller's text, which must outlive them. Empty components are kept, so a
// path ending in a backslash gives an empty last part.
std::vector<std::string_view> Components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t separator = path.find('\\', start);
    parts.push_back(path.substr(start, separator == path.npos ? path.npos : separator - start));
    if (separator == path.npos) return parts;
    start = separator + 1;
  }
}

TEST(OfflineNamesTest, NamesFilesAfterOriginAndPath) {
  const struct {
    const char* url;
    StoredKind kind;
    const char* path;
  } cases[] = {
      {"https://example.com/", StoredKind::Page, "example.com\\index.html"},
      {"http://example.com/", StoredKind::Page, "example.com+http\\index.html"},
      {"https://example.com:8443/a.html", StoredKind::Page, "example.com+8443\\a.html"},
      {"http://127.0.0.1:8080/a/b.html", StoredKind::Page, "127.0.0.1+http+8080\\a\\b.html"},
      {"http://[::1]:8000/", StoredKind::Page, "[::1]+http+8000\\index.html"},
      {"https://a+b.test/x.png", StoredKind::Other, "a%2Bb.test\\x.png"},
      {"http://./x.png", StoredKind::Other, "%2E+http\\x.png"},
      {"https://h/docs/", StoredKind::Page, "h\\docs\\index.html"},
      {"https://h/docs/intro", StoredKind::Page, "h\\docs\\intro.html"},
      {"https://h/docs/intro", StoredKind::Other, "h\\docs\\intro"},
      {"https://h/A.HTM", StoredKind::Page, "h\\A.HTM"},
      {"https://h/page.php", StoredKind::Page, "h\\page.php.html"},
      {"https://h/s", StoredKind::Stylesheet, "h\\s.css"},
      {"https://h/css/", StoredKind::Stylesheet, "h\\css\\index.css"},
      // Queries: kept after '?', and the name ends in an extension a browser goes by.
      {"https://h/pydoctheme.css?2022.1", StoredKind::Stylesheet, "h\\pydoctheme.css?2022.1.css"},
      {"https://h/page.php?id=2", StoredKind::Page, "h\\page.php?id=2.html"},
      {"https://h/?page=2", StoredKind::Page, "h\\index.html?page=2.html"},
      {"https://h/app.js?v=3", StoredKind::Other, "h\\app.js?v=3.js"},
      {"https://h/img?x=1", StoredKind::Other, "h\\img?x=1"},
      {"https://h/x?a/b\\c", StoredKind::Other, "h\\x?a#2Fb#5Cc"},
      // An empty segment is "#".
      {"https://h/a//b.png", StoredKind::Other, "h\\a\\#\\b.png"},
      // The fragment and credentials are no part of it.
      {"https://u:p@h/a.html#top", StoredKind::Page, "h\\a.html"},
  };
  for (const auto& c : cases) EXPECT_EQ(OfflineLocalPath(Url(c.url), c.kind), c.path) << c.url;
}

// Names as a browser saving the page names its files: escapes of printable characters decoded,
// what would change what the name says kept escaped.
TEST(OfflineNamesTest, DecodesNamesAsABrowserSavesThem) {
  const struct {
    const char* url;
    StoredKind kind;
    const char* path;
  } cases[] = {
      {"https://h/generator/Unix%20Makefiles.html", StoredKind::Page,
       "h\\generator\\Unix Makefiles.html"},
      {"https://h/a b/caf\xC3\xA9.png", StoredKind::Other, "h\\a b\\caf\xC3\xA9.png"},
      {"https://h/%41b%42%7e%21", StoredKind::Other, "h\\AbB~!"},
      {"https://h/100%25.png", StoredKind::Other, "h\\100%.png"},
      {"https://h/a%2520b", StoredKind::Other, "h\\a%20b"},
      {"https://h/%C2%A0%E6%97%A5%F0%9F%98%80", StoredKind::Other,
       "h\\\xC2\xA0\xE6\x97\xA5\xF0\x9F\x98\x80"},
      // Kept escaped: the separators, '?' and '#', control bytes and C1 controls, bytes that
      // are no UTF-8 (a legacy page's raw bytes, an overlong form, a sequence cut short).
      {"https://h/a%2Fb%2f%5Cc.png", StoredKind::Other, "h\\a%2Fb%2f%5Cc.png"},
      {"https://h/a%3Fb%23c", StoredKind::Other, "h\\a%3Fb%23c"},
      {"https://h/a%00b%0A%1F%7F", StoredKind::Other, "h\\a%00b%0A%1F%7F"},
      {"https://h/%C2%85%C2%9F", StoredKind::Other, "h\\%C2%85%C2%9F"},
      {"https://h/caf%E9%C0%AF%E6%97", StoredKind::Other, "h\\caf%E9%C0%AF%E6%97"},
      {"https://h/%E6%97%41", StoredKind::Other, "h\\%E6%97A"},
      {"https://h/%2E%2E%2E/x", StoredKind::Other, "h\\...\\x"},
      // A query is decoded the same way; its own '/' and '\\' are marked, escaped ones stay.
      {"https://h/s.php?q=a%20b&c=%2F/d", StoredKind::Page, "h\\s.php?q=a b&c=%2F#2Fd.html"},
      // XHTML keeps an XHTML name.
      {"https://h/a.xhtml", StoredKind::XhtmlPage, "h\\a.xhtml"},
      {"https://h/b.XHT", StoredKind::XhtmlPage, "h\\b.XHT"},
      {"https://h/c", StoredKind::XhtmlPage, "h\\c.xhtml"},
      {"https://h/d.html", StoredKind::XhtmlPage, "h\\d.html.xhtml"},
      {"https://h/x/", StoredKind::XhtmlPage, "h\\x\\index.xhtml"},
      {"https://h/e?v=1", StoredKind::XhtmlPage, "h\\e?v=1.xhtml"},
  };
  for (const auto& c : cases) EXPECT_EQ(OfflineLocalPath(Url(c.url), c.kind), c.path) << c.url;

  // A segment that decodes to "." or ".." (only a URL made by hand keeps one) never climbs.
  WebUrl made = Url("https://h/");
  made.path = "/%2e%2E/%2E/y.png";
  EXPECT_EQ(OfflineLocalPath(made, StoredKind::Other), "h\\%2E%2E\\%2E\\y.png");

  // A link to a decoded name encodes it again, and a browser decodes it back to the name.
  EXPECT_EQ(RelativeLocalLink("h\\i.html", "h\\a b\\caf\xC3\xA9.png"), "a%20b/caf%C3%A9.png");
  EXPECT_EQ(RelativeLocalLink("h\\i.html", "h\\100%.png"), "100%25.png");
}

TEST(OfflineNamesTest, ShortensLongComponentsKeepingTheirExtension) {
  const std::string segment(300, 'a');
  const std::string path = OfflineLocalPath(
      Url("https://h/" + segment + "/" + segment + ".png?" + segment), StoredKind::Other);
  const std::vector<std::string_view> parts = Components(path);
  ASSERT_EQ(parts.size(), 3u);
  for (std::string_view part : parts) EXPECT_LE(part.size(), 255u) << part;
  EXPECT_EQ(parts[1].size(), 255u);
  // The segment is all 'a', so a '#' can only come from the shortening.
  EXPECT_NE(parts[1].find('#'), std::string_view::npos);
  // Uncut, this name would have 609 characters: 300, ".png", '?', 300 and ".png" again. The cut
  // has to spare the very end, or the browser loses the extension it goes by.
  EXPECT_EQ(parts[2].substr(parts[2].size() - 4), ".png");
  // Two names that differ only past the cut still differ.
  EXPECT_NE(OfflineLocalPath(Url("https://h/" + segment + "x.html"), StoredKind::Page),
            OfflineLocalPath(Url("https://h/" + segment + "y.html"), StoredKind::Page));
}

TEST(OfflineNamesTest, GivesDistinctUrlsDistinctNames) {
  const char* const urls[] = {
      "https://h/a",      "http://h/a",        "https://h:444/a",   "http://h:443/a",
      "http://h:8080/a",  "https://h:8080/a",  "https://h+http/a",  "https://h/a?",
      "https://h/a?b",    "https://h/a?b.png", "https://h/a%3Fb",   "https://h/a/b",
      "https://h/a//b",   "https://h/a/%23/b", "https://h/a?x/y",   "https://h/a?x%2Fy",
      "https://h/a?x\\y", "https://h/a?x#5Cy", "https://h/a%2F",    "https://h/a@",
      "https://h/A",      "https://h/a.png",   "https://h/a.png?1", "https://h/a.png?1.png",
      "https://h/x/",     "https://h/x?",      "https://h/x/?",     "https://h/%2E%2E%2E",
  };
  std::set<std::string> names;
  for (const char* url : urls) {
    const std::string name = OfflineLocalPath(Url(url), StoredKind::Other);
    EXPECT_TRUE(names.insert(name).second) << url << " gets the name of another URL: " << name;
  }
}

TEST(OfflineNamesTest, LinksFilesRelativelyWithEachComponentEncoded) {
  // Leading directories that both paths share drop out, and each one left in the first path
  // becomes "..": from h\a\b.html to another host that is two. A '%' in a stored name is encoded
  // again, "a%20b" to "a%2520b", because the browser decodes the link once before it looks for the
  // file.
  const struct {
    const char* from;
    const char* to;
    const char* link;
  } cases[] = {
      {"h\\a\\b.html", "h\\a\\c.css", "c.css"},
      {"h\\a\\b.html", "h\\x\\y.png", "../x/y.png"},
      {"h\\index.html", "h\\a\\b\\c.html", "a/b/c.html"},
      {"h\\a\\b.html", "g+http+8080\\x.html", "../../g+http+8080/x.html"},
      {"h\\a.html", "h\\a.html", "a.html"},
      {"h\\a\\b\\c.html", "h\\a.html", "../../a.html"},
      {"h\\i.html", "h\\a%20b\\c?x=1&y.css", "a%2520b/c%3Fx=1%26y.css"},
      {"h\\i.html", "h\\a:b#c d.html", "a%3Ab%23c%20d.html"},
      {"h\\i.html", "[::1]+http\\x.html", "../%5B%3A%3A1%5D+http/x.html"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RelativeLocalLink(c.from, c.to), c.link) << c.from << " " << c.to;
}

TEST(OfflineNamesTest, SuffixesANameForASecondFile) {
  // The suffix goes in front of the extension, so the renamed file is still opened as the same
  // type; without an extension it goes at the end.
  EXPECT_EQ(WithCollisionSuffix("h\\a\\b.html", 2), "h\\a\\b~2.html");
  EXPECT_EQ(WithCollisionSuffix("h\\a\\b", 3), "h\\a\\b~3");
  EXPECT_EQ(WithCollisionSuffix("h\\x?y.css", 2), "h\\x?y~2.css");
}

}  // namespace
