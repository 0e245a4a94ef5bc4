/*
 * Checks the tokens that HtmlTokenizer gives for literal HTML. Most tests are tables whose rows go
 * through ExpectTokens to TokensOf, which calls Next until it returns null and writes the tokens
 * as short strings for comparison. Attribute decoding, spans, quotes and dropped duplicates do not
 * show in that short form, so their tests read the first token directly. A fresh tokenizer is made
 * for each input, because it carries state from tag to tag, such as raw text and foreign content.
 */
#include "browse/html_tokenizer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_view_literals;
using Tokens = std::vector<std::string>;

// The tokens of a document in a short form: "<a x=1 y=/>" for a start tag (every attribute as
// name=decoded value, '/' before '>' when self-closing), "</a>" for an end tag, "#comment" and
// "#doctype" with the token's raw bytes, and character data as it is, runs next to each other
// joined, with "@name:" before the raw content of an element.
Tokens TokensOf(std::string_view html) {
  Tokens tokens;
  HtmlTokenizer tokenizer(html);
  // Remembers whether the last entry of tokens may be extended by more character data.
  bool lastWasPlainText = false;
  while (const HtmlToken* token = tokenizer.Next()) {
    // Cut from the input by the token's span, so text and comments appear undecoded: "&lt;" inside
    // a textarea stays as written.
    const std::string raw(html.substr(token->offset, token->length));
    switch (token->kind) {
      case HtmlTokenKind::StartTag: {
        std::string tag = "<" + std::string(token->name);
        // An attribute without a value and one with an empty value look the same here: "<h a
        // B=''>" prints as "<h a= b=>". The test of spans and quotes tells them apart through
        // hasValue.
        for (const HtmlAttribute& attribute : token->attributes)
          tag += " " + std::string(attribute.name) + "=" + std::string(attribute.value);
        tag += token->selfClosing ? "/>" : ">";
        tokens.push_back(tag);
        break;
      }
      case HtmlTokenKind::EndTag:
        tokens.push_back("</" + std::string(token->name) + ">");
        break;
      case HtmlTokenKind::Comment:
        tokens.push_back("#comment" + raw);
        break;
      case HtmlTokenKind::Doctype:
        tokens.push_back("#doctype" + raw);
        break;
      case HtmlTokenKind::Text:
        // A name on a text token marks the raw content of that element. Such content gets its own
        // entry and is not joined to its neighbours.
        if (!token->name.empty()) {
          tokens.push_back("@" + std::string(token->name) + ":" + raw);
        } else if (lastWasPlainText) {
          // Joining keeps the tables independent of where the tokenizer splits text. In "a</>bc"
          // the "</>" gives no token, so the text around it becomes one entry, "abc". The last
          // entry exists here, as the flag is set only after plain text was stored.
          tokens.back() += raw;
        } else {
          tokens.push_back(raw);
        }
        break;
    }
    // Updated after each token, so a tag, a comment or raw content ends the run, and the next text
    // starts a new entry.
    lastWasPlainText = token->kind == HtmlTokenKind::Text && token->name.empty();
  }
  return tokens;
}

// An input and its whole expected token list in the short form of TokensOf; an empty list means
// that the input gives no token.
struct TokenCase {
  std::string_view input;
  Tokens tokens;
};

// Names the input on failure, since a loop over many rows reports them from this same line. A
// failed row does not stop the others.
void ExpectTokens(const TokenCase& c) {
  EXPECT_EQ(TokensOf(c.input), c.tokens) << "input: " << c.input;
}

