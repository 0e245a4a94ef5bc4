// The fuzz targets of the browse module: the HTML tokenizer and the links of a page, srcset, CSS,
// URLs with the local names they get, robots.txt and the conversion of links.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/fnv1a.h"
#include "base/text_util.h"
#include "browse/char_refs.h"
#include "browse/css_links.h"
#include "browse/encoding.h"
#include "browse/html_links.h"
#include "browse/html_tokenizer.h"
#include "browse/link_conversion.h"
#include "browse/offline_names.h"
#include "browse/robots.h"
#include "browse/srcset.h"
#include "browse/text_codec.h"
#include "browse/web_url.h"
#include "engine/placement/fs_mapping.h"
#include "fuzz/fuzz_checks.h"
#include "fuzz/targets.h"

namespace {

bool HasUpperCase(std::string_view text) {
  return std::any_of(text.begin(), text.end(), IsAsciiUpper);
}

// The parse result is dereferenced unchecked, so text must be a literal known to parse, never fuzz
// input.
WebUrl FixedUrl(std::string_view text) { return *ParseHttpUrl(text); }

// ---------------------------------------------------------------------------------------------
// HTML

void CheckTag(const HtmlToken& tag, std::string_view input) {
  // One past the tag's last byte: a tag at offset 5 of length 4 has end 9 and its '>' at 8.
  // CheckTokens tests the bounds before calling, which the indexing below relies on.
  const std::size_t end = tag.offset + tag.length;
  Check(input[tag.offset] == '<' && input[end - 1] == '>', "a tag not from '<' to '>'", input);
  Check(!tag.name.empty() && !HasUpperCase(tag.name), "a tag name empty or not in lower case",
        input);
  for (std::size_t i = 0; i < tag.attributes.size(); ++i) {
    const HtmlAttribute& attribute = tag.attributes[i];
    Check(!HasUpperCase(attribute.name), "an attribute name not in lower case", input);
    // Both comparisons are strict because '<' holds the first byte of the tag and '>' the last. In
    // "<a b>" the name b ends at 4, below end, which is 5.
    Check(attribute.nameOffset > tag.offset && attribute.nameOffset + attribute.nameLength < end,
          "an attribute name outside its tag", input);
    Check(attribute.valueOffset > tag.offset && attribute.valueOffset + attribute.valueLength < end,
          "an attribute value outside its tag", input);
    const std::string_view raw = input.substr(attribute.valueOffset, attribute.valueLength);
    // A value that needs decoding may differ from its bytes; any other must equal them exactly.
    CheckThat(
        AttributeValueNeedsDecoding(raw) || attribute.value == raw,
        [&] { return "a value without references differs from its bytes: " + Printable(raw); },
        input);
    // Compares with the earlier attributes only, so each pair is tested once.
    for (std::size_t j = 0; j < i; ++j)
      Check(tag.attributes[j].name != attribute.name, "two attributes of one name", input);
  }
}

// The spans links may come from: start tags and <style> text.
std::vector<ByteSpan> CheckTokens(std::string_view input) {
  std::vector<ByteSpan> homes;
  HtmlTokenizer tokenizer(input);
  std::size_t last = 0;
  // A null token ends the document. The spans kept in homes are copies of offsets and lengths, so
  // nothing refers to a token after the next call.
  while (const HtmlToken* token = tokenizer.Next()) {
    Check(token->length > 0, "an empty token", input);
    // Gaps between tokens are allowed, overlaps are not: after a token ending at 4 the next may
    // start at 4 or 6, but not at 3.
    Check(token->offset >= last && token->offset + token->length <= input.size(),
          "a token out of order or outside the document", input);
    last = token->offset + token->length;
    if (token->kind == HtmlTokenKind::StartTag || token->kind == HtmlTokenKind::EndTag)
      CheckTag(*token, input);
    if (token->kind == HtmlTokenKind::StartTag ||
        (token->kind == HtmlTokenKind::Text && token->name == "style"))
      homes.push_back({token->offset, token->length});
  }
  return homes;
}

// Shared by the HTML and the decoding targets. size is the length of the text the offsets count
// in, which can be shorter than input: FuzzTextDecoding keeps its first byte for the choice of
// encoding. input serves only for the report.
void CheckLinksInOrder(const std::vector<PageLink>& links, std::size_t size,
                       std::string_view input) {
  std::size_t last = 0;
  for (const PageLink& link : links) {
    Check(link.length > 0, "an empty link", input);
    Check(link.offset >= last && link.offset + link.length <= size,
          "a link out of order, overlapping another or outside the document", input);
    last = link.offset + link.length;
    const std::string href = link.url.Href();
    // Parsed without a base, so the href must be absolute, and writing it out a second time must
    // change nothing.
    const std::optional<WebUrl> again = ParseHttpUrl(href);
    CheckThat(
        again && again->Href() == href,
        [&] { return "a link's URL does not parse to itself: " + Printable(href); }, input);
  }
}

// ---------------------------------------------------------------------------------------------
// Robots: a plain matcher of one rule, for patterns and paths without escapes.

bool PlainRuleMatches(std::string_view pattern, std::string_view path) {
  // Only a '$' at the very end anchors the rule. It is cut off here, so "/a$" goes on as "/a"; a
  // '$' elsewhere stays and is compared as an ordinary byte.
  const bool anchored = !pattern.empty() && pattern.back() == '$';
  if (anchored) pattern.remove_suffix(1);
  const std::size_t m = pattern.size(), n = path.size();
  // matches[i][j]: pattern[i..] matches the start of path[j..] (all of it when anchored).
  std::vector<std::vector<bool>> matches(m + 1, std::vector<bool>(n + 1, false));
  // The row for the used-up pattern. Unanchored, it matches wherever the path stands, so "/a"
  // matches "/ab"; anchored, only at the path's end, so "/a$" does not.
  for (std::size_t j = 0; j <= n; ++j) matches[m][j] = !anchored || j == n;
  // Rows are filled from the pattern's end because each cell reads row i + 1, and columns from the
  // right because '*' reads the cell at j + 1 of its own row. The test before the decrement keeps
  // the unsigned indexes from wrapping below zero.
  for (std::size_t i = m; i-- > 0;) {
    for (std::size_t j = n + 1; j-- > 0;) {
      if (pattern[i] == '*')
        matches[i][j] = matches[i + 1][j] || (j < n && matches[i][j + 1]);
      else
        matches[i][j] = j < n && pattern[i] == path[j] && matches[i + 1][j + 1];
    }
  }
  // Both start at index 0, so a rule must match from the path's first byte and is not searched for
  // further in.
  return matches[0][0];
}

// Leaves out '%' and everything else that could need escape handling, which PlainRuleMatches does
// not have. Patterns and paths are both held to this set, so '*' and '$' may also stand in a path,
// where they are ordinary bytes.
bool IsPlainRuleByte(char c) { return (c >= 'a' && c <= 'c') || c == '/' || c == '*' || c == '$'; }

// ---------------------------------------------------------------------------------------------
// Conversion

// The tags of a page with their attribute names, and the raw texts, as one list; crossorigin=
// left out, since a conversion may rename it.
std::vector<std::string> Structure(std::string_view html) {
  // Attribute values are left out, so a page whose links were rewritten still gives an equal list,
  // while an added, lost or reordered tag or attribute does not.
  std::vector<std::string> structure;
  HtmlTokenizer tokenizer(html);
  while (const HtmlToken* token = tokenizer.Next()) {
    if (token->kind == HtmlTokenKind::Text) {
      // Text without a name is passed over. The '@' keeps a raw text apart from the other entries,
      // which start with the number of their kind.
      if (!token->name.empty()) structure.push_back("@" + std::string(token->name));
      continue;
    }
    std::string entry = std::to_string(static_cast<int>(token->kind)) + std::string(token->name);
    for (const HtmlAttribute& attribute : token->attributes)
      if (attribute.name != "crossorigin" && attribute.name != "data-crossorigin")
        entry += " " + std::string(attribute.name);
    structure.push_back(entry);
  }
  return structure;
}

}  // namespace

