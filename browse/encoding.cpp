/*
 * Works out which encoding a page, XML document or stylesheet is written in, from its first bytes
 * and its Content-Type header. Each of the three sniffing functions tries its sources in a fixed
 * order and returns at the first that gives a known encoding: a byte order mark, then the header,
 * then a declaration inside the text, then a default. Labels from the header or the text go
 * through one sorted table, so an unknown label counts as no answer and the next source is tried.
 * The prescan for HTML walks the bytes with a single cursor that its helper methods share and move
 * forward. Nothing here converts text.
 */
#include "browse/encoding.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/text_util.h"

namespace {

// One row of the label table. The label has to be in lower case and free of outer white space,
// because EncodingOfLabel trims and lowers its key and then compares bytes; a row written
// otherwise could not be found.
struct Label {
  std::string_view label;
  Encoding encoding;
};

// Every label of the Encoding standard, sorted for binary search.
constexpr Label kLabels[] = {
    {"866", Encoding::Ibm866},
    {"ansi_x3.4-1968", Encoding::Windows1252},
    {"arabic", Encoding::Iso8859_6},
    {"ascii", Encoding::Windows1252},
    {"asmo-708", Encoding::Iso8859_6},
    {"big5", Encoding::Big5},
    {"big5-hkscs", Encoding::Big5},
    {"chinese", Encoding::Gbk},
    {"cn-big5", Encoding::Big5},
    {"cp1250", Encoding::Windows1250},
    {"cp1251", Encoding::Windows1251},
    {"cp1252", Encoding::Windows1252},
    {"cp1253", Encoding::Windows1253},
    {"cp1254", Encoding::Windows1254},
    {"cp1255", Encoding::Windows1255},
    {"cp1256", Encoding::Windows1256},
    {"cp1257", Encoding::Windows1257},
    {"cp1258", Encoding::Windows1258},
    {"cp819", Encoding::Windows1252},
    {"cp866", Encoding::Ibm866},
    {"csbig5", Encoding::Big5},
    {"cseuckr", Encoding::EucKr},
    {"cseucpkdfmtjapanese", Encoding::EucJp},
    {"csgb2312", Encoding::Gbk},
    {"csibm866", Encoding::Ibm866},
    {"csiso2022jp", Encoding::Iso2022Jp},
    {"csiso2022kr", Encoding::Replacement},
    {"csiso58gb231280", Encoding::Gbk},
    {"csiso88596e", Encoding::Iso8859_6},
    {"csiso88596i", Encoding::Iso8859_6},
    {"csiso88598e", Encoding::Iso8859_8},
    {"csiso88598i", Encoding::Iso8859_8I},
    {"csisolatin1", Encoding::Windows1252},
    {"csisolatin2", Encoding::Iso8859_2},
    {"csisolatin3", Encoding::Iso8859_3},
    {"csisolatin4", Encoding::Iso8859_4},
    {"csisolatin5", Encoding::Windows1254},
    {"csisolatin6", Encoding::Iso8859_10},
    {"csisolatin9", Encoding::Iso8859_15},
    {"csisolatinarabic", Encoding::Iso8859_6},
    {"csisolatincyrillic", Encoding::Iso8859_5},
    {"csisolatingreek", Encoding::Iso8859_7},
    {"csisolatinhebrew", Encoding::Iso8859_8},
    {"cskoi8r", Encoding::Koi8R},
    {"csksc56011987", Encoding::EucKr},
    {"csmacintosh", Encoding::Macintosh},
    {"csshiftjis", Encoding::ShiftJis},
    {"csunicode", Encoding::Utf16Le},
    {"cyrillic", Encoding::Iso8859_5},
    {"dos-874", Encoding::Windows874},
    {"ecma-114", Encoding::Iso8859_6},
    {"ecma-118", Encoding::Iso8859_7},
    {"elot_928", Encoding::Iso8859_7},
    {"euc-jp", Encoding::EucJp},
    {"euc-kr", Encoding::EucKr},
    {"gb18030", Encoding::Gb18030},
    {"gb2312", Encoding::Gbk},
    {"gb_2312", Encoding::Gbk},
    {"gb_2312-80", Encoding::Gbk},
    {"gbk", Encoding::Gbk},
    {"greek", Encoding::Iso8859_7},
    {"greek8", Encoding::Iso8859_7},
    {"hebrew", Encoding::Iso8859_8},
    {"hz-gb-2312", Encoding::Replacement},
    {"ibm819", Encoding::Windows1252},
    {"ibm866", Encoding::Ibm866},
    {"iso-10646-ucs-2", Encoding::Utf16Le},
    {"iso-2022-cn", Encoding::Replacement},
    {"iso-2022-cn-ext", Encoding::Replacement},
    {"iso-2022-jp", Encoding::Iso2022Jp},
    {"iso-2022-kr", Encoding::Replacement},
    {"iso-8859-1", Encoding::Windows1252},
    {"iso-8859-10", Encoding::Iso8859_10},
    {"iso-8859-11", Encoding::Windows874},
    {"iso-8859-13", Encoding::Iso8859_13},
    {"iso-8859-14", Encoding::Iso8859_14},
    {"iso-8859-15", Encoding::Iso8859_15},
    {"iso-8859-16", Encoding::Iso8859_16},
    {"iso-8859-2", Encoding::Iso8859_2},
    {"iso-8859-3", Encoding::Iso8859_3},
    {"iso-8859-4", Encoding::Iso8859_4},
    {"iso-8859-5", Encoding::Iso8859_5},
    {"iso-8859-6", Encoding::Iso8859_6},
    {"iso-8859-6-e", Encoding::Iso8859_6},
    {"iso-8859-6-i", Encoding::Iso8859_6},
    {"iso-8859-7", Encoding::Iso8859_7},
    {"iso-8859-8", Encoding::Iso8859_8},
    {"iso-8859-8-e", Encoding::Iso8859_8},
    {"iso-8859-8-i", Encoding::Iso8859_8I},
    {"iso-8859-9", Encoding::Windows1254},
    {"iso-ir-100", Encoding::Windows1252},
    {"iso-ir-101", Encoding::Iso8859_2},
    {"iso-ir-109", Encoding::Iso8859_3},
    {"iso-ir-110", Encoding::Iso8859_4},
    {"iso-ir-126", Encoding::Iso8859_7},
    {"iso-ir-127", Encoding::Iso8859_6},
    {"iso-ir-138", Encoding::Iso8859_8},
    {"iso-ir-144", Encoding::Iso8859_5},
    {"iso-ir-148", Encoding::Windows1254},
    {"iso-ir-149", Encoding::EucKr},
    {"iso-ir-157", Encoding::Iso8859_10},
    {"iso-ir-58", Encoding::Gbk},
    {"iso8859-1", Encoding::Windows1252},
    {"iso8859-10", Encoding::Iso8859_10},
    {"iso8859-11", Encoding::Windows874},
    {"iso8859-13", Encoding::Iso8859_13},
    {"iso8859-14", Encoding::Iso8859_14},
    {"iso8859-15", Encoding::Iso8859_15},
    {"iso8859-2", Encoding::Iso8859_2},
    {"iso8859-3", Encoding::Iso8859_3},
    {"iso8859-4", Encoding::Iso8859_4},
    {"iso8859-5", Encoding::Iso8859_5},
    {"iso8859-6", Encoding::Iso8859_6},
    {"iso8859-7", Encoding::Iso8859_7},
    {"iso8859-8", Encoding::Iso8859_8},
    {"iso8859-9", Encoding::Windows1254},
    {"iso88591", Encoding::Windows1252},
    {"iso885910", Encoding::Iso8859_10},
    {"iso885911", Encoding::Windows874},
    {"iso885913", Encoding::Iso8859_13},
    {"iso885914", Encoding::Iso8859_14},
    {"iso885915", Encoding::Iso8859_15},
    {"iso88592", Encoding::Iso8859_2},
    {"iso88593", Encoding::Iso8859_3},
    {"iso88594", Encoding::Iso8859_4},
    {"iso88595", Encoding::Iso8859_5},
    {"iso88596", Encoding::Iso8859_6},
    {"iso88597", Encoding::Iso8859_7},
    {"iso88598", Encoding::Iso8859_8},
    {"iso88599", Encoding::Windows1254},
    {"iso_8859-1", Encoding::Windows1252},
    {"iso_8859-15", Encoding::Iso8859_15},
    {"iso_8859-1:1987", Encoding::Windows1252},
    {"iso_8859-2", Encoding::Iso8859_2},
    {"iso_8859-2:1987", Encoding::Iso8859_2},
    {"iso_8859-3", Encoding::Iso8859_3},
    {"iso_8859-3:1988", Encoding::Iso8859_3},
    {"iso_8859-4", Encoding::Iso8859_4},
    {"iso_8859-4:1988", Encoding::Iso8859_4},
    {"iso_8859-5", Encoding::Iso8859_5},
    {"iso_8859-5:1988", Encoding::Iso8859_5},
    {"iso_8859-6", Encoding::Iso8859_6},
    {"iso_8859-6:1987", Encoding::Iso8859_6},
    {"iso_8859-7", Encoding::Iso8859_7},
    {"iso_8859-7:1987", Encoding::Iso8859_7},
    {"iso_8859-8", Encoding::Iso8859_8},
    {"iso_8859-8:1988", Encoding::Iso8859_8},
    {"iso_8859-9", Encoding::Windows1254},
    {"iso_8859-9:1989", Encoding::Windows1254},
    {"koi", Encoding::Koi8R},
    {"koi8", Encoding::Koi8R},
    {"koi8-r", Encoding::Koi8R},
    {"koi8-ru", Encoding::Koi8U},
    {"koi8-u", Encoding::Koi8U},
    {"koi8_r", Encoding::Koi8R},
    {"korean", Encoding::EucKr},
    {"ks_c_5601-1987", Encoding::EucKr},
    {"ks_c_5601-1989", Encoding::EucKr},
    {"ksc5601", Encoding::EucKr},
    {"ksc_5601", Encoding::EucKr},
    {"l1", Encoding::Windows1252},
    {"l2", Encoding::Iso8859_2},
    {"l3", Encoding::Iso8859_3},
    {"l4", Encoding::Iso8859_4},
    {"l5", Encoding::Windows1254},
    {"l6", Encoding::Iso8859_10},
    {"l9", Encoding::Iso8859_15},
    {"latin1", Encoding::Windows1252},
    {"latin2", Encoding::Iso8859_2},
    {"latin3", Encoding::Iso8859_3},
    {"latin4", Encoding::Iso8859_4},
    {"latin5", Encoding::Windows1254},
    {"latin6", Encoding::Iso8859_10},
    {"logical", Encoding::Iso8859_8I},
    {"mac", Encoding::Macintosh},
    {"macintosh", Encoding::Macintosh},
    {"ms932", Encoding::ShiftJis},
    {"ms_kanji", Encoding::ShiftJis},
    {"replacement", Encoding::Replacement},
    {"shift-jis", Encoding::ShiftJis},
    {"shift_jis", Encoding::ShiftJis},
    {"sjis", Encoding::ShiftJis},
    {"sun_eu_greek", Encoding::Iso8859_7},
    {"tis-620", Encoding::Windows874},
    {"ucs-2", Encoding::Utf16Le},
    {"unicode", Encoding::Utf16Le},
    {"unicode-1-1-utf-8", Encoding::Utf8},
    {"unicode11utf8", Encoding::Utf8},
    {"unicode20utf8", Encoding::Utf8},
    {"unicodefeff", Encoding::Utf16Le},
    {"unicodefffe", Encoding::Utf16Be},
    {"us-ascii", Encoding::Windows1252},
    {"utf-16", Encoding::Utf16Le},
    {"utf-16be", Encoding::Utf16Be},
    {"utf-16le", Encoding::Utf16Le},
    {"utf-8", Encoding::Utf8},
    {"utf8", Encoding::Utf8},
    {"visual", Encoding::Iso8859_8},
    {"windows-1250", Encoding::Windows1250},
    {"windows-1251", Encoding::Windows1251},
    {"windows-1252", Encoding::Windows1252},
    {"windows-1253", Encoding::Windows1253},
    {"windows-1254", Encoding::Windows1254},
    {"windows-1255", Encoding::Windows1255},
    {"windows-1256", Encoding::Windows1256},
    {"windows-1257", Encoding::Windows1257},
    {"windows-1258", Encoding::Windows1258},
    {"windows-31j", Encoding::ShiftJis},
    {"windows-874", Encoding::Windows874},
    {"windows-949", Encoding::EucKr},
    {"x-cp1250", Encoding::Windows1250},
    {"x-cp1251", Encoding::Windows1251},
    {"x-cp1252", Encoding::Windows1252},
    {"x-cp1253", Encoding::Windows1253},
    {"x-cp1254", Encoding::Windows1254},
    {"x-cp1255", Encoding::Windows1255},
    {"x-cp1256", Encoding::Windows1256},
    {"x-cp1257", Encoding::Windows1257},
    {"x-cp1258", Encoding::Windows1258},
    {"x-euc-jp", Encoding::EucJp},
    {"x-gbk", Encoding::Gbk},
    {"x-mac-cyrillic", Encoding::XMacCyrillic},
    {"x-mac-roman", Encoding::Macintosh},
    {"x-mac-ukrainian", Encoding::XMacCyrillic},
    {"x-sjis", Encoding::ShiftJis},
    {"x-unicode20utf8", Encoding::Utf8},
    {"x-user-defined", Encoding::XUserDefined},
    {"x-x-big5", Encoding::Big5},
};

// The names, in the order of the enumeration.
constexpr std::string_view kNames[] = {
    "UTF-8",        "IBM866",       "ISO-8859-2",   "ISO-8859-3",     "ISO-8859-4",
    "ISO-8859-5",   "ISO-8859-6",   "ISO-8859-7",   "ISO-8859-8",     "ISO-8859-8-I",
    "ISO-8859-10",  "ISO-8859-13",  "ISO-8859-14",  "ISO-8859-15",    "ISO-8859-16",
    "KOI8-R",       "KOI8-U",       "macintosh",    "windows-874",    "windows-1250",
    "windows-1251", "windows-1252", "windows-1253", "windows-1254",   "windows-1255",
    "windows-1256", "windows-1257", "windows-1258", "x-mac-cyrillic", "GBK",
    "gb18030",      "Big5",         "EUC-JP",       "ISO-2022-JP",    "Shift_JIS",
    "EUC-KR",       "replacement",  "UTF-16BE",     "UTF-16LE",       "x-user-defined",
};
// EncodingName indexes kNames by the enumerator's value, so a name missing for a new enumerator
// would shift or overrun the lookup. This checks the count only, and only while XUserDefined stays
// the last enumerator; the order has to be kept by hand.
static_assert(std::size(kNames) == static_cast<std::size_t>(Encoding::XUserDefined) + 1);

// The first bytes the prescan and the @charset rule look at.
constexpr std::size_t kPrescanBytes = 1024;

// Both byte orders are treated alike: a declaration that could be read byte by byte as ASCII
// cannot stand in UTF-16 text, so the callers that find such a label inside the text turn it into
// UTF-8.
bool IsUtf16(Encoding encoding) {
  return encoding == Encoding::Utf16Be || encoding == Encoding::Utf16Le;
}

// Bytes the prescan treats as white space: tab, LF, FF, CR, space (and '/' between attributes).
bool IsPrescanSpace(char c) { return IsHtmlSpace(c); }

// The prescan of the HTML standard over `bytes` (already cut to its limit).
class Prescan {
 public:
  // Keeps a view and copies nothing, so the bytes have to outlive the scan. An object is good for
  // one Run, since the cursor is not reset.
  explicit Prescan(std::string_view bytes) : bytes_(bytes) {}

