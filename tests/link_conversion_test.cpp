#include "browse/link_conversion.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

namespace {

WebUrl Url(std::string_view text) {
  std::optional<WebUrl> url = ParseHttpUrl(text);
  EXPECT_TRUE(url) << text;
  return url.value_or(WebUrl{});
}

// A copy that holds the given URLs under the names OfflineLocalPath gives them.
class Copy {
 public:
  Copy& Holds(std::string_view url, StoredKind kind = StoredKind::Other) {
    const WebUrl parsed = Url(url);
    paths_[parsed.HrefWithoutFragment()] = OfflineLocalPath(parsed, kind);
    return *this;
  }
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

LinkConversion ConvertPage(std::string_view html, const Copy& copy,
                           std::string_view pageUrl = "https://site.test/dir/page.html",
                           const ConversionOptions& options = {}) {
  const WebUrl url = Url(pageUrl);
  return ConvertLinks(html, StoredKind::Page, url, OfflineLocalPath(url, StoredKind::Page),
                      copy.Lookup(), options);
}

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
  EXPECT_EQ(converted.bytes,
            "<p><a href=\"a.html#part\">A</a> <a href='../docs/intro.html'>I</a> "
            "<img src=../img/i.png><link rel=stylesheet href=\"../css/s.css%3Fv=2.css\">"
            "<a href=https://site.test/dir/missing.html#m>M</a><a href=#top>self</a>"
            "<script src=../../cdn.test/lib.js></script><a href=https://elsewhere.test/x>out</a></p>");
  EXPECT_EQ(converted.linksToLocal, 6u);
  EXPECT_EQ(converted.linksToWeb, 2u);
  EXPECT_EQ(converted.linksChanged, 5u);  // "a.html#part" and "../img/i.png" stay as written
  EXPECT_FALSE(converted.baseNeutralised);
}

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
  EXPECT_EQ(converted.bytes,
            "<a href=\"../q.php%3Fa=1%26b=2.html\"></a><a href='https://site.test/dir/it&#39;s'></a>"
            "<a href=../q.php%3Fa=1%26b=2.html></a><a href=\"http://x.test/a&amp;b\"></a>"
            "<p style=\"background:url(&quot;http://x.test/a%22b.png&quot;)\"></p>"
            "<style>p{background:url(https://site.test/dir/a\\(1\\).png)} "
            "q{background:url('http://x.test/it\\'s.png')}</style>"
            "<img srcset='x%2Cy.png 1x, https://site.test/dir/z.png 2x'>"
            "<meta http-equiv=refresh content=\"0; url=https://site.test/dir/it's.html\">");
}

TEST(LinkConversionTest, QuotesAnUnquotedValueOnlyWhereItMustAndEscapesCssInAttributes) {
  Copy copy;
  const std::string html =
      "<a href=http://x.test/a'b=c></a><div style=background:url(http://x.test/a\\(b\\).png)></div>"
      "<div style='background:url(\"http://x.test/q?a&amp;b\")'></div>";
  const LinkConversion converted = ConvertPage(html, copy);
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
      "<p style='background:url(&quot/b.png&quot;)'></p><p style=\"background:url(&quot/c.png&quot;)\">"
      "<img srcset='a.png 1x,&#32b.png 2x'>";
  EXPECT_EQ(ConvertPage(html, copy).bytes,
            "<p style='background:url(\"https://site.test/b.png&quot;)'></p>"
            "<p style=\"background:url(&quot;https://site.test/c.png&quot;)\">"
            "<img srcset='https://site.test/dir/a.png 1x, https://site.test/dir/b.png 2x'>");
}

TEST(LinkConversionTest, MakesTheBaseNameTheFileItselfAndResolvesAgainstTheBase) {
  Copy copy;
  copy.Holds("https://cdn.test/root/a.png").Holds("https://site.test/dir/b.html", StoredKind::Page);
  const std::string html =
      "<base href='https://cdn.test/root/'><img src=a.png><a href='https://site.test/dir/b.html'>"
      "<a href=c.html>";
  const LinkConversion converted = ConvertPage(html, copy);
  EXPECT_EQ(converted.bytes,
            "<base href='page.html'><img src=../../cdn.test/root/a.png><a href='b.html'>"
            "<a href=https://cdn.test/root/c.html>");
  EXPECT_TRUE(converted.baseNeutralised);
}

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
  EXPECT_EQ(converted.bytes,
            "@import \"base.css\";\n@font-face{src:url( ../fonts/f.woff2 ) format('woff2')}\n"
            "p{background:image-set('../img/a%2520b.png' 1x, url(https://site.test/css/missing.png) 2x)}\n"
            "/* url(x.png) */");
  EXPECT_EQ(converted.linksToLocal, 3u);
  EXPECT_EQ(converted.linksToWeb, 1u);
}

TEST(LinkConversionTest, DisarmsIntegrityAndCorsOnlyWhereTheTargetIsLocal) {
  Copy copy;
  copy.Holds("https://site.test/s.css", StoredKind::Stylesheet);
  const std::string html =
      "<link rel=stylesheet href=/s.css integrity=sha384-abc crossorigin=anonymous>"
      "<script src=https://cdn.test/x.js integrity='sha384-def' crossorigin></script>";
  EXPECT_EQ(ConvertPage(html, copy).bytes,
            "<link rel=stylesheet href=../s.css integrity=\"\" data-crossorigin=anonymous>"
            "<script src=https://cdn.test/x.js integrity='sha384-def' crossorigin></script>");
  ConversionOptions keep;
  keep.disarmChecksOfLocalTargets = false;
  EXPECT_EQ(ConvertPage(html, copy, "https://site.test/dir/page.html", keep).bytes,
            "<link rel=stylesheet href=../s.css integrity=sha384-abc crossorigin=anonymous>"
            "<script src=https://cdn.test/x.js integrity='sha384-def' crossorigin></script>");
}

TEST(LinkConversionTest, ChangesNothingButLinkBytes) {
  Copy copy;
  copy.Holds("https://site.test/dir/a.html", StoredKind::Page);
  const std::string html =
      "<!-- <a href=a.html> --><script>'<a href=a.html>'</script><a href=/dir/a.html>x</a>"
      "<a href=mailto:x@y.test>m</a><a href=#f>f</a>";
  const LinkConversion converted = ConvertPage(html, copy);
  ASSERT_EQ(converted.edits.size(), 1u);
  EXPECT_EQ(html.substr(converted.edits[0].offset, converted.edits[0].length), "/dir/a.html");
  EXPECT_EQ(converted.bytes,
            "<!-- <a href=a.html> --><script>'<a href=a.html>'</script><a href=a.html>x</a>"
            "<a href=mailto:x@y.test>m</a><a href=#f>f</a>");

  // A file that is neither page nor stylesheet stays as it is.
  const WebUrl url = Url("https://site.test/x.js");
  EXPECT_EQ(ConvertLinks("url(a.png)", StoredKind::Other, url, "site.test\\x.js", copy.Lookup()).bytes,
            "url(a.png)");
}

}  // namespace