// Takes the same bytes through the tokenizer and the link extractor and holds the two against each
// other: every link must lie wholly inside one span that CheckTokens collected.
int FuzzHtmlLinks(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = AsText(data, size);
  const std::vector<ByteSpan> homes = CheckTokens(input);
  const PageLinks page = ExtractPageLinks(input, FixedUrl("http://fuzz.test/dir/page.html"));
  CheckLinksInOrder(page.links, size, input);
  // Moves forward only, which works because CheckTokens and CheckLinksInOrder have tested that
  // both lists run in document order. With spans 0-10 and 20-30, a link at 22 passes the first and
  // must end by 30. A span is not used up by a link, so several links can share one.
  std::size_t home = 0;
  for (const PageLink& link : page.links) {
    while (home < homes.size() && homes[home].offset + homes[home].length <= link.offset) ++home;
    Check(home < homes.size() && homes[home].offset <= link.offset &&
              link.offset + link.length <= homes[home].offset + homes[home].length,
          "a link outside every start tag and <style> text", input);
  }
  return 0;
}

int FuzzSrcset(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = AsText(data, size);
  std::size_t last = 0;
  for (const SrcsetCandidate& candidate : ParseSrcset(input)) {
    // last is the end of the previous URL; descriptors and commas fall into the gaps between
    // candidates.
    Check(candidate.urlOffset >= last && candidate.urlOffset + candidate.urlLength <= size,
          "a candidate out of order or outside the value", input);
    last = candidate.urlOffset + candidate.urlLength;
    Check(input.substr(candidate.urlOffset, candidate.urlLength) == candidate.url,
          "a candidate's URL is not its bytes", input);
    // Emptiness is tested first, since front() and back() need at least one character.
    Check(!candidate.url.empty() && candidate.url.front() != ',' && candidate.url.back() != ',',
          "a candidate URL empty or with a comma at an end", input);
    Check(std::none_of(candidate.url.begin(), candidate.url.end(), IsHtmlSpace),
          "a candidate URL with white space", input);
  }
  return 0;
}

