/*
 * Checks how links are taken out of HTML pages and stylesheets: which are found, with what role,
 * resolved to what URL, and where their bytes stand in the source. Most cases pass markup to
 * ExtractPageLinks or ExtractStylesheetLinks with a URL to resolve against, and Described flattens
 * the resulting links to strings that are compared as one ordered list. The cases on spans, quotes
 * and encodings also look into the structures themselves, cutting the source at a link's offset
 * and length to see that exactly the bytes as written come back. All of it works on strings in
 * memory, so the .test hosts are never contacted.
 */
#include "browse/html_links.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// The switch has no default, so a compiler that warns of unhandled enumerators can point here when
// LinkRole grows. Until the new role has a case, its links are described with "?" and match no
// expected string.
const char* RoleName(LinkRole role) {
  switch (role) {
    case LinkRole::Page:
      return "page";
    case LinkRole::Frame:
      return "frame";
    case LinkRole::Stylesheet:
      return "stylesheet";
    case LinkRole::Resource:
      return "resource";
    case LinkRole::Reference:
      return "reference";
  }
  return "?";
}

// Parses an address that the test itself supplies. A bad one fails the running test without ending
// it: EXPECT_TRUE reports the text, and value_or hands back an empty WebUrl in place of reading an
// optional that holds nothing.
WebUrl Url(std::string_view text) {
  std::optional<WebUrl> url = ParseHttpUrl(text);
  EXPECT_TRUE(url) << text;
  return url.value_or(WebUrl{});
}

const WebUrl kPage = Url("http://site.test/dir/page.html");

// Each link as "role element.attribute href".
std::vector<std::string> Described(const std::vector<PageLink>& links) {
  std::vector<std::string> out;
  // The order of the links is kept, so comparing the strings checks the order too. The dot is
  // written even when a side is empty: a style attribute gives ".style", the text of a style
  // element gives "style.", and a link from a stylesheet file gives "." alone.
  for (const PageLink& link : links)
    out.push_back(std::string(RoleName(link.role)) + " " + std::string(link.element) + "." +
                  std::string(link.attribute) + " " + link.url.Href());
  return out;
}

// Keeps the links alone. Cases that look at the base, the integrity checks or the spans call
// ExtractPageLinks themselves.
std::vector<std::string> LinksOf(std::string_view html) {
  return Described(ExtractPageLinks(html, kPage).links);
}

// One row of the table below: markup, and the exact list it must give. An empty list means that
// nothing may be found, which is how the rows of non-links are written. The view points at a
// string literal, so it stays valid.
struct LinkCase {
  std::string_view html;
  std::vector<std::string> links;
};

