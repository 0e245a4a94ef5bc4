/*
 * Tests the conversion that lets a saved page or stylesheet be opened from disk: links to files of
 * the copy become relative paths, and other links become absolute web URLs. Most tests fill a
 * Copy, whose map from URL to local path stands in for the stored files, and hand its lookup to
 * ConvertLinks, usually through ConvertPage. The result is compared byte for byte with the
 * expected text, so quoting, spacing and text outside the links are checked too. One test instead
 * reads the converted page again and follows its links back to the copy's file names.
 */
#include "browse/link_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "browse/html_links.h"

namespace {

// Reports a URL that does not parse without ending the test: the expectation is not fatal, and an
// empty WebUrl goes on to the caller, so later failures in the same test may only follow from this
// one.
WebUrl Url(std::string_view text) {
  std::optional<WebUrl> url = ParseHttpUrl(text);
  EXPECT_TRUE(url) << text;
  return url.value_or(WebUrl{});
}

// A copy that holds the given URLs under the names OfflineLocalPath gives them.
class Copy {
 public:
  // The key is the URL without its fragment, as links to any part of a page share one file. The
  // kind matters because it shapes the local name: /docs/intro held as a Page is stored as
  // docs/intro.html. Holding a URL again replaces its path.
  Copy& Holds(std::string_view url, StoredKind kind = StoredKind::Other) {
    const WebUrl parsed = Url(url);
    paths_[parsed.HrefWithoutFragment()] = OfflineLocalPath(parsed, kind);
    return *this;
  }
  const std::map<std::string, std::string>& Paths() const { return paths_; }
  // The returned function refers to this Copy's map rather than to a snapshot, so the Copy must
  // outlive it. The match is on the exact text of the URL; one that is not held gives nullopt,
  // which the conversion answers with an absolute link.
  StoredPathLookup Lookup() const {
    return [this](std::string_view url) -> std::optional<std::string> {
      const auto found = paths_.find(std::string(url));
      if (found == paths_.end()) return std::nullopt;
      return found->second;
    };
  }

