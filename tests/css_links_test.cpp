/*
 * Checks which links ScanCssLinks finds in a stylesheet and where it places them. Most tests are
 * tables of CSS text beside the links expected from it, which LinksOf flattens into strings so
 * that value, import flag and raw bytes are compared at once. LinksOf also checks the opening
 * quote of string links, and one test reads the fields of CssLink directly.
 */
#include "browse/css_links.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// Each link as its decoded value, with "@" before an @import's and, where the raw bytes differ
// from the value, " <raw>" after it.
std::vector<std::string> LinksOf(std::string_view css) {
  std::vector<std::string> out;
  for (const CssLink& link : ScanCssLinks(css)) {
    // The range covers the bytes as written, escapes included but not the quotes: for
    // url(a\)b.png) it is the 8 bytes a\)b.png, while the value has 7.
    const std::string_view raw = css.substr(link.offset, link.length);
    if (link.syntax == CssLinkSyntax::String) {
      // The test for zero comes first, since offset - 1 would wrap. In url("x.png") the link
      // starts at 5 and its quote is at 4. EXPECT is used because ASSERT cannot return from a
      // function with a result.
      EXPECT_TRUE(link.offset > 0 && css[link.offset - 1] == link.quote) << css;
    }
    // The parentheses matter: + binds tighter than ?:, so without them an import would yield "@"
    // alone.
    std::string text = (link.import ? "@" : "") + link.value;
    if (raw != link.value) text += " <" + std::string(raw) + ">";
    out.push_back(text);
  }
  return out;
}

struct CssCase {
  std::string_view css;
  std::vector<std::string> links;
};

// The url() and string rows of the CSS parsing tests' component_value_list.json.
TEST(CssLinksTest, ReadsUrlsAsTheCssParsingTestRowsSay) {
  // An empty url() gives no link, nor does a string broken by a bare newline, but one cut off by
  // the end of input does. An escape takes at most six hex digits: \0000376 is \000037, a "7",
  // followed by a plain "6". A final backslash adds nothing to a string but U+FFFD to an unquoted
  // URL.
  const CssCase cases[] = {
      {"url( '') url('Lorem \"\xC3\xAEpsum\"'\n) url('a\\\nb' ) url('a\nb) url('eof",
       {"Lorem \"\xC3\xAEpsum\"", "ab <a\\\nb>", "eof"}},
      {"url(", {}},
      {"url( \t", {}},
      {"url(\"\") url(\"Lorem '\xC3\xAEpsum'\"\n) url(\"a\\\nb\" ) url(\"a\nb) url(\"eof",
       {"Lorem '\xC3\xAEpsum'", "ab <a\\\nb>", "eof"}},
      {"url(\"Lo\\rem \\130 ps\\u m\") url('\\376\\37 6\\000376\\0000376\\",
       {"Lorem \xC4\xB0psu m <Lo\\rem \\130 ps\\u m>",
        "\xCD\xB6"
        "76\xCD\xB6"
        "76 <\\376\\37 6\\000376\\0000376\\>"}},
      {"URL(foo) Url(foo) \xC3\xBBrl(foo) url (foo) url\\ (foo) url(\t 'foo' ",
       {"foo", "foo", "foo"}},
      {"url('a' b) url('c' d)", {"a", "c"}},
      {"url('a\nb) url('c\n", {}},
      {"url() url( \t) url(\n Fo\xC3\xB4\\030\n!\n) url(\na\nb\n) url(a\\ b) url(a(b) url(a\\(b) "
       "url(a'b) url(a\\'b) url(a\"b) url(a\\\"b) url(a\nb) url(a\\\nb) url(a\\a b) url(a\\",
       {"Fo\xC3\xB4"
        "0! <Fo\xC3\xB4\\030\n!>",
        "a b <a\\ b>", "a(b <a\\(b>", "a'b <a\\'b>", "a\"b <a\\\"b>", "a\nb <a\\a b>",
        "a\xEF\xBF\xBD <a\\>"}},
      {"url(\x01) url(\x08) url(\x0b) url(\x1f) url(\x7f)", {}},
  };
  for (const CssCase& c : cases) EXPECT_EQ(LinksOf(c.css), c.links) << c.css;
}

