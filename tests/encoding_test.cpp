// The encodings of the web: labels, sniffing, decoding with the way back to the bytes, and queries
// written in a document's encoding. Rows marked WPT are from the web-platform-tests
// (encoding/resources/encodings.js, url/resources/percent-encoding.json).

#include "browse/encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "browse/text_codec.h"
#include "browse/web_url.h"

namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

TEST(EncodingTest, LabelsNameTheEncodingsOfTheStandard) {
  // clang-format off
  const struct {
    std::string_view label;
    const char* name;  // nullptr: no encoding
  } cases[] = {
      // WPT: a label of each encoding, in the cases and spacing the standard allows.
      {"utf8", "UTF-8"}, {" UNICODE-1-1-UTF-8\t", "UTF-8"}, {"866", "IBM866"},
      {"l2", "ISO-8859-2"}, {"iso_8859-3:1988", "ISO-8859-3"}, {"csisolatin4", "ISO-8859-4"},
      {"cyrillic", "ISO-8859-5"}, {"asmo-708", "ISO-8859-6"}, {"sun_eu_greek", "ISO-8859-7"},
      {"visual", "ISO-8859-8"}, {"logical", "ISO-8859-8-I"}, {"l6", "ISO-8859-10"},
      {"iso885913", "ISO-8859-13"}, {"iso8859-14", "ISO-8859-14"}, {"l9", "ISO-8859-15"},
      {"iso-8859-16", "ISO-8859-16"}, {"koi", "KOI8-R"}, {"koi8-ru", "KOI8-U"},
      {"x-mac-roman", "macintosh"}, {"tis-620", "windows-874"}, {"x-cp1250", "windows-1250"},
      {"cp1251", "windows-1251"}, {"ISO-8859-1", "windows-1252"}, {"us-ascii", "windows-1252"},
      {"ansi_x3.4-1968", "windows-1252"}, {"greek8", "ISO-8859-7"}, {"latin5", "windows-1254"},
      {"cp1255", "windows-1255"}, {"x-cp1256", "windows-1256"}, {"windows-1257", "windows-1257"},
      {"cp1258", "windows-1258"}, {"x-mac-ukrainian", "x-mac-cyrillic"}, {"gb2312", "GBK"},
      {"x-gbk", "GBK"}, {"gb18030", "gb18030"}, {"big5-hkscs", "Big5"}, {"x-euc-jp", "EUC-JP"},
      {"csiso2022jp", "ISO-2022-JP"}, {"ms932", "Shift_JIS"}, {"Windows-31J", "Shift_JIS"},
      {"x-sjis", "Shift_JIS"}, {"ks_c_5601-1987", "EUC-KR"}, {"windows-949", "EUC-KR"},
      {"iso-2022-kr", "replacement"}, {"hz-gb-2312", "replacement"}, {"utf-16", "UTF-16LE"},
      {"unicodefffe", "UTF-16BE"}, {"x-user-defined", "x-user-defined"},
      // Not labels: other spellings, and what only looks like one.
      {"utf-7", nullptr}, {"latin-1", nullptr}, {"shift jis", nullptr}, {"", nullptr},
      {"utf-8\v", nullptr}, {"\xC4\xB1so-8859-1", nullptr},
  };
  // clang-format on
  for (const auto& c : cases) {
    const std::optional<Encoding> encoding = EncodingOfLabel(c.label);
    if (!c.name) {
      EXPECT_FALSE(encoding) << c.label;
      continue;
    }
    ASSERT_TRUE(encoding) << c.label;
    EXPECT_EQ(EncodingName(*encoding), c.name) << c.label;
  }
}