int FuzzCssLinks(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = AsText(data, size);
  std::size_t last = 0;
  for (const CssLink& link : ScanCssLinks(input)) {
    Check(!link.value.empty(), "an empty CSS link", input);
    Check(link.offset >= last && link.offset + link.length <= size,
          "a CSS link out of order, overlapping another or outside the text", input);
    last = link.offset + link.length;
    const std::string_view raw = input.substr(link.offset, link.length);
    // The span of a string link leaves out its quote: in @import "a.css" the link starts at 9 and
    // the quote stands at 8. The test for offset 0 comes first, so the byte before is read only
    // when there is one.
    if (link.syntax == CssLinkSyntax::String)
      Check(link.offset > 0 && input[link.offset - 1] == link.quote,
            "a string link not right after its quote", input);
    // A backslash starts an escape in CSS, so only a link without one has to equal its bytes.
    CheckThat(
        raw.find('\\') != raw.npos || link.value == raw,
        [&] { return "a CSS link without escapes differs from its bytes: " + Printable(raw); },
        input);
  }
  return 0;
}

// Reads the input as a base URL, a newline and the text to parse against it, or as the text alone
// when there is no newline. An accepted result is then followed through its href, its parts, and
// the local name and link made for each stored kind.
int FuzzWebUrl(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = AsText(data, size);
  const std::size_t newline = input.find('\n');
  std::optional<WebUrl> base;
  std::string_view text = input;
  if (newline != input.npos) {
    // A first line that does not parse leaves base empty, and the text is then parsed as if no
    // base had been given.
    base = ParseHttpUrl(input.substr(0, newline));
    text = input.substr(newline + 1);
  }
  const UrlParseResult result = ParseWebUrl(text, base ? &*base : nullptr);
  if (result.status != UrlParseStatus::Ok) return 0;
  const WebUrl& url = result.url;
  const std::string href = url.Href();
  // Both comparisons are needed: where char is signed a byte from 0x80 up is negative and fails
  // the first, where it is unsigned the cast comparison stops it.
  Check(std::all_of(href.begin(), href.end(),
                    [](char c) { return c > 0x20 && static_cast<unsigned char>(c) < 0x7F; }),
        "an href with white space, a control or a byte from 0x80 up", input);
  const std::optional<WebUrl> again = ParseHttpUrl(href);
  CheckThat(
      again && again->Href() == href,
      [&] { return "the href does not parse to itself: " + Printable(href); }, input);
  // A fragment that is present but empty still adds the "#", so it must stay distinct from no
  // fragment at all.
  Check(url.HrefWithoutFragment() + (url.fragment ? "#" + *url.fragment : "") == href,
        "the href is not the URL without fragment and the fragment", input);
  Check(!url.host.empty() && !HasUpperCase(url.host), "a host empty or not in lower case", input);
  Check(!url.path.empty() && url.path.front() == '/', "a path not starting with '/'", input);

  for (StoredKind kind : {StoredKind::Page, StoredKind::Stylesheet, StoredKind::Other}) {
    const std::string local = OfflineLocalPath(url, kind);
    std::size_t start = 0;
    // Walks the components between backslashes. "fuzz.test\d\p.html" gives three; a doubled,
    // leading or trailing separator gives an empty one, which fails the check. The last component
    // is the one with no separator after it.
    while (true) {
      const std::size_t separator = local.find('\\', start);
      const std::string_view component = std::string_view(local).substr(
          start, separator == local.npos ? local.npos : separator - start);
      // "." and ".." would step through the folder tree in place of naming an entry, and a '/'
      // would split one component in two once the separators are turned.
      CheckThat(
          !component.empty() && component.size() <= 255 && component != "." && component != ".." &&
              component.find('/') == component.npos,
          [&] { return "a local name component that will not do: " + Printable(component); },
          input);
      if (separator == local.npos) break;
      start = separator + 1;
    }
    std::string slashed = local;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    // The local name must already suit the file system: the mapping may turn the separators and do
    // nothing else, or links written from the name would miss the file.
    CheckThat(
        MapToFileSystem(local) == slashed,
        [&] { return "the file-system mapping changes the local name " + Printable(local); },
        input);
    const std::string link = RelativeLocalLink("fuzz.test\\a\\b.html", local);
    for (std::size_t i = 0; i < link.size(); ++i) {
      const char c = link[i];
      // A '%' needs two more characters behind it: at the start of "%20" the test is 2 < 3 and
      // passes, for "%2" it is 2 < 2 and fails. A raw '?' or '#' is refused, since in a link
      // either would end the path.
      const bool safe = IsAsciiAlphanumeric(c) ||
                        std::string_view("-._~!$*+;=@/").find(c) != std::string_view::npos ||
                        (c == '%' && i + 2 < link.size());
      CheckThat(
          safe, [&] { return "a local link with a byte it should encode: " + Printable(link); },
          input);
    }
  }
  return 0;
}