 private:
  std::map<std::string, std::string> paths_;
};

// The page's own local path comes from OfflineLocalPath, as the held files' paths do, so that the
// relative links between them agree. The page need not be held itself. With the default URL the
// page lies two directories deep, hence "../" for the site's root and "../../" for another host.
LinkConversion ConvertPage(std::string_view html, const Copy& copy,
                           std::string_view pageUrl = "https://site.test/dir/page.html",
                           const ConversionOptions& options = {}) {
  const WebUrl url = Url(pageUrl);
  return ConvertLinks(html, StoredKind::Page, url, OfflineLocalPath(url, StoredKind::Page),
                      copy.Lookup(), options);
}

// Covers the forms a link may be written in: double, single and no quotes, root-relative, with
// "../", and without a scheme. Fragments survive, and a link to the page itself shrinks to its
// fragment. The '?' in the stored name of s.css?v=2 is written %3F, or a browser would cut the
// file name there and take the rest for a query.
TEST(LinkConversionTest, MakesLinksToStoredFilesRelativeAndTheRestAbsolute) {
  Copy copy;
  copy.Holds("https://site.test/dir/a.html", StoredKind::Page)
      .Holds("https://site.test/img/i.png")
      .Holds("https://site.test/css/s.css?v=2", StoredKind::Stylesheet)
      .Holds("https://site.test/dir/page.html", StoredKind::Page)
      .Holds("https://site.test/docs/intro", StoredKind::Page)
      .Holds("https://cdn.test/lib.js");
  const std::string html =
      "<p><a href=\"a.html#part\">A</a> <a href='/docs/intro'>I</a> <img src=../img/i.png>"
      "<link rel=stylesheet href=\"/css/s.css?v=2\"><a href=missing.html#m>M</a>"
      "<a href=page.html#top>self</a><script src=//cdn.test/lib.js></script>"
      "<a href=https://elsewhere.test/x>out</a></p>";
  const LinkConversion converted = ConvertPage(html, copy);
  EXPECT_EQ(
      converted.bytes,
      "<p><a href=\"a.html#part\">A</a> <a href='../docs/intro.html'>I</a> "
      "<img src=../img/i.png><link rel=stylesheet href=\"../css/s.css%3Fv=2.css\">"
      "<a href=https://site.test/dir/missing.html#m>M</a><a href=#top>self</a>"
      "<script src=../../cdn.test/lib.js></script><a href=https://elsewhere.test/x>out</a></p>");
  // Eight links in all, six to held files and two to the web. Three need no edit, as the link to
  // elsewhere.test is absolute already and two relative ones are right as they stand: 8 - 3 = 5
  // changed.
  EXPECT_EQ(converted.linksToLocal, 6u);
  EXPECT_EQ(converted.linksToWeb, 2u);
  EXPECT_EQ(converted.linksChanged, 5u);  // "a.html#part" and "../img/i.png" stay as written
  EXPECT_FALSE(converted.baseNeutralised);
}

// The same kind of URL needs different escapes by its place, and a wrong one would end the value
// early or split it.
TEST(LinkConversionTest, EscapesEachReplacementForWhereItStands) {
  Copy copy;
  copy.Holds("https://site.test/q.php?a=1&b=2", StoredKind::Page)
      .Holds("https://site.test/dir/x,y.png");
  const std::string html =
      // Attribute values: '&' and the quote as references.
      "<a href=\"/q.php?a=1&amp;b=2\"></a><a href='it&#39;s'></a><a href=/q.php?a=1&b=2></a>"
      "<a href=\"http://x.test/a&amp;b\"></a>"
      // CSS in a style attribute and in a <style> block.
      "<p style=\"background:url(&quot;http://x.test/a\\&quot;b.png&quot;)\"></p>"
      "<style>p{background:url(a\\(1\\).png)} q{background:url('http://x.test/it\\'s.png')}</style>"
      // srcset and refresh.
      "<img srcset='x,y.png 1x, z.png 2x'><meta http-equiv=refresh content=\"0; url=it's.html\">";
  const LinkConversion converted = ConvertPage(html, copy);
  // An apostrophe stays a reference inside single quotes but is plain in the double-quoted
  // refresh. Parentheses in an unquoted CSS url() keep their backslashes, since a bare ')' would
  // end it. The comma of x,y.png becomes %2C in srcset, where commas part the candidates. The
  // quote in a\"b.png is decoded from HTML, then from CSS, and ends up percent-encoded as %22.
  EXPECT_EQ(
      converted.bytes,
      "<a href=\"../q.php%3Fa=1%26b=2.html\"></a><a href='https://site.test/dir/it&#39;s'></a>"
      "<a href=../q.php%3Fa=1%26b=2.html></a><a href=\"http://x.test/a&amp;b\"></a>"
      "<p style=\"background:url(&quot;http://x.test/a%22b.png&quot;)\"></p>"
      "<style>p{background:url(https://site.test/dir/a\\(1\\).png)} "
      "q{background:url('http://x.test/it\\'s.png')}</style>"
      "<img srcset='x%2Cy.png 1x, https://site.test/dir/z.png 2x'>"
      "<meta http-equiv=refresh content=\"0; url=https://site.test/dir/it's.html\">");
}

// Nothing is held and the three URLs are absolute already, so a link counts as changed only if its
// escaped form differs from what was written.
TEST(LinkConversionTest, QuotesAnUnquotedValueOnlyWhereItMustAndEscapesCssInAttributes) {
  Copy copy;
  const std::string html =
      "<a href=http://x.test/a'b=c></a><div style=background:url(http://x.test/a\\(b\\).png)></div>"
      "<div style='background:url(\"http://x.test/q?a&amp;b\")'></div>";
  const LinkConversion converted = ConvertPage(html, copy);
  // The first value gets a reference for its apostrophe and still needs no quotes around it. The
  // CSS escapes and the &amp; of the other two come out as they went in, which leaves one change.
  EXPECT_EQ(converted.bytes,
            "<a href=http://x.test/a&#39;b=c></a>"
            "<div style=background:url(http://x.test/a\\(b\\).png)></div>"
            "<div style='background:url(\"http://x.test/q?a&amp;b\")'></div>");
  EXPECT_EQ(converted.linksChanged, 1u);
}

// A reference left open before a link ("&quot" without its ';') would run on into a replacement
// that begins with a letter: it is written closed.
TEST(LinkConversionTest, ClosesAReferenceThatWouldRunOnIntoTheReplacement) {
  Copy copy;
  const std::string html =
      "<p style='background:url(&quot/b.png&quot;)'></p><p "
      "style=\"background:url(&quot/c.png&quot;)\">"
      "<img srcset='a.png 1x,&#32b.png 2x'>";
  // Without the ';' the text would read "&quothttps", which HTML does not take for a quote in an
  // attribute. The closed form depends on the attribute: a bare quote fits inside single quotes,
  // while double quotes need &quot;. The unclosed &#32 becomes a plain space.
  EXPECT_EQ(ConvertPage(html, copy).bytes,
            "<p style='background:url(\"https://site.test/b.png&quot;)'></p>"
            "<p style=\"background:url(&quot;https://site.test/c.png&quot;)\">"
            "<img srcset='https://site.test/dir/a.png 1x, https://site.test/dir/b.png 2x'>");
}

// Links are resolved against the original base before it is replaced. The new base is the file's
// own name, so that the relative links written here count from the file's directory and not from
// cdn.test.
TEST(LinkConversionTest, MakesTheBaseNameTheFileItselfAndResolvesAgainstTheBase) {
  Copy copy;
  copy.Holds("https://cdn.test/root/a.png").Holds("https://site.test/dir/b.html", StoredKind::Page);
  const std::string html =
      "<base href='https://cdn.test/root/'><img src=a.png><a href='https://site.test/dir/b.html'>"
      "<a href=c.html>";
  const LinkConversion converted = ConvertPage(html, copy);
  // The missing c.html becomes cdn.test/root/c.html, by the base, and not site.test/dir/c.html, by
  // the page.
  EXPECT_EQ(converted.bytes,
            "<base href='page.html'><img src=../../cdn.test/root/a.png><a href='b.html'>"
            "<a href=https://cdn.test/root/c.html>");
  EXPECT_TRUE(converted.baseNeutralised);
}

// Relative links in a stylesheet count from the stylesheet and not from a page that uses it. The
// file held as "a b.png" is found by the link "a%20b.png", as both parse to the same encoded URL.
TEST(LinkConversionTest, ConvertsAStylesheetAgainstItsOwnUrl) {
  Copy copy;
  copy.Holds("https://site.test/css/base.css", StoredKind::Stylesheet)
      .Holds("https://site.test/fonts/f.woff2")
      .Holds("https://site.test/img/a b.png");
  const WebUrl url = Url("https://site.test/css/main.css");
  const std::string css =
      "@import \"base.css\";\n@font-face{src:url( ../fonts/f.woff2 ) format('woff2')}\n"
      "p{background:image-set('../img/a%20b.png' 1x, url(missing.png) 2x)}\n/* url(x.png) */";
  const LinkConversion converted =
      ConvertLinks(css, StoredKind::Stylesheet, url, OfflineLocalPath(url, StoredKind::Stylesheet),
                   copy.Lookup());
  // Only missing.png is rewritten. The spaces inside url( ) stay, and the url() in the comment is
  // no link, so the counts below are three and one.
  EXPECT_EQ(converted.bytes,
            "@import \"base.css\";\n@font-face{src:url( ../fonts/f.woff2 ) format('woff2')}\n"
            "p{background:image-set('../img/a%20b.png' 1x, "
            "url(https://site.test/css/missing.png) 2x)}\n"
            "/* url(x.png) */");
  EXPECT_EQ(converted.linksToLocal, 3u);
  EXPECT_EQ(converted.linksToWeb, 1u);
}

// A stored file's bytes may no longer match the hash of the original, and a browser may refuse a
// CORS request for a local file, so either attribute could block the local target. The script that
// stays on the web keeps both.
TEST(LinkConversionTest, DisarmsIntegrityAndCorsOnlyWhereTheTargetIsLocal) {
  Copy copy;
  copy.Holds("https://site.test/s.css", StoredKind::Stylesheet);
  const std::string html =
      "<link rel=stylesheet href=/s.css integrity=sha384-abc crossorigin=anonymous>"
      "<script src=https://cdn.test/x.js integrity='sha384-def' crossorigin></script>";
  EXPECT_EQ(ConvertPage(html, copy).bytes,
            "<link rel=stylesheet href=../s.css integrity=\"\" data-crossorigin=anonymous>"
            "<script src=https://cdn.test/x.js integrity='sha384-def' crossorigin></script>");
  // With the option off the link is still made relative; only the two attributes are left alone.
  ConversionOptions keep;
  keep.disarmChecksOfLocalTargets = false;
  EXPECT_EQ(ConvertPage(html, copy, "https://site.test/dir/page.html", keep).bytes,
            "<link rel=stylesheet href=../s.css integrity=sha384-abc crossorigin=anonymous>"
            "<script src=https://cdn.test/x.js integrity='sha384-def' crossorigin></script>");
}

// The percent-decoded form of a URL path, as a browser opening a file: URL takes it.
std::string Decoded(std::string_view path) {
  // A '%' with fewer than two characters after it is copied as it is. Otherwise two hex digits are
  // expected: std::stoi throws if it finds no number. "a%20b" gives "a b", the two digits being
  // skipped together with the loop's own step.
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size()) {
      out += static_cast<char>(std::stoi(std::string(path.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += path[i];
    }
  }
  return out;
}

// A whole page of today, converted and then read again as a browser opening the copy from disk
// reads it: every link names a file of the copy or the web, none a local file that is not there.
TEST(LinkConversionTest, LeavesAPageWhoseLinksNameStoredFilesOrTheWeb) {
  const std::string html = R"html(<!doctype html><html><head>
<base href="/site/"><title>T</title>
<link rel=stylesheet href="css/main.css?v=2026.1" integrity="sha384-abc" crossorigin>
<link rel=icon href=img/icon.svg><link rel=canonical href="https://www.site.test/site/">
<style>@import url("css/print.css") print; @font-face{src:url(fonts/inter.woff2)}
.hero{background:image-set("img/hero.avif" type("image/avif"), url('img/hero.jpg') 1x)}</style>
<meta http-equiv="refresh" content="600; url=/site/?page=2">
</head><body>
<a href=./ >Home</a> <a href='docs/intro'>Intro</a> <a href="search?q=a&amp;lang=en#results">S</a>
<a href="https://elsewhere.test/">Out</a> <a href="#top">Top</a>
<picture><source srcset="img/a-480.webp 480w, img/a-960.webp 960w"><img src=img/a.jpg srcset='img/a-2x.jpg 2x'></picture>
<div style="background-image: url(img/card.png)">Card</div><iframe src="embed/map.html"></iframe>
</body></html>)html";
  const WebUrl pageUrl = Url("https://www.site.test/site/index.html");
  Copy copy;
  copy.Holds("https://www.site.test/site/index.html", StoredKind::Page)
      .Holds("https://www.site.test/site/css/main.css?v=2026.1", StoredKind::Stylesheet)
      .Holds("https://www.site.test/site/css/print.css", StoredKind::Stylesheet)
      .Holds("https://www.site.test/site/img/icon.svg")
      .Holds("https://www.site.test/site/fonts/inter.woff2")
      .Holds("https://www.site.test/site/img/hero.avif")
      .Holds("https://www.site.test/site/img/hero.jpg")
      .Holds("https://www.site.test/site/?page=2", StoredKind::Page)
      .Holds("https://www.site.test/site/", StoredKind::Page)
      .Holds("https://www.site.test/site/docs/intro", StoredKind::Page)
      .Holds("https://www.site.test/site/search?q=a&lang=en", StoredKind::Page)
      .Holds("https://www.site.test/site/img/a-480.webp")
      .Holds("https://www.site.test/site/img/a-960.webp")
      .Holds("https://www.site.test/site/img/a.jpg")
      .Holds("https://www.site.test/site/img/a-2x.jpg")
      .Holds("https://www.site.test/site/img/card.png")
      .Holds("https://www.site.test/site/embed/map.html", StoredKind::Page);
  const std::string localPath = OfflineLocalPath(pageUrl, StoredKind::Page);
  const LinkConversion converted =
      ConvertLinks(html, StoredKind::Page, pageUrl, localPath, copy.Lookup());
  EXPECT_TRUE(converted.baseNeutralised);
  EXPECT_EQ(converted.linksToLocal, 17u);
  EXPECT_EQ(converted.linksToWeb, 1u);  // the other site

  // The copy's files as URLs of one made-up host, each component encoded as a link encodes it.
  const auto asUrl = [](std::string_view local) {
    std::string url = "http://copy.invalid";
    std::size_t start = 0;
    while (true) {
      const std::size_t separator = local.find('\\', start);
      url += '/' + LinkComponent(local.substr(
                       start, separator == local.npos ? local.npos : separator - start));
      if (separator == local.npos) return url;
      start = separator + 1;
    }
  };
  // Stored names with forward slashes, to be compared with decoded URL paths.
  std::set<std::string> stored;
  for (const auto& [url, local] : copy.Paths()) {
    std::string slashed = local;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    stored.insert(slashed);
  }
  // The converted page is read under its local path's URL, so relative links resolve as they would
  // on disk. The 17 local links and the one to the web must all be found again: 18.
  const PageLinks again = ExtractPageLinks(converted.bytes, Url(asUrl(localPath)));
  EXPECT_EQ(again.links.size(), 18u);
  for (const PageLink& link : again.links) {
    // Only the path is compared, without its leading '/'. Had the '?' of a stored name such as
    // main.css?v=2026.1 been left bare, the rest would have gone into the query and the path would
    // name no file.
    if (link.url.host == "copy.invalid")
      EXPECT_TRUE(stored.count(Decoded(link.url.path).substr(1)))
          << "a link to nothing: " << link.url.Href();
    else
      EXPECT_EQ(link.url.Href(), "https://elsewhere.test/");
  }
  // A link that is only a fragment stays as written; it points into this page because the base now
  // names the page's own file.
  EXPECT_NE(converted.bytes.find("<a href=\"#top\">Top</a>"), std::string::npos);
  EXPECT_NE(converted.bytes.find("integrity=\"\" data-crossorigin>"), std::string::npos);
}

// A page in a legacy encoding or in UTF-16 keeps its bytes: only the links change, written in
// the page's encoding.
TEST(LinkConversionTest, WritesLinksInThePagesEncoding) {
  Copy copy;
  copy.Holds("https://site.test/dir/caf\xC3\xA9.html", StoredKind::Page)
      .Holds("https://site.test/dir/%E6%97%A5.png");
  const WebUrl url = Url("https://site.test/dir/page.html");
  const std::string localPath = OfflineLocalPath(url, StoredKind::Page);
  ConversionOptions latin1;
  latin1.encoding = Encoding::Windows1252;
  // The page's single byte E9 is read as é, and the URL takes its UTF-8 bytes, %C3%A9, which is
  // also how the held name is keyed. The replacement is plain ASCII, while the E9 bytes in the
  // text are left alone.
  EXPECT_EQ(ConvertPage("<p>\xE9</p><a href=caf\xE9.html>\xE9</a><a href=x\xE9>", copy,
                        "https://site.test/dir/page.html", latin1)
                .bytes,
            "<p>\xE9</p><a href=caf%C3%A9.html>\xE9</a><a href=https://site.test/dir/x%C3%A9>");
  // A reference left open before a link is written closed, its character a numeric reference.
  EXPECT_EQ(ConvertPage("<img title='&eacute' src='x&eacute\xE9'>", copy,
                        "https://site.test/dir/page.html", latin1)
                .bytes,
            "<img title='&eacute' src='https://site.test/dir/x%C3%A9%C3%A9'>");

  const std::u16string text = u"<p>\u00E9</p><img src=\u65E5.png><a href=\"b.html\">";
  // Writes the byte order mark and then each code unit as two bytes in the order asked for.
  const auto utf16 = [](std::u16string_view chars, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t c : chars) {
      const char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
      bytes += bigEndian ? high : low;
      bytes += bigEndian ? low : high;
    }
    return bytes;
  };
  // No encoding is given here, so the mark alone has to tell the byte order.
  for (bool bigEndian : {false, true}) {
    const LinkConversion converted =
        ConvertLinks(utf16(text, bigEndian), StoredKind::Page, url, localPath, copy.Lookup());
    EXPECT_EQ(
        converted.bytes,
        utf16(u"<p>\u00E9</p><img src=%E6%97%A5.png><a href=\"https://site.test/dir/b.html\">",
              bigEndian));
    ASSERT_EQ(converted.edits.size(), 2u);
    // Offsets count bytes of the input, not characters: the image's URL starts at code unit 17, so
    // 2 for the mark + 2 * 17 = 36.
    EXPECT_EQ(converted.edits[0].offset, 2 + 2 * text.find(u'\u65E5'));
  }
  // Without a byte order mark, UTF-16 is read as the encoding says, and the page gets its mark.
  ConversionOptions le;
  le.encoding = Encoding::Utf16Le;
  const LinkConversion marked = ConvertLinks(utf16(text, false).substr(2), StoredKind::Page, url,
                                             localPath, copy.Lookup(), le);
  EXPECT_EQ(marked.bytes,
            utf16(u"<p>\u00E9</p><img src=%E6%97%A5.png><a href=\"https://site.test/dir/b.html\">",
                  false));
  EXPECT_TRUE(marked.byteOrderMarkAdded);
}