// Rows of html5lib-tests' tokenizer tests (test1-test4) about tags and attributes, with the
// tokens as this tokenizer gives them.
TEST(HtmlTokenizerTest, ReadsTagsAndAttributesAsTheHtml5libRowsSay) {
  // A "=" where a name should start becomes part of the name. "<z ===>" is thus the name "=", the
  // separator and the value "=", which prints as "===". Lowercasing touches just A to Z: in the
  // row "<x@AZ[`az{" the characters next to the letter ranges stay as they are. "<>" is text,
  // while "</>" vanishes.
  const TokenCase cases[] = {
      {"<h>", {"<h>"}},
      {"</>", {}},
      {"<>", {"<>"}},
      {"<h a='b'>", {"<h a=b>"}},
      {"<h a=b>", {"<h a=b>"}},
      {"<h></h>", {"<h>", "</h>"}},
      {"<p>One<p>Two", {"<p>", "One", "<p>", "Two"}},
      {"<h></h a='b'>", {"<h>", "</h>"}},
      {"<h a='b' c='d'>", {"<h a=b c=d>"}},
      {"<h a='b'c='d'>", {"<h a=b c=d>"}},
      {"<h a='b' a='d'>", {"<h a=b>"}},
      {"<s o=& t>", {"<s o=& t=>"}},
      {"<a a=a&>foo", {"<a a=a&>", "foo"}},
      {"<a a=f<>", {"<a a=f<>"}},
      {"<h a='&'>", {"<h a=&>"}},
      {"<a<b>", {"<a<b>"}},
      {"<h/>", {"<h/>"}},
      {"<br foo='bar'/>", {"<br foo=bar/>"}},
      {"<h/a='b'>", {"<h a=b>"}},
      {"<h a=\"b\">", {"<h a=b>"}},
      {"</", {"</"}},
      {"foo < bar", {"foo < bar"}},
      {"<h >", {"<h>"}},
      {"<h a B=''>", {"<h a= b=>"}},
      {"<h a \">", {"<h a= \"=>"}},
      {"<h a '>", {"<h a= '=>"}},
      {"a</>bc", {"abc"}},
      {"a</><b>c", {"a", "<b>", "c"}},
      {"a</></b>c", {"a", "</b>", "c"}},
      {"<z/0  <>", {"<z 0= <=>"}},
      {"<z x=<>", {"<z x=<>"}},
      {"<z z=z=z>", {"<z z=z=z>"}},
      {"<z =>", {"<z ==>"}},
      {"<z ==>", {"<z ==>"}},
      {"<z ===>", {"<z ===>"}},
      {"<z ====>", {"<z ====>"}},
      {"<z z=\"&\">", {"<z z=&>"}},
      {"<z z=\"&'\">", {"<z z=&'>"}},
      {"<z z='&\"'>", {"<z z=&\">"}},
      {"<z z='&xlink_xmlns;'>bar<z>", {"<z z=&xlink_xmlns;>", "bar", "<z>"}},
      {"<z z='&#x0020; foo'>bar<z>", {"<z z=  foo>", "bar", "<z>"}},
      {"<foo \"='bar'>", {"<foo \"=bar>"}},
      {"<foo '='bar'>", {"<foo '=bar>"}},
      {"<foo a\"b='bar'>", {"<foo a\"b=bar>"}},
      {"<foo a=b'c>", {"<foo a=b'c>"}},
      {"<foo a=b\"c>", {"<foo a=b\"c>"}},
      {"<foo a=\"b\"c>", {"<foo a=b c=>"}},
      {"<foo a='b'c>", {"<foo a=b c=>"}},
      {"<bar a='b'/>", {"<bar a=b/>"}},
      {"<X>", {"<x>"}},
      {"</X>", {"</x>"}},
      {"<x X>", {"<x x=>"}},
      {"<x@AZ[`az{ @AZ[`az{>", {"<x@az[`az{ @az[`az{=>"}},
      {"<x x=1 x=2 X=3>", {"<x x=1>"}},
      {"</x X>", {"</x>"}},
      {"<a a=aa`>", {"<a a=aa`>"}},
      // A tag that the end of the document cuts off is no token.
      {"<z\r", {}},
      {"<z/", {}},
      {"<a", {}},
      {"<a ", {}},
      {"x<a href='y", {"x"}},
      {"<a href=y", {}},
  };
  for (const TokenCase& c : cases) ExpectTokens(c);
}

// The kind and the exact end of each construct are checked together: the raw bytes are part of the
// expected entry, and the "x" after it must come out as text.
TEST(HtmlTokenizerTest, ReadsCommentsDoctypesAndBogusCommentsToTheirEnds) {
  // "--!>" closes a comment but "-- >" does not. A comment cut off by the end of the input is
  // still a token, unlike a cut-off tag. "<!DOC>" is too short for a doctype and counts as a
  // comment. CDATA outside svg ends at its first ">", which leaves "]]>x" as text.
  const TokenCase cases[] = {
      {"<!--comment-->x", {"#comment<!--comment-->", "x"}},
      {"<!----->x", {"#comment<!----->", "x"}},
      {"<!-- --comment -->x", {"#comment<!-- --comment -->", "x"}},
      {"<!--comment", {"#comment<!--comment"}},
      {"<!-", {"#comment<!-"}},
      {"<!-->x", {"#comment<!-->", "x"}},
      {"<!--->x", {"#comment<!--->", "x"}},
      {"<!---->x", {"#comment<!---->", "x"}},
      {"<!-- <!--test-->x", {"#comment<!-- <!--test-->", "x"}},
      {"<!--a--!>x", {"#comment<!--a--!>", "x"}},
      {"<!--a-- >b-->x", {"#comment<!--a-- >b-->", "x"}},
      {"<!DOCTYPE html>x", {"#doctype<!DOCTYPE html>", "x"}},
      {"<!doctype html PUBLIC \">x", {"#doctype<!doctype html PUBLIC \">", "x"}},
      {"<!DOC>x", {"#comment<!DOC>", "x"}},
      {"</1>x", {"#comment</1>", "x"}},
      {"<?namespace>x", {"#comment<?namespace>", "x"}},
      {"<?foo-->x", {"#comment<?foo-->", "x"}},
      {"<![CDATA[a<b>]]>x", {"#comment<![CDATA[a<b>", "]]>x"}},
  };
  for (const TokenCase& c : cases) ExpectTokens(c);
}