// Works in two parts: any input is read as a robots file twice and must answer alike, then an
// input shaped as a rule and a path is also compared with PlainRuleMatches.
int FuzzRobots(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = AsText(data, size);
  const RobotsRules rules = RobotsRules::Parse(input);
  const RobotsRules again = RobotsRules::Parse(input);
  Check(rules.Allows("/robots.txt"), "/robots.txt refused", input);
  const std::size_t lastLine = input.rfind('\n');
  // The last line, or the whole input if it has one line, also serves as a path, so the input
  // drives both the rules and what is asked of them: "Disallow: /x\nq" asks for "/q".
  const std::string tail(lastLine == input.npos ? input : input.substr(lastLine + 1));
  for (const std::string& path : {std::string("/"), std::string("/a/b?c=d"), "/" + tail})
    Check(rules.Allows(path) == again.Allows(path), "two readings of one file differ", input);

  // One rule and one path of plain bytes, against a plain matcher: "rule\npath".
  const std::size_t newline = input.find('\n');
  // Bounds the table of PlainRuleMatches: the pattern has at most 64 bytes and the path at most
  // 63, as the newline counts in the second difference.
  if (newline == input.npos || newline > 64 || input.size() - newline > 64) return 0;
  const std::string_view pattern = input.substr(0, newline);
  const std::string_view path = input.substr(newline + 1);
  if (pattern.empty() || pattern.front() != '/' || path.empty() || path.front() != '/' ||
      !std::all_of(pattern.begin(), pattern.end(), IsPlainRuleByte) ||
      !std::all_of(path.begin(), path.end(), IsPlainRuleByte) || path == "/robots.txt")
    return 0;
  // With a single Disallow rule for every agent, a path is allowed exactly when the rule does not
  // match it, hence the negation below.
  const RobotsRules one = RobotsRules::Parse("User-agent: *\nDisallow: " + std::string(pattern));
  Check(one.Allows(path) == !PlainRuleMatches(pattern, path),
        "a rule matches otherwise than a plain matcher says", input);
  return 0;
}