// The links of a srcdoc document are escaped for their place there and once more for the
// attribute; its <base href> names the page's file.
TEST(LinkConversionTest, ConvertsTheDocumentOfASrcdoc) {
  Copy copy;
  copy.Holds("https://site.test/dir/a b.png").Holds("https://site.test/x/c.html", StoredKind::Page);
  // The first iframe has no base of its own, so its links are resolved against the page. In the
  // second, "d" is resolved against /x/ before that base is replaced, and is not held, so it
  // becomes absolute.
  EXPECT_EQ(ConvertPage("<iframe srcdoc=\"<img src=&quot;a b.png&quot;><a href=/x/c.html>\">"
                        "</iframe><iframe srcdoc='<base href=/x/><img src=\"d\">'>",
                        copy)
                .bytes,
            "<iframe srcdoc=\"<img src=&quot;a%20b.png&quot;><a href=../x/c.html>\">"
            "</iframe><iframe srcdoc='<base href=page.html><img src=\"https://site.test/x/d\">'>");
  // A URL with '&' in a srcdoc's attribute is escaped twice.
  EXPECT_EQ(ConvertPage("<iframe srcdoc=\"<a href='q?a=1&amp;amp;b=2'>\">", copy).bytes,
            "<iframe srcdoc=\"<a href='https://site.test/dir/q?a=1&amp;amp;b=2'>\">");
}