TEST(HtmlLinksTest, TakesTheLinksEachElementHasWithTheirRoles) {
  // Names and keywords are written in mixed case in some rows (AREA HREF, Alternate StyleSheet,
  // IMAGE, Refresh) and must still match, with the element and attribute coming back in lower
  // case. A preload takes its role from as=: style makes a stylesheet, font and image a resource.
  // A srcset candidate with two densities, "a.png 2x 3x", is not valid, so it is kept as a
  // reference and not as a resource. For use, sprite.svg#i keeps its fragment, while the bare
  // #local is no link.
  const LinkCase cases[] = {
      {"<a href=a.html>", {"page a.href http://site.test/dir/a.html"}},
      {"<AREA HREF='/m.html'>", {"page area.href http://site.test/m.html"}},
      {"<link rel=stylesheet href=s.css>", {"stylesheet link.href http://site.test/dir/s.css"}},
      {"<link rel='Alternate StyleSheet' href=s.css>",
       {"stylesheet link.href http://site.test/dir/s.css"}},
      {"<link rel='shortcut icon' href=/favicon.ico>",
       {"resource link.href http://site.test/favicon.ico"}},
      {"<link rel=apple-touch-icon href=t.png>", {"resource link.href http://site.test/dir/t.png"}},
      {"<link rel=manifest href=m.json>", {"resource link.href http://site.test/dir/m.json"}},
      {"<link rel=modulepreload href=m.js>", {"resource link.href http://site.test/dir/m.js"}},
      {"<link rel=preload as=style href=p.css>",
       {"stylesheet link.href http://site.test/dir/p.css"}},
      {"<link rel=preload as=font href=f.woff2 crossorigin>",
       {"resource link.href http://site.test/dir/f.woff2"}},
      {"<link rel=preload as=image imagesrcset='i1.png 1x, i2.png 2x'>",
       {"resource link.imagesrcset http://site.test/dir/i1.png",
        "resource link.imagesrcset http://site.test/dir/i2.png"}},
      {"<link rel=canonical href=https://site.test/dir/page.html>",
       {"reference link.href https://site.test/dir/page.html"}},
      {"<link rel=next href=2.html><link rel=dns-prefetch href=//cdn.test>",
       {"reference link.href http://site.test/dir/2.html", "reference link.href http://cdn.test/"}},
      {"<img src=i.png srcset='i-2x.png 2x, i-3x.png 3x'>",
       {"resource img.src http://site.test/dir/i.png",
        "resource img.srcset http://site.test/dir/i-2x.png",
        "resource img.srcset http://site.test/dir/i-3x.png"}},
      {"<img srcset='a.png 2x 3x'>", {"reference img.srcset http://site.test/dir/a.png"}},
      {"<picture><source srcset='p.avif' type=image/avif><img src=p.jpg></picture>",
       {"resource source.srcset http://site.test/dir/p.avif",
        "resource img.src http://site.test/dir/p.jpg"}},
      {"<video src=v.mp4 poster=v.jpg><source src=v.webm><track src=v.vtt></video>",
       {"resource video.src http://site.test/dir/v.mp4",
        "resource video.poster http://site.test/dir/v.jpg",
        "resource source.src http://site.test/dir/v.webm",
        "resource track.src http://site.test/dir/v.vtt"}},
      {"<audio src=a.ogg></audio>", {"resource audio.src http://site.test/dir/a.ogg"}},
      {"<script src=j.js></script>", {"resource script.src http://site.test/dir/j.js"}},
      {"<iframe src=f.html></iframe><frame src=g.html>",
       {"frame iframe.src http://site.test/dir/f.html",
        "frame frame.src http://site.test/dir/g.html"}},
      {"<embed src=e.swf><object data=o.svg></object>",
       {"resource embed.src http://site.test/dir/e.swf",
        "resource object.data http://site.test/dir/o.svg"}},
      {"<input type=IMAGE src=b.png><input type=text src=no.png>",
       {"resource input.src http://site.test/dir/b.png"}},
      {"<body background=bg.gif><table background=t.gif><td background=c.gif>",
       {"resource body.background http://site.test/dir/bg.gif",
        "resource table.background http://site.test/dir/t.gif",
        "resource td.background http://site.test/dir/c.gif"}},
      {"<meta http-equiv=Refresh content='5; URL=next.html'>",
       {"page meta.content http://site.test/dir/next.html"}},
      {"<meta http-equiv=refresh content=\"0;url='q.html?a=1'\">",
       {"page meta.content http://site.test/dir/q.html?a=1"}},
      {"<meta http-equiv=refresh content=5>", {}},
      {"<meta name=refresh content='0; url=x.html'>", {}},
      {"<form action=/search><button formaction=/go>",
       {"reference form.action http://site.test/search",
        "reference button.formaction http://site.test/go"}},
      {"<blockquote cite=src.html>", {"reference blockquote.cite http://site.test/dir/src.html"}},
      {"<svg><image href=s.png /><use xlink:href=sprite.svg#i /><use href=#local /></svg>",
       {"resource image.href http://site.test/dir/s.png",
        "resource use.xlink:href http://site.test/dir/sprite.svg#i"}},
      {"<div style=\"background:url('bg.png')\">", {"resource .style http://site.test/dir/bg.png"}},
      {"<style>@import 'i.css'; p{background:url(p.png)}</style>",
       {"stylesheet style. http://site.test/dir/i.css",
        "resource style. http://site.test/dir/p.png"}},
      // Not links: empty values, bare fragments, other schemes, values that are no URL.
      {"<a href=''><a href='#top'><a href=' #x'><img src=''><a href>", {}},
      {"<a href='mailto:a@b'><a href='javascript:go()'><img src='data:image/png,x'>", {}},
      {"<a href='tel:1'><a href='http://[bad'><a href='ftp://f.test/'>", {}},
      // Only the first of two attributes of one name counts, as in a browser.
      {"<a href=first.html href=second.html>", {"page a.href http://site.test/dir/first.html"}},
  };
  // Whole lists are compared, so a missing, an extra or a misplaced link each fails the row. The
  // loop goes on after a failure, and the streamed markup tells which row it was.
  for (const LinkCase& c : cases) EXPECT_EQ(LinksOf(c.html), c.links) << c.html;
}