  // Tries the forms in order at each "<" and steps one byte over everything else. The order
  // matters: a comment has to be recognised before the general "<!" case, and "<meta" before the
  // general tag case, or its attributes would be dropped by SkipTag.
  std::optional<Encoding> Run() {
    while (at_ < bytes_.size()) {
      const std::string_view rest = bytes_.substr(at_);
      if (BeginsWith(rest, "<!--")) {
        // The search starts at the two dashes of the opening, so they can also serve as those of
        // the end: "<!-->" is a complete comment. Without an end, the rest of the bytes is comment
        // and no declaration can follow.
        const std::size_t end = bytes_.find("-->", at_ + 2);
        if (end == std::string_view::npos) return std::nullopt;
        at_ = end + 3;
      } else if (rest.size() >= 6 && EqualsIgnoringAsciiCase(rest.substr(0, 5), "<meta") &&
                 (IsPrescanSpace(rest[5]) || rest[5] == '/')) {
        // Steps over "<meta" and the one separator byte after it. The size check in the condition
        // keeps the cursor within the bytes, and the separator keeps a name such as "<metadata"
        // out of this branch.
        at_ += 6;
        // A meta that names no usable encoding does not end the scan. The cursor has moved past
        // its attributes, and the loop goes on from there to look for a later one.
        if (const std::optional<Encoding> found = Meta()) return found;
      } else if (rest.size() >= 2 && rest[0] == '<' &&
                 (IsAsciiAlpha(rest[1]) ||
                  (rest[1] == '/' && rest.size() >= 3 && IsAsciiAlpha(rest[2])))) {
        SkipTag();
      } else if (BeginsWith(rest, "<!") || BeginsWith(rest, "</") || BeginsWith(rest, "<?")) {
        // Declarations, processing instructions and end tags without a letter run to the next '>',
        // with no regard to quotes. Searching from the third byte lets "</>" end at once.
        const std::size_t end = bytes_.find('>', at_ + 2);
        if (end == std::string_view::npos) return std::nullopt;
        at_ = end + 1;
      } else {
        ++at_;
      }
    }
    return std::nullopt;
  }