TEST(CssLinksTest, FindsImportsImageSetsAndFontsAndNothingInCommentsOrOtherStrings) {
  // An @import counts after other rules but not inside a block. Strings count within image-set(),
  // though not those of its type(). Names are compared after unescaping, so \75 rl( is url(.
  const CssCase cases[] = {
      {"@import 'a.css';", {"@a.css"}},
      {"@import url(b.css) screen;", {"@b.css"}},
      {"@import url( 'c.css' );", {"@c.css"}},
      {"@IMPORT \"d.css\" layer(x) supports(display: grid);", {"@d.css"}},
      {"@\\69mport 'e.css';", {"@e.css"}},
      {"a{b:url(x.png)} @import 'late.css';", {"x.png", "@late.css"}},
      {"a { @import 'inner.css'; }", {}},
      {"@import supports(x) 'no.css';", {}},
      {"@namespace svg url(http://www.w3.org/2000/svg); a{background:url(y.png)}", {"y.png"}},
      {"b{background:image-set('a.png' 1x, url(b.png) 2x, \"c.png\" type('image/png'))}",
       {"a.png", "b.png", "c.png"}},
      {"b{background:-webkit-image-set(url(a.png) 1x, 'b.png' 2x)}", {"a.png", "b.png"}},
      {"@font-face{src:local(x),url(f.woff2) format('woff2'),url(\"f.woff\") format(\"woff\")}",
       {"f.woff2", "f.woff"}},
      {"/* url(x.png) @import 'y.css'; */ a{content:'url(z.png)'}", {}},
      {"xurl(a) 3url(b) -url(c) #url(d) @url(e) url\\ (f)", {}},
      {"\\75 rl(a.png) u\\rl(b.png)", {"a.png", "b.png"}},
      {"a{b:url(  a.png  )}", {"a.png"}},
      {"a{b:url(a\\)b.png)}", {"a)b.png <a\\)b.png>"}},
      {"a{b:url(a.png?x=1&y=2#f)}", {"a.png?x=1&y=2#f"}},
      {"a{filter:url(#blur)}", {"#blur"}},
      {"a{b:url(a b.png)} c{d:url(ok.png)}", {"ok.png"}},
      {"a{b:url(\"a.png\" x) c:url(ok.png)}", {"a.png", "ok.png"}},
      // An unclosed function holds the rest, as CSS reads it.
      {"a{b:image-set(c; d:'x.png'}", {"x.png"}},
  };
  for (const CssCase& c : cases) EXPECT_EQ(LinksOf(c.css), c.links) << c.css;
}

TEST(CssLinksTest, TellsStringsFromUnquotedUrls) {
  const std::string css = "a{b:url(\"x.png\") c:url('y.png') d:url(z.png)}";
  const std::vector<CssLink> links = ScanCssLinks(css);
  // ASSERT stops here, before a short result is indexed past its end.
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[0].syntax, CssLinkSyntax::String);
  EXPECT_EQ(links[0].quote, '"');
  EXPECT_EQ(links[1].syntax, CssLinkSyntax::String);
  EXPECT_EQ(links[1].quote, '\'');
  EXPECT_EQ(links[2].syntax, CssLinkSyntax::Url);
  EXPECT_EQ(css.substr(links[2].offset, links[2].length), "z.png");
}

// "<!--" and "-->" are tokens of their own, as in a <style> that hides itself from old browsers.
TEST(CssLinksTest, ReadsPastTheHtmlCommentMarks) {
  // If the mark were not one token, "--url" would read as a single name and the link would be
  // lost.
  EXPECT_EQ(LinksOf("<!--url(\"a\")-->"), (std::vector<std::string>{"a"}));
  EXPECT_EQ(LinksOf("<!-- @import 'b.css'; p{background:url(c)} -->"),
            (std::vector<std::string>{"@b.css", "c"}));
}

}  // namespace