// Markup inside comments, scripts, textarea, title, xmp and a CDATA section in svg is text to an
// HTML parser, so of all the addresses here two alone are links.
TEST(HtmlLinksTest, NeverTakesLinksFromCommentsScriptTextOrRawText) {
  // Two places are easy to misread. "<!-->" is a complete, empty comment, so c2.png right after it
  // is a real image. In the second script, "<!--<script>" enters the doubly escaped state: the
  // next "</script>" merely leaves that state, s4.html is still script text, and the element ends
  // at the "</script>" after "-->". Ending it at the first one would turn s4.html into a link.
  const std::string_view html =
      "<!-- <a href=c1.html> --><!--><img src=c2.png><script>var a = '<a href=s1.html>';"
      "document.write('<img src=\"s2.png\">')</script><script><!--<script>'<a href=s3.html>'"
      "</script>'<a href=s4.html>'--></script><textarea><a href=t.html></textarea>"
      "<title><a href=t2.html></title><xmp><img src=x.png></xmp><svg><![CDATA[<a href=cd.html>]]>"
      "</svg><a href=real.html>";
  EXPECT_EQ(LinksOf(html),
            (std::vector<std::string>{"resource img.src http://site.test/dir/c2.png",
                                      "page a.href http://site.test/dir/real.html"}));
}

// What a browser fetches as it reads the tag is resolved against the base in force there, the
// document's URL before the <base>; what waits to be followed, against the first <base href>.
TEST(HtmlLinksTest, ResolvesLinksAgainstTheFirstBaseHref) {
  // Each kind of link stands both before and after the bases. before.png comes ahead of them and
  // stays under /dir/, while early.html, just as early, moves to /root/. Of the last two links,
  // //other.test/x takes only the scheme from the base, and /abs takes its host but not its
  // folder.
  const std::string html =
      "<img src=before.png><a href=early.html><base href='http://cdn.test/root/'>"
      "<base href='/ignored/'><img src=after.png>"
      "<a href=a.html><a href='//other.test/x'><a href='/abs'>";
  const PageLinks page = ExtractPageLinks(html, kPage);
  EXPECT_EQ(page.base.Href(), "http://cdn.test/root/");
  EXPECT_EQ(Described(page.links),
            (std::vector<std::string>{"resource img.src http://site.test/dir/before.png",
                                      "page a.href http://cdn.test/root/early.html",
                                      "resource img.src http://cdn.test/root/after.png",
                                      "page a.href http://cdn.test/root/a.html",
                                      "page a.href http://other.test/x",
                                      "page a.href http://cdn.test/abs"}));
  // The optional must hold a span before it is dereferenced, so this check ends the test on
  // failure. The span covers the value without its quotes, and the quote character is reported
  // separately.
  ASSERT_TRUE(page.baseHref);
  EXPECT_EQ(html.substr(page.baseHref->offset, page.baseHref->length), "http://cdn.test/root/");
  EXPECT_EQ(page.baseHrefQuote, '\'');

  // A relative base resolves against the document; one that does not parse leaves the
  // document's URL as the base, and a <base> without href is passed over.
  EXPECT_EQ(ExtractPageLinks("<base target=_top><base href='../up/'><a href=x>", kPage).base.Href(),
            "http://site.test/up/");
  // The first base with an href settles the matter even when its value cannot be parsed: /no/
  // after it is not tried in its place, and baseHref stays empty.
  const PageLinks bad =
      ExtractPageLinks("<base href='http://[x'><base href=/no/><a href=x>", kPage);
  EXPECT_EQ(bad.base.Href(), kPage.Href());
  EXPECT_FALSE(bad.baseHref);
}