 private:
  // GetAttribute lowers both parts as it reads them, which is why Meta can compare names and
  // "content-type" exactly and search the content for a lower-case "charset".
  struct Attribute {
    std::string name;
    std::string value;
  };

  // Each read of bytes_[at_] needs this check first, as the 1,024-byte limit can cut the text
  // anywhere, even inside a quoted value.
  bool AtEnd() const { return at_ >= bytes_.size(); }

  // A tag other than <meta>: its name, then its attributes, read and dropped.
  void SkipTag() {
    while (!AtEnd() && !IsPrescanSpace(bytes_[at_]) && bytes_[at_] != '>') ++at_;
    // The attributes are parsed rather than searched for '>', because a quoted value may hold one:
    // in <a title="x>y"> the tag ends at the second '>'. Markup written inside a quoted value is
    // passed over in the same way.
    Attribute attribute;
    while (GetAttribute(attribute)) {
    }
    // GetAttribute stops on the '>' without taking it, or at the end of the bytes, where there is
    // nothing to step over.
    if (!AtEnd()) ++at_;
  }

  // The standard's "get an attribute"; false when there is none more (at '>' or the end).
  bool GetAttribute(Attribute& attribute) {
    // Callers reuse one object for all attributes of a tag, so the name and value of the previous
    // one have to be cleared before anything is appended.
    attribute = {};
    while (!AtEnd() && (IsPrescanSpace(bytes_[at_]) || bytes_[at_] == '/')) ++at_;
    if (AtEnd() || bytes_[at_] == '>') return false;
    // The name: up to '=' (when it is not the first byte), white space, '/' or '>'.
    for (bool first = true; !AtEnd(); first = false) {
      const char c = bytes_[at_];
      // A leading '=' belongs to the name: "=a" is an attribute called "=a" with no value. Taking
      // it as a separator would give an empty name.
      if (c == '=' && !first) break;
      if (IsPrescanSpace(c)) break;
      // The '/' or '>' is left in place: the next call skips the '/' or ends the tag at the '>'.
      if (c == '/' || c == '>') return true;
      attribute.name += AsciiLower(c);
      ++at_;
    }
    if (AtEnd()) return false;
    while (!AtEnd() && IsPrescanSpace(bytes_[at_])) ++at_;
    // After white space, anything but '=' already belongs to the next attribute. In "async
    // charset=x" the first call returns "async" with an empty value and leaves the cursor on the
    // 'c' of "charset".
    if (AtEnd() || bytes_[at_] != '=') return true;  // no value
    ++at_;
    while (!AtEnd() && IsPrescanSpace(bytes_[at_])) ++at_;
    if (AtEnd()) return false;
    const char first = bytes_[at_];
    if (first == '"' || first == '\'') {
      ++at_;
      while (!AtEnd() && bytes_[at_] != first) attribute.value += AsciiLower(bytes_[at_++]);
      // A quote that is never closed swallows the rest of the bytes, so the attribute is reported
      // as missing instead of with a partial value.
      if (AtEnd()) return false;
      ++at_;
      return true;
    }
    // In "charset=>" the value is empty and the '>' stays unread, so the next call finds it and
    // ends the tag.
    if (first == '>') return true;
    // Only white space and '>' end an unquoted value; a '/' is part of it. "charset=utf-8/>"
    // therefore gives "utf-8/", which is no known label.
    while (!AtEnd() && !IsPrescanSpace(bytes_[at_]) && bytes_[at_] != '>')
      attribute.value += AsciiLower(bytes_[at_++]);
    // Reaching the end here means the value may have been cut short, as "utf-8" might be the start
    // of something longer, so it is not reported.
    return !AtEnd();
  }