TEST(EncodingTest, APageIsReadInTheEncodingItsMarkHeaderOrMetaNames) {
  // clang-format off
  const struct {
    std::string_view bytes;
    const char* contentType;
    const char* name;
  } cases[] = {
      // The byte order mark wins over everything.
      {"\xEF\xBB\xBF<meta charset=shift_jis>"sv, "text/html; charset=windows-1252", "UTF-8"},
      {"\xFF\xFE<\0"sv, "text/html; charset=utf-8", "UTF-16LE"},
      {"\xFE\xFF\0<"sv, "", "UTF-16BE"},
      // Then the charset of the Content-Type, quoted or not, in any case; an unknown one counts
      // for nothing.
      {"<meta charset=utf-8>", "text/html; charset=Shift_JIS", "Shift_JIS"},
      {"<meta charset=utf-8>", "text/html;charset=\"EUC-JP\"", "EUC-JP"},
      {"<meta charset=euc-kr>", "text/html; charset=bogus", "EUC-KR"},
      {"x", "text/html; charset=utf-16", "UTF-16LE"},
      // Then the prescan of <meta>.
      {"<meta charset=\"windows-1251\">", "text/html", "windows-1251"},
      {"<META CHARSET='Shift_JIS'>", "", "Shift_JIS"},
      {"<meta http-equiv=Content-Type content='text/html; charset=gbk'>", "", "GBK"},
      {"<meta content=\"text/html;charset = 'koi8-r'\" http-equiv=\"content-type\">", "", "KOI8-R"},
      // content= needs http-equiv=content-type beside it; charset= does not.
      {"<meta content='text/html; charset=gbk'><meta charset=big5>", "", "Big5"},
      // The first attribute of a name counts, and the first that names an encoding.
      {"<meta charset=euc-jp charset=gbk>", "", "EUC-JP"},
      {"<meta charset=bogus><meta charset=gbk>", "", "GBK"},
      // UTF-16 in a <meta> is read as UTF-8, x-user-defined as windows-1252.
      {"<meta charset=utf-16le>", "", "UTF-8"},
      {"<meta charset=x-user-defined>", "", "windows-1252"},
      // Comments, other tags and their attributes are passed over.
      {"<!-- <meta charset=gbk> --><meta charset=koi8-u>", "", "KOI8-U"},
      {"<title a='<meta charset=gbk>'><meta charset=euc-kr>", "", "EUC-KR"},
      {"<!DOCTYPE html><?x <meta charset=gbk>?><html><meta/charset=shift_jis>", "", "Shift_JIS"},
      {"<metax charset=gbk>", "", "windows-1252"},
      // Nothing said: windows-1252.
      {"<p>caf\xE9</p>", "text/html", "windows-1252"},
  };
  // clang-format on
  for (const auto& c : cases)
    EXPECT_EQ(EncodingName(SniffHtmlEncoding(c.bytes, c.contentType)), c.name)
        << c.bytes << " | " << c.contentType;

  // The prescan reads the first 1,024 bytes only.
  const std::string late = std::string(1020, ' ') + "<meta charset=gbk>";
  EXPECT_EQ(SniffHtmlEncoding(late, ""), Encoding::Windows1252);
  const std::string early = std::string(1000, ' ') + "<meta charset=gbk>";
  EXPECT_EQ(SniffHtmlEncoding(early, ""), Encoding::Gbk);
}

TEST(EncodingTest, XhtmlAndStylesheetsHaveRulesOfTheirOwn) {
  EXPECT_EQ(SniffXmlEncoding("<?xml version='1.0' encoding='Shift_JIS'?><html/>", ""),
            Encoding::ShiftJis);
  EXPECT_EQ(SniffXmlEncoding("<html><meta charset=gbk/></html>", ""), Encoding::Utf8);
  EXPECT_EQ(SniffXmlEncoding("<?xml version=\"1.0\"?>", "application/xhtml+xml; charset=big5"),
            Encoding::Big5);

  const std::optional<Encoding> page = Encoding::ShiftJis;
  EXPECT_EQ(SniffStylesheetEncoding("@charset \"euc-jp\";a{}", "text/css", page), Encoding::EucJp);
  EXPECT_EQ(SniffStylesheetEncoding("@charset \"utf-16be\";", "", page), Encoding::Utf8);
  // Only the exact form counts: anything else leaves it to the page that refers to it.
  EXPECT_EQ(SniffStylesheetEncoding("@charset 'euc-jp';", "", page), Encoding::ShiftJis);
  EXPECT_EQ(SniffStylesheetEncoding("@CHARSET \"euc-jp\";", "", page), Encoding::ShiftJis);
  EXPECT_EQ(SniffStylesheetEncoding("a{}", "text/css; charset=koi8-r", page), Encoding::Koi8R);
  EXPECT_EQ(SniffStylesheetEncoding("\xEF\xBB\xBF@charset \"gbk\";", "", page), Encoding::Utf8);
  EXPECT_EQ(SniffStylesheetEncoding("a{}", "", std::nullopt), Encoding::Utf8);
}