// A link has two forms: the bytes as they stand in the page, which offset and length delimit, and
// the URL after decoding. "q?a=1&amp;b=2" takes 13 bytes in the page but reads as the 9 characters
// "q?a=1&b=2", so a span measured on decoded text would cut the page in the wrong place.
TEST(HtmlLinksTest, GivesTheRawBytesOfEachLinkAndHowTheyAreWritten) {
  const std::string html =
      "<a href=\"q?a=1&amp;b=2\"><img srcset='x&#46;png 1x,&#32;y.png 2x'>"
      "<p style='background:url(&quot;b.png&quot;)'><meta http-equiv=refresh content=\"1; "
      "url='r.html'\">"
      "<a href=u.html>";
  const PageLinks page = ExtractPageLinks(html, kPage);
  // A quote of 0 means that there is none, as around u.html. innerQuote is the one inside the
  // attribute's value, around a CSS string or the refresh URL, given as the decoded character:
  // b.png is wrapped in &quot; in the page and reports a plain double quote. The &#32; ahead of
  // y.png is a separating space, so it lies outside that link's span.
  const struct {
    const char* raw;
    const char* href;
    LinkSyntax syntax;
    char attributeQuote;
    char innerQuote;
  } expected[] = {
      {"q?a=1&amp;b=2", "http://site.test/dir/q?a=1&b=2", LinkSyntax::Attribute, '"', 0},
      {"x&#46;png", "http://site.test/dir/x.png", LinkSyntax::Srcset, '\'', 0},
      {"y.png", "http://site.test/dir/y.png", LinkSyntax::Srcset, '\'', 0},
      {"b.png", "http://site.test/dir/b.png", LinkSyntax::CssString, '\'', '"'},
      {"r.html", "http://site.test/dir/r.html", LinkSyntax::Refresh, '"', '\''},
      {"u.html", "http://site.test/dir/u.html", LinkSyntax::Attribute, 0, 0},
  };
  // Ends the test when the count differs, as the loop below indexes page.links by the position in
  // this table and would otherwise read past its end.
  ASSERT_EQ(page.links.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const PageLink& link = page.links[i];
    SCOPED_TRACE(expected[i].href);
    EXPECT_EQ(html.substr(link.offset, link.length), expected[i].raw);
    EXPECT_EQ(link.url.Href(), expected[i].href);
    EXPECT_EQ(link.syntax, expected[i].syntax);
    EXPECT_TRUE(link.inAttribute);
    EXPECT_EQ(link.attributeQuote, expected[i].attributeQuote);
    EXPECT_EQ(link.innerQuote, expected[i].innerQuote);
  }
}