  // The attributes of a <meta>, from after its name; the encoding they name, if they do.
  std::optional<Encoding> Meta() {
    std::vector<std::string> seen;
    bool gotPragma = false;
    // Has three states: empty while no label has been found, true when the label came from a
    // content attribute, which counts only beside http-equiv="content-type", and false when it
    // came from a charset attribute, which stands alone.
    std::optional<bool> needPragma;
    std::optional<Encoding> charset;
    bool charsetFailed = false;
    Attribute attribute;
    while (GetAttribute(attribute)) {
      // The first attribute of a name wins and repeats are ignored: charset="utf-8" charset="gbk"
      // gives UTF-8.
      if (std::find(seen.begin(), seen.end(), attribute.name) != seen.end()) continue;
      seen.push_back(attribute.name);
      if (attribute.name == "http-equiv") {
        // Only noted here and judged after the loop, because http-equiv may stand before or after
        // the content attribute it applies to.
        gotPragma = gotPragma || attribute.value == "content-type";
      } else if (attribute.name == "content") {
        if (!charset && !charsetFailed) {
          if (const std::optional<std::string> label = CharsetInMetaContent(attribute.value)) {
            charset = EncodingOfLabel(*label);
            charsetFailed = !charset;
            needPragma = true;
          }
        }
      } else if (attribute.name == "charset") {
        if (!charset && !charsetFailed) {
          charset = EncodingOfLabel(attribute.value);
          charsetFailed = !charset;
          needPragma = false;
        }
      }
    }
    // An encoding from a content attribute without the matching http-equiv is dropped, so <meta
    // name="description" content="charset=gbk"> declares nothing.
    if (!needPragma || (*needPragma && !gotPragma) || !charset) return std::nullopt;
    // The declaration was found by reading single ASCII bytes, which UTF-16 text would not have
    // allowed, so the label cannot be true as written.
    if (IsUtf16(*charset)) return Encoding::Utf8;
    // This replacement applies to a meta only. The same label in a Content-Type header keeps its
    // own encoding, as CharsetOfContentType returns what the table gives.
    if (*charset == Encoding::XUserDefined) return Encoding::Windows1252;
    return charset;
  }