// Character references in attribute values, from html5lib's entities.test, test1, test2 and
// test4 rows (read there in text or in attributes; the numeric rules are the same in both).
TEST(HtmlTokenizerTest, DecodesCharacterReferencesAsInsideAnAttribute) {
  // A legacy name without a semicolon stays as written before a letter, a digit or "=", so "&notx"
  // is kept while "&COPY" at the end of the value is decoded. Numbers that are zero, surrogates or
  // above 10FFFF give U+FFFD, the bytes EF BF BD. Two rows guard against overflow:
  // 18446744073709551681 is 2^64 + 65 and hex 100000041 is 2^32 + 65, and both would turn into "A"
  // if the value wrapped. Forty hex digits that are mostly zeros must still give "A".
  const struct {
    std::string_view raw;
    // The expected bytes, in UTF-8 for decoded references.
    std::string_view decoded;
  } cases[] = {
      {"&#x3f;", "?"},
      {"&notx", "&notx"},
      {"&not1", "&not1"},
      {"&noti", "&noti"},
      {"&noti;", "&noti;"},
      {"&COPY", "\xC2\xA9"},
      {"&not;", "\xC2\xAC"},
      {"&notin;", "\xE2\x88\x89"},
      {"&lang=", "&lang="},
      {"&;", "&;"},
      {"&#", "&#"},
      {"&#x", "&#x"},
      {"&#x ", "&#x "},
      {"&#xZ", "&#xZ"},
      {"&#A", "&#A"},
      {"&#0036;", "$"},
      {"&#013;", "\r"},
      {"&#0128;", "\xE2\x82\xAC"},
      {"&#x80;", "\xE2\x82\xAC"},
      {"&#0129;", "\xC2\x81"},
      {"&#x8D;", "\xC2\x8D"},
      {"&#x9E;", "\xC5\xBE"},
      {"&#x9F;", "\xC5\xB8"},
      {"&#97a", "aa"},
      {"&#97F", "aF"},
      {"&#0000;", "\xEF\xBF\xBD"},
      {"&#x0", "\xEF\xBF\xBD"},
      {"&#2225222;", "\xEF\xBF\xBD"},
      {"&#x1010FFFF;", "\xEF\xBF\xBD"},
      {"&#xD869;&#xDED6;", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"&#xaBcD;", "\xEA\xAF\x8D"},
      {"&#x10000;", "\xF0\x90\x80\x80"},
      {"&#X10FFFF;", "\xF4\x8F\xBF\xBF"},
      {"&#x110000;", "\xEF\xBF\xBD"},
      {"&#x100000041;", "\xEF\xBF\xBD"},
      {"&#18446744073709551681;", "\xEF\xBF\xBD"},
      {"&#x0000000000000000000000000000000000000041;", "A"},
      // In a query: "&amp;" decoded, a legacy name before '=' left alone.
      {"p?a=1&amp;b=2&copy=3&copy;", "p?a=1&b=2&copy=3\xC2\xA9"},
      // NUL, CR LF and CR as the input stream makes them; bytes of any encoding kept.
      {"a\0b\r\nc\rd\xE9"sv,
       "a\xEF\xBF\xBD"
       "b\nc\nd\xE9"},
  };
  for (const auto& c : cases) {
    // The value is put in single quotes, so a row must not contain one. The conversion from
    // string_view keeps the NUL in the last row, because the view carries its length.
    const std::string html = "<a title='" + std::string(c.raw) + "'>";
    HtmlTokenizer tokenizer(html);
    const HtmlToken* token = tokenizer.Next();
    // The lines below dereference the token and index its attributes, so a bad row ends the whole
    // test here.
    ASSERT_TRUE(token) << c.raw;
    ASSERT_EQ(token->attributes.size(), 1u) << c.raw;
    EXPECT_EQ(token->attributes[0].value, c.decoded) << c.raw;
  }
}