// A page written the way pages are written now, with the kinds of link a copy must get right.
TEST(HtmlLinksTest, FindsEveryLinkOfAPageInTodaysManner) {
  // The raw string needs its html delimiter, because the page contains )" itself, in the style
  // attribute of the card, and a plain R"( literal would end there. Several addresses are decoys
  // that must not turn up: nope.html in the title, old.png in a CSS comment, fake.png and
  // fake.html in a script, and commented.html in an HTML comment.
  const std::string html = R"html(<!doctype html>
<html lang=en>
<head>
<meta charset=utf-8>
<meta name=viewport content="width=device-width, initial-scale=1">
<base href="/site/">
<title>Fonts & <a href=nope.html></title>
<link rel=preconnect href='https://fonts.test'>
<link rel="stylesheet" href="css/main.css?v=2026.1" integrity="sha384-abc" crossorigin>
<link rel=icon href=img/icon.svg type=image/svg+xml>
<style>
  @import url("css/print.css") print;
  @font-face { font-family: Inter; src: url(fonts/inter.woff2) format("woff2"); }
  .hero { background: image-set("img/hero.avif" type("image/avif"), url('img/hero.jpg') 1x); }
  /* .old { background: url(img/old.png) } */
</style>
<script type=module src=js/app.js></script>
<script>window.x = "<img src='fake.png'>"; // <a href="fake.html"></script>
<meta http-equiv="refresh" content="600; url=/site/?page=2">
</head>
<body>
<!-- <a href="commented.html"> -->
<nav><a href=./ >Home</a> <a href='docs/intro'>Intro</a> <a href="search?q=a&amp;lang=en#results">Search</a>
<a href="https://elsewhere.test/">Out</a></nav>
<picture>
  <source type="image/webp" srcset="img/a-480.webp 480w, img/a-960.webp 960w" sizes="50vw">
  <img src=img/a.jpg srcset='img/a-2x.jpg 2x' alt="A" loading=lazy>
</picture>
<div class=card style="background-image: url(img/card.png)">Card</div>
<video controls poster=media/v.jpg><source src=media/v.webm type=video/webm></video>
<iframe src="embed/map.html" title=Map></iframe>
</body>
</html>
)html";
  // The base href, /site/, is relative itself: it takes scheme and host from this URL, and the
  // links then resolve against the result.
  const PageLinks page = ExtractPageLinks(html, Url("https://www.site.test/site/index.html"));
  EXPECT_EQ(page.base.Href(), "https://www.site.test/site/");
  // The links come in the order of the page, whatever part they were read from: the style
  // element's between the icon and the script, the card's style attribute between the picture and
  // the video.
  EXPECT_EQ(Described(page.links),
            (std::vector<std::string>{
                "reference link.href https://fonts.test/",
                "stylesheet link.href https://www.site.test/site/css/main.css?v=2026.1",
                "resource link.href https://www.site.test/site/img/icon.svg",
                "stylesheet style. https://www.site.test/site/css/print.css",
                "resource style. https://www.site.test/site/fonts/inter.woff2",
                "resource style. https://www.site.test/site/img/hero.avif",
                "resource style. https://www.site.test/site/img/hero.jpg",
                "resource script.src https://www.site.test/site/js/app.js",
                "page meta.content https://www.site.test/site/?page=2",
                "page a.href https://www.site.test/site/",
                "page a.href https://www.site.test/site/docs/intro",
                "page a.href https://www.site.test/site/search?q=a&lang=en#results",
                "page a.href https://elsewhere.test/",
                "resource source.srcset https://www.site.test/site/img/a-480.webp",
                "resource source.srcset https://www.site.test/site/img/a-960.webp",
                "resource img.src https://www.site.test/site/img/a.jpg",
                "resource img.srcset https://www.site.test/site/img/a-2x.jpg",
                "resource .style https://www.site.test/site/img/card.png",
                "resource video.poster https://www.site.test/site/media/v.jpg",
                "resource source.src https://www.site.test/site/media/v.webm",
                "frame iframe.src https://www.site.test/site/embed/map.html",
            }));
  // The stylesheet's tag holds integrity= and crossorigin=.
  ASSERT_EQ(page.checks.size(), 1u);
  // Both optionals are asserted before they are dereferenced. For integrity the span is that of
  // the value without its quotes; for crossorigin, written here without a value, it is that of the
  // attribute's name.
  ASSERT_TRUE(page.checks[0].integrityValue);
  EXPECT_EQ(
      html.substr(page.checks[0].integrityValue->offset, page.checks[0].integrityValue->length),
      "sha384-abc");
  ASSERT_TRUE(page.checks[0].crossoriginName);
  EXPECT_EQ(
      html.substr(page.checks[0].crossoriginName->offset, page.checks[0].crossoriginName->length),
      "crossorigin");
}