  // The standard's "extract a character encoding from a meta element".
  static std::optional<std::string> CharsetInMetaContent(std::string_view content) {
    std::size_t at = 0;
    for (;;) {
      const std::size_t found = content.find("charset", at);
      if (found == std::string_view::npos) return std::nullopt;
      // Moves past the seven letters of "charset", so that a retry searches further on and the
      // loop is sure to end.
      at = found + 7;
      while (at < content.size() && IsPrescanSpace(content[at])) ++at;
      // The word was not followed by '=', so it was ordinary text. In "charset; charset=gbk" the
      // first hit is passed over and the second gives "gbk".
      if (at >= content.size() || content[at] != '=') continue;
      ++at;
      while (at < content.size() && IsPrescanSpace(content[at])) ++at;
      if (at >= content.size()) return std::nullopt;
      const char quote = content[at];
      if (quote == '"' || quote == '\'') {
        // The closing quote has to be of the same kind as the opening one. If it is absent there
        // is no label at all, rather than the remaining text.
        const std::size_t close = content.find(quote, at + 1);
        if (close == std::string_view::npos) return std::nullopt;
        return std::string(content.substr(at + 1, close - at - 1));
      }
      // An unquoted label runs to white space, ';' or the end: "text/html; charset=gbk; x" gives
      // "gbk". It may come out empty, which the table then does not know.
      std::size_t end = at;
      while (end < content.size() && !IsPrescanSpace(content[end]) && content[end] != ';') ++end;
      return std::string(content.substr(at, end - at));
    }
  }