// The spans must lead back to the source bytes exactly, whatever the quoting, spacing or letter
// case of the attribute.
TEST(HtmlTokenizerTest, GivesTheRawSpanAndQuoteOfEveryValue) {
  const std::string html = "<IMG Src = \"a&amp;b.png\" ALT='x' data-x=y/z hidden id=>";
  HtmlTokenizer tokenizer(html);
  const HtmlToken* tag = tokenizer.Next();
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->name, "img");
  EXPECT_EQ(tag->offset, 0u);
  // The token's span runs from "<" to ">" inclusive, and here that is the whole input.
  EXPECT_EQ(tag->length, html.size());
  // For src the raw value has eleven bytes, "a&amp;b.png", and the decoded one seven, "a&b.png".
  const struct {
    const char* name;
    const char* raw;
    const char* value;
    char quote;
    // Separates "hidden", which has no "=", from "id=", which has one but nothing after it. Value
    // and quote are the same for both.
    bool hasValue;
  } expected[] = {
      {"src", "a&amp;b.png", "a&b.png", '"', true},
      {"alt", "x", "x", '\'', true},
      {"data-x", "y/z", "y/z", 0, true},
      {"hidden", "", "", 0, false},
      {"id", "", "", 0, true},
  };
  ASSERT_EQ(tag->attributes.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const HtmlAttribute& attribute = tag->attributes[i];
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(attribute.name, expected[i].name);
    // substr throws if the offset lies beyond the end of the string, so an attribute without a
    // value also needs an offset within the input, with length zero.
    EXPECT_EQ(html.substr(attribute.valueOffset, attribute.valueLength), expected[i].raw);
    EXPECT_EQ(attribute.value, expected[i].value);
    EXPECT_EQ(attribute.quote, expected[i].quote);
    EXPECT_EQ(attribute.hasValue, expected[i].hasValue);
    // The name span points at the spelling in the source, such as "Src", while attribute.name is
    // lowercase, so the copy is lowered before the comparison.
    std::string name = html.substr(attribute.nameOffset, attribute.nameLength);
    // The cast to unsigned char is required, as tolower is undefined for negative values other
    // than EOF.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(name, expected[i].name);
  }
  // The tag filled the input, so the next call reports the end with null.
  EXPECT_EQ(tokenizer.Next(), nullptr);
}

// html5lib's contentModelFlags and escapeFlag rows, here after the start tag that switches the
// tokenizer, and the script data states.
TEST(HtmlTokenizerTest, ReadsTheContentOfRawTextElementsToTheirEndTags) {
  // An end tag counts once its name is followed by a space, "/" or ">". So "</xmp" at the end of
  // the input stays text, but "</xmp " is a tag that is cut off and disappears. In a script,
  // "<!--" and then "<script>" make the next "</script>" part of the text, until "-->" or that
  // inner end tag; "<scripts>" does not have this effect. The slash of "<style/>" does not prevent
  // raw text, noscript holds ordinary markup, and plaintext has no end.
  const TokenCase cases[] = {
      {"<xmp>foo</xmp>", {"<xmp>", "@xmp:foo", "</xmp>"}},
      {"<xmp>foo</xMp>", {"<xmp>", "@xmp:foo", "</xmp>"}},
      {"<xmp>foo</xmp ", {"<xmp>", "@xmp:foo"}},
      {"<xmp>foo</xmp", {"<xmp>", "@xmp:foo</xmp"}},
      {"<xmp>foo</xmp/", {"<xmp>", "@xmp:foo"}},
      {"<xmp>foo</xmp<", {"<xmp>", "@xmp:foo</xmp<"}},
      {"<xmp></foo>bar</xmp>", {"<xmp>", "@xmp:</foo>bar", "</xmp>"}},
      {"<xmp></xmp</xmp</xmp>", {"<xmp>", "@xmp:</xmp</xmp", "</xmp>"}},
      {"<xmp></foo>bar</xmpaar>", {"<xmp>", "@xmp:</foo>bar</xmpaar>"}},
      {"<xmp>foo</xmp></baz>", {"<xmp>", "@xmp:foo", "</xmp>", "</baz>"}},
      {"<style>foo<!--</style>--></style>",
       {"<style>", "@style:foo<!--", "</style>", "-->", "</style>"}},
      {"<textarea>&lt;<b></textarea>", {"<textarea>", "@textarea:&lt;<b>", "</textarea>"}},
      {"<title>a<a href=x></title>", {"<title>", "@title:a<a href=x>", "</title>"}},
      {"<iframe><a href=x></iframe>", {"<iframe>", "@iframe:<a href=x>", "</iframe>"}},
      {"<noscript><a href=x></noscript>", {"<noscript>", "<a href=x>", "</noscript>"}},
      {"<plaintext><head>&body;</plaintext>",
       {"<plaintext>", "@plaintext:<head>&body;</plaintext>"}},
      {"<style/>a</style>", {"<style/>", "@style:a", "</style>"}},
      {"<SCRIPT>x</SCRIPT >y", {"<script>", "@script:x", "</script>", "y"}},
      {"<script>if (a<b) x='</scr'+'ipt>'</script>",
       {"<script>", "@script:if (a<b) x='</scr'+'ipt>'", "</script>"}},
      {"<script><!--</script>x", {"<script>", "@script:<!--", "</script>", "x"}},
      {"<script><!-- --></script>", {"<script>", "@script:<!-- -->", "</script>"}},
      {"<script><!--<script></script>--></script>y",
       {"<script>", "@script:<!--<script></script>-->", "</script>", "y"}},
      {"<script><!--<script></script></script>y",
       {"<script>", "@script:<!--<script></script>", "</script>", "y"}},
      {"<script><!--<script>--></script>x",
       {"<script>", "@script:<!--<script>-->", "</script>", "x"}},
      {"<script><!--<scripts></script>x", {"<script>", "@script:<!--<scripts>", "</script>", "x"}},
      {"<script><!--<script><a href=x>", {"<script>", "@script:<!--<script><a href=x>"}},
      {"<script>a", {"<script>", "@script:a"}},
  };
  for (const TokenCase& c : cases) ExpectTokens(c);
}