// HTML parsers turn an image tag into img, but not inside svg, where it is an element of its own
// that takes its address from href; its src=no.png is passed over. The two rel values show that
// the keyword is matched as a whole: prefetch gives a resource, while dns-prefetch, which merely
// ends in the same word, stays a reference.
TEST(HtmlLinksTest, ReadsImageAsImgOutsideSvgAndFetchesPrefetch) {
  EXPECT_EQ(LinksOf("<image src=i.png srcset='j.png 2x'><svg><image href=s.svg src=no.png></svg>"
                    "<link rel=prefetch href=next.js><link rel=dns-prefetch href=//cdn.test>"),
            (std::vector<std::string>{"resource img.src http://site.test/dir/i.png",
                                      "resource img.srcset http://site.test/dir/j.png",
                                      "resource image.href http://site.test/dir/s.svg",
                                      "resource link.href http://site.test/dir/next.js",
                                      "reference link.href http://cdn.test/"}));
}

// The document of a srcdoc is read too: its links stand inside the attribute's value, escaped for
// it, and resolve against the page's base.
TEST(HtmlLinksTest, ReadsTheDocumentOfASrcdoc) {
  // The base stands after the iframe, which tells the two resolutions apart: f.html belongs to the
  // outer tag and resolves against /dir/, while the links inside the srcdoc resolve against /b/,
  // the image among them.
  const std::string html =
      "<iframe src=f.html srcdoc=\"<p><img src=&quot;caf&#233;.png&quot;>"
      "<a href='x.html'>&amp;</a>\"></iframe><base href=/b/>";
  const PageLinks page = ExtractPageLinks(html, kPage);
  EXPECT_EQ(Described(page.links),
            (std::vector<std::string>{"frame iframe.src http://site.test/dir/f.html",
                                      "resource img.src http://site.test/b/caf%C3%A9.png",
                                      "page a.href http://site.test/b/x.html"}));
  // The offsets count in the outer page and not in the unescaped srcdoc, so the span gives back
  // caf&#233;.png with its reference intact, although the URL holds the decoded letter as %C3%A9.
  EXPECT_EQ(html.substr(page.links[1].offset, page.links[1].length), "caf&#233;.png");
  EXPECT_TRUE(page.links[1].inSrcdoc);
  EXPECT_EQ(page.links[1].srcdocQuote, '"');
  EXPECT_EQ(page.links[1].attributeQuote, '"');  // its own quote, &quot; in the page
  EXPECT_EQ(html.substr(page.links[2].offset, page.links[2].length), "x.html");
  EXPECT_FALSE(page.links[0].inSrcdoc);
}