  std::string_view bytes_;
  // The cursor shared by all the methods. It never moves back and never passes the size of the
  // bytes, which the substr call in Run relies on: a start beyond the end would throw.
  std::size_t at_ = 0;
};

// The value of the pseudo-attribute `name` of an XML declaration ("<?xml version="1.0"
// encoding="Shift_JIS"?>") at the start of `bytes`.
std::optional<std::string_view> XmlDeclarationValue(std::string_view bytes, std::string_view name) {
  if (!BeginsWith(bytes, "<?xml")) return std::nullopt;
  const std::size_t end = bytes.find("?>");
  // A declaration whose end lies beyond the prescan limit is ignored, so a stray "?>" far into the
  // document is not taken for it.
  if (end == std::string_view::npos || end > kPrescanBytes) return std::nullopt;
  // Leaves out "<?xml" and "?>". With version="1.0" encoding="Shift_JIS", the name is found at 15,
  // the '=' at 23 and the quotes at 24 and 34, so the nine characters from 25 are returned, as a
  // view into the caller's bytes.
  const std::string_view declaration = bytes.substr(5, end - 5);
  std::size_t at = declaration.find(name);
  if (at == std::string_view::npos) return std::nullopt;
  at += name.size();
  while (at < declaration.size() && IsHtmlSpace(declaration[at])) ++at;
  if (at >= declaration.size() || declaration[at] != '=') return std::nullopt;
  ++at;
  while (at < declaration.size() && IsHtmlSpace(declaration[at])) ++at;
  if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\''))
    return std::nullopt;
  // Searches for the same quote character that opened the value, so the other kind may appear
  // inside it.
  const std::size_t close = declaration.find(declaration[at], at + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return declaration.substr(at + 1, close - at - 1);
}

}  // namespace