// The text decoded and each character's bytes found again from its offset.
std::string DecodedOf(std::string_view bytes, Encoding encoding) {
  return std::string(DecodedText(bytes, encoding).text());
}

TEST(EncodingTest, DecodesAsBrowsersDecode) {
  // clang-format off
  const struct {
    std::string_view bytes;
    Encoding encoding;
    std::string_view text;
  } cases[] = {
      {"caf\xE9 \x80 \x81 \x9D", Encoding::Windows1252, "caf\xC3\xA9 \xE2\x82\xAC \xC2\x81 \xC2\x9D"},
      {"\x81\x83\x88", Encoding::Windows1250, "\xC2\x81\xC2\x83\xC2\x88"},
      {"\xA5", Encoding::Iso8859_3, "\xEF\xBF\xBD"},
      {"\x93\xFA\x96\x7B\x8C\xEA\\~", Encoding::ShiftJis, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\\~"},
      {"\x80\x95\x5C", Encoding::ShiftJis, "\xC2\x80\xE8\xA1\xA8"},  // 0x5C is a trail byte there
      {"\x80", Encoding::Gb18030, "\xE2\x82\xAC"},
      {"\x80", Encoding::Gbk, "\xE2\x82\xAC"},
      {"\xC6\xFC\xCB\xDC", Encoding::EucJp, "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"a\x1B$BF|\x1B(Bb", Encoding::Iso2022Jp, "a\xE6\x97\xA5" "b"},
      {"\xB0\xA1", Encoding::EucKr, "\xEA\xB0\x80"},
      {"\xA4\xA4", Encoding::Big5, "\xE4\xB8\xAD"},
      {"\xFF\xFE" "a\0\xE9\0"sv, Encoding::Windows1252, "a\xC3\xA9"},
      {"\0a\xD8\x3D\xDE\x00\xDC\x00"sv, Encoding::Utf16Be, "a\xF0\x9F\x98\x80\xEF\xBF\xBD"},
      {"a\0b"sv, Encoding::Utf16Le, "a\xEF\xBF\xBD"},
      {"a\xE2\x82" "b\xC0\xAF\xED\xA0\x80", Encoding::Utf8,
       "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xEF\xBB\xBF\xE2\x82\xAC", Encoding::ShiftJis, "\xE2\x82\xAC"},
      {"a\x80\xFF", Encoding::XUserDefined, "a\xEF\x9E\x80\xEF\x9F\xBF"},
      {"anything", Encoding::Replacement, "\xEF\xBF\xBD"},
  };
  // clang-format on
  for (const auto& c : cases)
    EXPECT_EQ(DecodedOf(c.bytes, c.encoding), c.text) << EncodingName(c.encoding) << " " << c.bytes;
}

TEST(EncodingTest, EachOffsetOfTheTextLeadsBackToItsBytes) {
  {
    // UTF-8 is its own text: no copy, every offset its own.
    const std::string bytes = "<a href=\"caf\xC3\xA9.html\">";
    const DecodedText decoded(bytes, Encoding::Utf8);
    EXPECT_EQ(decoded.text().data(), bytes.data());
    EXPECT_EQ(decoded.ByteOffset(12), 12u);
  }
  {
    const std::string bytes = "<a href=\"caf\xE9\xE9.html\">x";  // windows-1252
    const DecodedText decoded(bytes, Encoding::Windows1252);
    const std::string_view text = decoded.text();
    EXPECT_EQ(decoded.ByteOffset(text.find(".html")), bytes.find(".html"));
    EXPECT_EQ(decoded.ByteOffset(text.find("\xC3\xA9")), bytes.find('\xE9'));
    EXPECT_EQ(decoded.ByteOffset(text.size()), bytes.size());
  }
  {
    const std::string bytes = "\xFF\xFE<\0a\0 \0\xE9\0\x3D\xD8\x00\xDE>\0"s;
    const DecodedText decoded(bytes, Encoding::Utf8);
    EXPECT_EQ(decoded.encoding(), Encoding::Utf16Le);
    EXPECT_EQ(decoded.text(), "<a \xC3\xA9\xF0\x9F\x98\x80>");
    EXPECT_EQ(decoded.ByteOffset(0), 2u);
    EXPECT_EQ(decoded.ByteOffset(3), 8u);   // the é
    EXPECT_EQ(decoded.ByteOffset(5), 10u);  // the surrogate pair
    EXPECT_EQ(decoded.ByteOffset(9), 14u);  // the '>'
  }
  {
    // An escape sequence goes with the character after it.
    const std::string bytes = "<\x1B$BF|\x1B(B>";
    const DecodedText decoded(bytes, Encoding::Iso2022Jp);
    EXPECT_EQ(decoded.ByteOffset(1), 1u);
    EXPECT_EQ(decoded.ByteOffset(4), 6u);
    EXPECT_EQ(decoded.ByteOffset(5), bytes.size());
  }
  EXPECT_EQ(EncodedAscii("a.html", Encoding::Utf16Be), "\0a\0.\0h\0t\0m\0l"s);
  EXPECT_EQ(EncodedAscii("a", Encoding::Utf16Le), "a\0"s);
  EXPECT_EQ(EncodedAscii("a.html", Encoding::ShiftJis), "a.html");
}

TEST(EncodingTest, AQueryIsWrittenInTheDocumentsEncoding) {
  const WebUrl base = *ParseHttpUrl("http://example.test/");
  // clang-format off
  const struct {
    std::string_view input;  // UTF-8
    const char* encoding;
    const char* query;
  } cases[] = {
      // WPT: percent-encoding.json.
      {"\xE2\x80\xA0", "big5", "%26%238224%3B"},
      {"\xE2\x80\xA0", "euc-kr", "%A2%D3"},
      {"\xE2\x80\xA0", "utf-8", "%E2%80%A0"},
      {"\xE2\x80\xA0", "windows-1252", "%86"},
      {"\x0E" "A", "big5", "%0EA"},
      {"\x0E" "A", "iso-2022-jp", "%26%2365533%3BA"},
      {"\x0E" "A", "utf-8", "%0EA"},
      {"\xE2\x80\xBE\\", "iso-2022-jp", "%1B(J~%1B(B\\"},
      {"\xE2\x80\xBE\\", "utf-8", "%E2%80%BE\\"},
      {"\xEE\x97\xA5", "gb18030", "%26%2358853%3B"},
      {"\xEE\x97\xA5", "utf-8", "%EE%97%A5"},
      {"\xE2\x88\x92", "shift_jis", "%81|"},
      {"\xE2\x88\x92", "utf-8", "%E2%88%92"},
      {"\xC2\xA2", "iso-8859-2", "%26%23162%3B"},
      {"\xC2\xA2", "utf-8", "%C2%A2"},
      {"\xC3\xA1|", "utf-8", "%C3%A1|"},
      // And more of the encoders' own rules.
      {"caf\xC3\xA9 &x='y'", "windows-1252", "caf%E9%20&x=%27y%27"},
      {"\xC2\x81", "windows-1252", "%81"},
      {"\xC2\xA5\xE2\x80\xBE", "shift_jis", "\\~"},
      {"\xE6\x97\xA5\xE6\x9C\xAC", "shift_jis", "%93%FA%96{"},
      {"\xE2\x82\xAC", "gbk", "%80"},
      {"\xE2\x82\xAC", "gb18030", "%A2%E3"},
      {"\xF0\x9F\x98\x80", "windows-1252", "%26%23128512%3B"},
      {"\xE4\xB8\xAD", "utf-16le", "%E4%B8%AD"},  // a UTF-16 document's URLs are UTF-8
  };
  // clang-format on
  for (const auto& c : cases) {
    const QueryTextEncoder encoder(UrlEncodingOf(*EncodingOfLabel(c.encoding)));
    const std::string input = "/p?" + std::string(c.input) + "#\xC3\xA9";
    const std::optional<WebUrl> url = ParseHttpUrl(input, &base, &encoder);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->query.value_or("?"), c.query) << c.encoding << " " << c.input;
    EXPECT_EQ(url->fragment.value_or("?"), "%C3%A9");  // the fragment is UTF-8 always
  }
  // The path is UTF-8 in any encoding.
  const QueryTextEncoder shiftJis(Encoding::ShiftJis);
  EXPECT_EQ(ParseHttpUrl("/\xE6\x97\xA5.html?\xE6\x97\xA5", &base, &shiftJis)->Href(),
            "http://example.test/%E6%97%A5.html?%93%FA");
}

}  // namespace