// The lowest bit of the first byte chooses between stylesheet and page, the remaining bytes are
// the file. The edits are replayed over the input to predict the output, then both versions are
// read again to compare their structure and links.
int FuzzLinkConversion(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input = AsText(data, size);
  const bool stylesheet = (data[0] & 1) != 0;
  const std::string_view bytes = input.substr(1);
  const StoredKind kind = stylesheet ? StoredKind::Stylesheet : StoredKind::Page;
  const WebUrl url =
      FixedUrl(stylesheet ? "https://fuzz.test/css/s.css" : "https://fuzz.test/d/p.html");
  const std::string localPath = OfflineLocalPath(url, kind);
  // The copy holds every other URL, the file itself among them when its hash says so.
  const StoredPathLookup lookup = [](std::string_view target) -> std::optional<std::string> {
    // A hash stands in for a choice by chance, so a target gets the same answer however often it
    // is looked up, and a seed replays alike. Bit 0 set means the URL is not held; bit 1 picks the
    // kind its local name is made for.
    if (Fnv1a64(target) & 1) return std::nullopt;
    const std::optional<WebUrl> parsed = ParseHttpUrl(target);
    if (!parsed) return std::nullopt;
    return OfflineLocalPath(*parsed, (Fnv1a64(target) & 2) ? StoredKind::Page : StoredKind::Other);
  };
  const LinkConversion converted = ConvertLinks(bytes, kind, url, localPath, lookup);

  // expectedSize starts at the input's length and takes on each edit's change, so its distance
  // from that length is the shift of everything after the edits seen so far.
  std::size_t last = 0, expectedSize = bytes.size(), fragmentsOnly = 0;
  for (const LinkEdit& edit : converted.edits) {
    Check(edit.offset >= last && edit.offset + edit.length <= bytes.size(),
          "edits out of order, overlapping or outside the file", input);
    // The output holds the bytes between edits unchanged, at the place the edits before move
    // them to.
    const std::size_t outputAt = edit.offset + (expectedSize - bytes.size());
    // The size comes first because compare throws when its position lies past the end.
    Check(converted.bytes.size() >= outputAt &&
              converted.bytes.compare(outputAt - (edit.offset - last), edit.offset - last,
                                      bytes.substr(last, edit.offset - last)) == 0,
          "bytes between edits changed", input);
    Check(converted.bytes.compare(outputAt, edit.replacement.size(), edit.replacement) == 0,
          "an edit's replacement is not in the output", input);
    expectedSize = expectedSize - edit.length + edit.replacement.size();
    last = edit.offset + edit.length;
    // A link turned into a bare fragment is no longer counted among the links of the output, so
    // the comparisons below add these back: of 5 links, 2 made into fragments leave 3, and 3 + 2
    // is 5.
    if (!edit.replacement.empty() && edit.replacement.front() == '#') ++fragmentsOnly;
  }
  Check(converted.bytes.size() == expectedSize,
        "the output's length is not the input's and what the edits add", input);
  // Compares the tail counted from the end of both. Without edits last is 0, and the whole output
  // must equal the input.
  Check(converted.bytes.size() >= bytes.size() - last &&
            converted.bytes.compare(converted.bytes.size() - (bytes.size() - last),
                                    bytes.size() - last, bytes.substr(last)) == 0,
        "bytes after the last edit changed", input);

  if (stylesheet) {
    Check(ExtractStylesheetLinks(converted.bytes, url).size() + fragmentsOnly ==
              ExtractStylesheetLinks(bytes, url).size(),
          "the converted stylesheet holds other links", input);
    return 0;
  }
  // Must hold before the link counts mean much: equal counts alone would not show a replacement
  // that broke out of its attribute.
  Check(Structure(converted.bytes) == Structure(bytes),
        "the converted page holds other tags or attributes", input);
  Check(ExtractPageLinks(converted.bytes, url).links.size() + fragmentsOnly ==
            ExtractPageLinks(bytes, url).links.size(),
        "the converted page holds other links", input);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Encodings

int FuzzTextDecoding(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input = AsText(data, size);
  // The first byte is reduced to an enumerator from 0 to XUserDefined. An encoding added after
  // that one would never be chosen.
  const auto encoding =
      static_cast<Encoding>(data[0] % (static_cast<unsigned>(Encoding::XUserDefined) + 1));
  const std::string_view bytes = input.substr(1);
  const DecodedText decoded(bytes, encoding);
  const std::string_view text = decoded.text();
  // The text is UTF-8 (decoded as UTF-8 it is itself, but for a U+FEFF it begins with, which
  // decoding takes for a byte order mark), and each character's offset leads to a byte in
  // order, the end to the end.
  const std::string_view marked = text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;
  Check(DecodedText(text, Encoding::Utf8).text() == marked, "the text is no valid UTF-8", input);
  std::size_t last = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character. For C3 A9 the offset is asked at C3
    // only.
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;  // inside a character
    const std::size_t offset = decoded.ByteOffset(at);
    Check(offset >= last && offset <= bytes.size(), "an offset out of order or outside", input);
    last = offset;
  }
  Check(decoded.ByteOffset(text.size()) == bytes.size(), "the end leads elsewhere", input);
  // A query in the encoding is ASCII, every link of the page in order inside it.
  const QueryTextEncoder encoder(UrlEncodingOf(decoded.encoding()));
  std::string query;
  // The cut at 256 bytes can fall inside a character, so the encoder must also cope with an
  // incomplete sequence at the end.
  encoder.Encode(
      text.substr(0, 256), [](unsigned char c) { return c < 0x21 || c > 0x7E; }, query);
  for (char c : query) Check(c > 0x20 && c < 0x7F, "a query byte beyond printable ASCII", input);
  // Gets the undecoded bytes and the encoding, so link offsets must count in the original bytes
  // and not in the decoded text.
  const PageLinks page =
      ExtractPageLinks(bytes, FixedUrl("http://fuzz.test/dir/page.html"), encoding);
  CheckLinksInOrder(page.links, bytes.size(), input);
  return 0;
}