// The same bytes give different tokens depending on the elements open around them, so the
// tokenizer has to follow foreign content from tag to tag. An empty CDATA section and one that
// opens at the end of the input add no entry.
TEST(HtmlTokenizerTest, FollowsForeignContentForCdataAndRawText) {
  const TokenCase cases[] = {
      // CDATA is text inside <svg> and a bogus comment outside it.
      {"<svg><![CDATA[<a href=x>]]></svg><a href=y>",
       {"<svg>", "<a href=x>", "</svg>", "<a href=y>"}},
      {"<svg><![CDATA[]]>x<![CDATA[", {"<svg>", "x"}},
      // <title> inside <svg> holds markup; <style> is read as raw text in both.
      {"<svg><title><a href=x></title></svg>",
       {"<svg>", "<title>", "<a href=x>", "</title>", "</svg>"}},
      {"<svg><style>a</b></style></svg>",
       {"<svg>", "<style>", "@style:a</b>", "</style>", "</svg>"}},
      // A <p> leaves foreign content, an integration point holds HTML.
      {"<svg><p><title><a></title>", {"<svg>", "<p>", "<title>", "@title:<a>", "</title>"}},
      {"<svg><foreignObject><title><a></title>",
       {"<svg>", "<foreignobject>", "<title>", "@title:<a>", "</title>"}},
      // A self-closing <svg/> opens nothing; one inside foreign content closes its script.
      {"<svg/><title><a></title>", {"<svg/>", "<title>", "@title:<a>", "</title>"}},
      {"<svg><script/><a href=x></svg>", {"<svg>", "<script/>", "<a href=x>", "</svg>"}},
  };
  for (const TokenCase& c : cases) ExpectTokens(c);
}

// Uses many names and repeats, to check that duplicates are found among far more attributes than a
// usual tag has and that the survivors keep their order.
TEST(HtmlTokenizerTest, KeepsTheFirstOfManyAttributesWithOneName) {
  std::string html = "<p";
  // The names run through a0 to a39 and start again: a0 gets the values 0, 40 and 80, and the
  // first, 0, must win.
  for (int i = 0; i < 100; ++i) html += " a" + std::to_string(i % 40) + "=" + std::to_string(i);
  html += ">";
  HtmlTokenizer tokenizer(html);
  const HtmlToken* tag = tokenizer.Next();
  ASSERT_TRUE(tag);
  // Guards the indexing in the loop below.
  ASSERT_EQ(tag->attributes.size(), 40u);
  // 100 attributes were written and 40 names are distinct, so 60 are counted as dropped.
  EXPECT_EQ(tag->droppedDuplicates, 60u);
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(tag->attributes[static_cast<std::size_t>(i)].name, "a" + std::to_string(i));
    // Name a followed by i first occurs at step i, so its kept value equals its index; a later
    // duplicate would show as i + 40 or i + 80.
    EXPECT_EQ(tag->attributes[static_cast<std::size_t>(i)].value, std::to_string(i));
  }
}

}  // namespace