// Gives nothing for a label the table lacks, including an empty one. Case and outer white space
// make no difference: " UTF-8 " is looked up as "utf-8".
std::optional<Encoding> EncodingOfLabel(std::string_view label) {
  const std::string lowered = LowerCopy(TrimHtmlSpace(label));
  const auto found = std::lower_bound(
      std::begin(kLabels), std::end(kLabels), lowered,
      [](const Label& entry, const std::string& key) { return entry.label < key; });
  // The search returns the first row not below the key, which need not be equal to it: "utf-7"
  // lands on "utf-8" and is refused here. A key above all rows lands on the end, which must be
  // tested before it is read.
  if (found == std::end(kLabels) || found->label != lowered) return std::nullopt;
  return found->encoding;
}

// The returned view points into the static table and stays valid for the whole run of the program.
std::string_view EncodingName(Encoding encoding) {
  return kNames[static_cast<std::size_t>(encoding)];
}

// Tells whether ASCII bytes can be read as ASCII characters without decoding first. UTF-16 uses
// two bytes for them, ISO-2022-JP reuses the same byte values for Japanese after an escape
// sequence, and the replacement encoding does not decode them as text.
bool IsAsciiCompatible(Encoding encoding) {
  return !IsUtf16(encoding) && encoding != Encoding::Iso2022Jp && encoding != Encoding::Replacement;
}

// UTF-16 and the replacement encoding have no encoder in the Encoding standard, so URLs of such
// documents use UTF-8. Every other encoding is returned unchanged, ISO-2022-JP included.
Encoding UrlEncodingOf(Encoding documentEncoding) {
  if (IsUtf16(documentEncoding) || documentEncoding == Encoding::Replacement) return Encoding::Utf8;
  return documentEncoding;
}

// Returns the length of the mark along with the encoding. No mark is the beginning of another, so
// the order of the tests does not matter, and an incomplete mark gives nothing.
std::optional<ByteOrderMark> ByteOrderMarkOf(std::string_view bytes) {
  if (BeginsWith(bytes, "\xEF\xBB\xBF")) return ByteOrderMark{Encoding::Utf8, 3};
  if (BeginsWith(bytes, "\xFE\xFF")) return ByteOrderMark{Encoding::Utf16Be, 2};
  if (BeginsWith(bytes, "\xFF\xFE")) return ByteOrderMark{Encoding::Utf16Le, 2};
  return std::nullopt;
}