// Markup inside a comment or a script's string is no link, even where it names a held file, and
// mailto: and fragment links are left as they are.
TEST(LinkConversionTest, ChangesNothingButLinkBytes) {
  Copy copy;
  copy.Holds("https://site.test/dir/a.html", StoredKind::Page);
  const std::string html =
      "<!-- <a href=a.html> --><script>'<a href=a.html>'</script><a href=/dir/a.html>x</a>"
      "<a href=mailto:x@y.test>m</a><a href=#f>f</a>";
  const LinkConversion converted = ConvertPage(html, copy);
  // Fatal, because the next line reads the first edit. Its offset and length mark the replaced
  // bytes in the input, without the quotes or the attribute's name.
  ASSERT_EQ(converted.edits.size(), 1u);
  EXPECT_EQ(html.substr(converted.edits[0].offset, converted.edits[0].length), "/dir/a.html");
  EXPECT_EQ(converted.bytes,
            "<!-- <a href=a.html> --><script>'<a href=a.html>'</script><a href=a.html>x</a>"
            "<a href=mailto:x@y.test>m</a><a href=#f>f</a>");

  // A file that is neither page nor stylesheet stays as it is.
  const WebUrl url = Url("https://site.test/x.js");
  // Read as a stylesheet, the same text would have been given an absolute URL, as a.png is not
  // held; the kind alone keeps it from being touched.
  EXPECT_EQ(
      ConvertLinks("url(a.png)", StoredKind::Other, url, "site.test\\x.js", copy.Lookup()).bytes,
      "url(a.png)");
}

}  // namespace