// Links of a page in a legacy encoding as a browser reads them: the path in UTF-8, the query in
// the page's encoding, every span in the page's bytes.
TEST(HtmlLinksTest, ReadsLinksInThePagesEncoding) {
  {
    // The byte E9 is é in windows-1252. In the path it is first turned into UTF-8 and becomes
    // %C3%A9; in the query it stays one byte, %E9. The second link spells the same letter as an
    // ASCII reference and gets the same path form.
    const std::string html = "<a href='caf\xE9.html?q=\xE9t\xE9'>\xE9</a><img src=&eacute;.png>";
    const PageLinks page = ExtractPageLinks(html, kPage, Encoding::Windows1252);
    EXPECT_EQ(Described(page.links),
              (std::vector<std::string>{"page a.href http://site.test/dir/caf%C3%A9.html?q=%E9t%E9",
                                        "resource img.src http://site.test/dir/%C3%A9.png"}));
    EXPECT_EQ(html.substr(page.links[0].offset, page.links[0].length), "caf\xE9.html?q=\xE9t\xE9");
    EXPECT_EQ(html.substr(page.links[1].offset, page.links[1].length), "&eacute;.png");
  }
  {
    // 0x5C ('\\') is the second byte of U+8868 in Shift_JIS: no separator, no escape.
    const std::string html =
        "<a href=\"\x95\x5C.html?\x93\xFA\">x</a><style>p{b:url(\x95\x5C.png)}</style>";
    // The bytes 95 5C are decoded as one character before any markup, CSS or URL rule sees them,
    // so the path becomes %E8%A1%A8, the UTF-8 of U+8868. The query keeps its Shift_JIS bytes,
    // %93%FA.
    const PageLinks page = ExtractPageLinks(html, kPage, Encoding::ShiftJis);
    EXPECT_EQ(Described(page.links),
              (std::vector<std::string>{"page a.href http://site.test/dir/%E8%A1%A8.html?%93%FA",
                                        "resource style. http://site.test/dir/%E8%A1%A8.png"}));
    EXPECT_EQ(html.substr(page.links[1].offset, page.links[1].length), "\x95\x5C.png");
  }
  {
    // UTF-16: the markup is found in the text, the spans are the page's two bytes a character.
    const std::u16string text = u"<a href=\"\u65E5.html\">x</a><img src=i.png>";
    // No encoding is passed for this page: the byte order mark FF FE at its start is what says
    // little-endian UTF-16. The loop then writes the low byte of each unit first, so U+65E5
    // becomes E5 65.
    std::string le = "\xFF\xFE";
    for (char16_t c : text) le += static_cast<char>(c & 0xFF), le += static_cast<char>(c >> 8);
    const PageLinks page = ExtractPageLinks(le, kPage);
    EXPECT_EQ(Described(page.links),
              (std::vector<std::string>{"page a.href http://site.test/dir/%E6%97%A5.html",
                                        "resource img.src http://site.test/dir/i.png"}));
    // Position in the text times two, plus the two bytes of the mark. The first link starts at
    // character 9, hence at byte 2 + 2 * 9 = 20, and its 6 characters take 12 bytes.
    EXPECT_EQ(page.links[0].offset, 2 + 2 * text.find(u'\u65E5'));
    EXPECT_EQ(page.links[0].length, 2 * std::u16string_view(u"\u65E5.html").size());
    EXPECT_EQ(page.links[1].offset, 2 + 2 * text.find(u"i.png"));
  }
  {
    // A stylesheet in its own encoding, the query too.
    const std::vector<PageLink> links = ExtractStylesheetLinks(
        "a{b:url(\xC6\xFC.png?\xC6\xFC)}", Url("http://site.test/s.css"), Encoding::EucJp);
    // C6 FC is U+65E5 in EUC-JP, so the same two bytes come out as %E6%97%A5 in the path and as
    // %C6%FC in the query.
    EXPECT_EQ(Described(links),
              (std::vector<std::string>{"resource . http://site.test/%E6%97%A5.png?%C6%FC"}));
  }
}

// Relative addresses in a stylesheet start from the sheet's own folder, here /css/theme/, so
// ../img/bg.png leads to /css/img/bg.png. The bare fragment and the data: URL are left out, as
// they are in pages.
TEST(HtmlLinksTest, ResolvesAStylesheetsLinksAgainstItsOwnUrl) {
  const std::vector<PageLink> links = ExtractStylesheetLinks(
      "@import 'base.css'; body{background:url(../img/bg.png)} .x{b:url(#f)} .y{b:url(data:,x)}",
      Url("http://site.test/css/theme/main.css"));
  EXPECT_EQ(Described(links),
            (std::vector<std::string>{"stylesheet . http://site.test/css/theme/base.css",
                                      "resource . http://site.test/css/img/bg.png"}));
  // A stylesheet file has no tag around its links, so inAttribute is false. The syntax follows
  // from the way the address is written: the quoted 'base.css' is a CSS string, the unquoted
  // url(...) a form of its own.
  EXPECT_FALSE(links[0].inAttribute);
  EXPECT_EQ(links[0].syntax, LinkSyntax::CssString);
  EXPECT_EQ(links[1].syntax, LinkSyntax::CssUrl);
}

}  // namespace