// Walks the parameters after the first ';'. The media type before it is not looked at, so a header
// without parameters, or an empty one, gives nothing.
std::optional<Encoding> CharsetOfContentType(std::string_view contentType) {
  std::size_t at = contentType.find(';');
  while (at != std::string_view::npos) {
    ++at;
    const std::size_t next = contentType.find(';', at);
    // For the last parameter `next` is npos; the count is then far larger than the text left, and
    // substr cuts it to the end.
    std::string_view parameter = TrimHtmlSpace(contentType.substr(at, next - at));
    // Set before the tests below, as their `continue` relies on it to reach the next parameter or
    // to end the loop.
    at = next;
    const std::size_t equals = parameter.find('=');
    if (equals == std::string_view::npos ||
        !EqualsIgnoringAsciiCase(TrimHtmlSpace(parameter.substr(0, equals)), "charset"))
      continue;
    std::string_view value = TrimHtmlSpace(parameter.substr(equals + 1));
    if (value.size() >= 2 && value.front() == '"') {
      const std::size_t close = value.find('"', 1);
      // A quoted value without its closing quote is taken to the end of the parameter. For "utf-8"
      // in quotes the closing one is at 6, which gives five characters from 1.
      value = value.substr(1, close == std::string_view::npos ? value.npos : close - 1);
    }
    // The first charset parameter decides even when its label is unknown: "charset=bogus;
    // charset=utf-8" gives nothing, and the sniffing functions go on to their next source.
    return EncodingOfLabel(value);
  }
  return std::nullopt;
}

// Cuts the input to the limit before scanning, so that a meta further down has no effect; shorter
// input is used whole.
std::optional<Encoding> PrescanMetaCharset(std::string_view bytes) {
  return Prescan(bytes.substr(0, kPrescanBytes)).Run();
}

// Ends with windows-1252 when nothing declares an encoding, unlike the XML and stylesheet
// versions, which end with UTF-8. The header outranks the meta, so a page sent as UTF-8 stays
// UTF-8 whatever its markup says.
Encoding SniffHtmlEncoding(std::string_view bytes, std::string_view contentType) {
  if (const std::optional<ByteOrderMark> mark = ByteOrderMarkOf(bytes)) return mark->encoding;
  if (const std::optional<Encoding> charset = CharsetOfContentType(contentType)) return *charset;
  if (const std::optional<Encoding> meta = PrescanMetaCharset(bytes)) return *meta;
  return Encoding::Windows1252;
}

Encoding SniffXmlEncoding(std::string_view bytes, std::string_view contentType) {
  if (const std::optional<ByteOrderMark> mark = ByteOrderMarkOf(bytes)) return mark->encoding;
  if (const std::optional<Encoding> charset = CharsetOfContentType(contentType)) return *charset;
  if (const std::optional<std::string_view> label = XmlDeclarationValue(bytes, "encoding")) {
    // An unknown label falls through to the default below. A UTF-16 label becomes UTF-8 because
    // the declaration itself was readable as ASCII.
    if (const std::optional<Encoding> declared = EncodingOfLabel(*label))
      return IsUtf16(*declared) ? Encoding::Utf8 : *declared;
  }
  return Encoding::Utf8;
}

// `referrer` is the encoding to fall back on when the stylesheet declares none of its own; without
// it the result is UTF-8.
Encoding SniffStylesheetEncoding(std::string_view bytes, std::string_view contentType,
                                 std::optional<Encoding> referrer) {
  if (const std::optional<ByteOrderMark> mark = ByteOrderMarkOf(bytes)) return mark->encoding;
  if (const std::optional<Encoding> charset = CharsetOfContentType(contentType)) return *charset;
  // "@charset \"" exactly, then the label up to "\";", within the first 1,024 bytes.
  constexpr std::string_view kCharsetRule = "@charset \"";
  // The match is byte for byte: other capitals, single quotes, extra spaces or anything before the
  // '@' make the rule count for nothing here.
  if (BeginsWith(bytes, kCharsetRule)) {
    // For @charset "utf-8"; the prefix takes 10 bytes and the closing quote is found at 15,
    // leaving the five bytes of the label.
    const std::size_t close = bytes.find("\";", kCharsetRule.size());
    if (close != std::string_view::npos && close < kPrescanBytes) {
      const std::string_view label = bytes.substr(kCharsetRule.size(), close - kCharsetRule.size());
      if (const std::optional<Encoding> declared = EncodingOfLabel(label))
        return IsUtf16(*declared) ? Encoding::Utf8 : *declared;
    }
  }
  if (referrer) return *referrer;
  return Encoding::Utf8;
}
