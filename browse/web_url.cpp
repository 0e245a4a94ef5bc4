/*
 * Turns a URL string, with an optional base, into an http or https WebUrl, and writes such a URL
 * back out as text. Parser first cleans the input, then splits it from left to right: scheme,
 * authority, path, query, fragment, each step handing the rest of the text to the next and filling
 * the same url_. A reference without a scheme of its own takes its missing leading parts from the
 * base. Hosts become lower-case ASCII names, dotted IPv4 or bracketed IPv6, and default ports are
 * dropped, so different spellings of one address come out alike.
 */
#include "browse/web_url.h"

#include <array>
#include <cstddef>
#include <vector>

#include "base/idna.h"
#include "base/percent_decoding.h"
#include "base/text_util.h"
#include "browse/text_codec.h"

namespace {

// A backslash counts as a slash, so "\\host\a" is read just as "//host/a" is.
bool IsSlash(char c) { return c == '/' || c == '\\'; }

// The percent-encode sets of the standard, nested as it nests them.
bool InC0ControlSet(unsigned char c) { return c < 0x20 || c > 0x7E; }
// Has '`' but not '#': a later '#' inside a fragment stays as it is.
bool InFragmentSet(unsigned char c) {
  return InC0ControlSet(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}
// The upper bound of the C0 set takes in DEL and each byte of a multi-byte UTF-8 character, so a
// two-byte character turns into two escapes here and in the sets built on it.
bool InQuerySet(unsigned char c) {
  return InC0ControlSet(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}
bool InSpecialQuerySet(unsigned char c) { return InQuerySet(c) || c == '\''; }
bool InPathSet(unsigned char c) {
  return InQuerySet(c) || c == '?' || c == '`' || c == '{' || c == '}';
}
bool InUserinfoSet(unsigned char c) {
  return InPathSet(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
         (c >= '[' && c <= '^') || c == '|';
}

using EncodeSet = bool (*)(unsigned char);

// None of the sets holds '%', so escapes already in the text pass through and are not escaped a
// second time.
void AppendEncoded(std::string& out, std::string_view text, EncodeSet inSet) {
  for (char c : text) {
    if (inSet(static_cast<unsigned char>(c)))
      AppendPercentEscape(out, c);
    else
      out += c;
  }
}

std::string Encoded(std::string_view text, EncodeSet inSet) {
  std::string out;
  out.reserve(text.size());
  AppendEncoded(out, text, inSet);
  return out;
}

// Runs on the host after percent-decoding, so a '%' found here was itself escaped (as "%25") or
// began no valid escape.
bool IsForbiddenDomainCodePoint(unsigned char c) {
  if (c <= 0x20 || c == 0x7F) return true;  // C0 controls and space
  switch (c) {
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
    case '%':
      return true;
    default:
      return false;
  }
}

// Gives at least one part, even for empty text, which lets callers use back() at once. A trailing
// dot yields an empty last part: "a." gives "a" and "". The parts are views into `text`.
std::vector<std::string_view> SplitOnDots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? text.npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// One part of an IPv4 address: decimal, octal after a leading 0, hexadecimal after "0x".
std::optional<std::uint64_t> ParseIpv4Number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    // Needs two characters, so a lone "0" stays decimal. "010" is 8, while "08" fails on its
    // second digit. After "0x" nothing need follow: the value is then 0.
    radix = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : part) {
    const int digit = HexValue(c);
    if (digit < 0 || digit >= radix) return std::nullopt;
    value = value * static_cast<unsigned>(radix) + static_cast<unsigned>(digit);
    // Holding the value at 2^40 keeps the next multiplication within 64 bits, and it still exceeds
    // the largest limit in ParseIpv4 (2^32), so a very long number is refused instead of wrapping
    // round to a valid one.
    if (value > (std::uint64_t{1} << 40)) value = std::uint64_t{1} << 40;  // far out of range
  }
  return value;
}

// Whether the last label of a domain is a number, which makes the whole of it an IPv4 address.
bool EndsInANumber(std::string_view domain) {
  std::vector<std::string_view> parts = SplitOnDots(domain);
  // One trailing dot is ignored, so "1.2.3.4." is still an address. A second one leaves an empty
  // last label, which is no number.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  bool allDigits = !last.empty();
  for (char c : last) allDigits = allDigits && IsAsciiDigit(c);
  if (allDigits) return true;
  if (last.size() < 2 || last[0] != '0' || (last[1] != 'x' && last[1] != 'X')) return false;
  for (char c : last.substr(2))
    if (HexValue(c) < 0) return false;
  return true;
}

// Called once EndsInANumber holds, so a failure here fails the host: "example.1" is not taken as a
// name instead.
std::optional<std::string> ParseIpv4(std::string_view domain) {
  std::vector<std::string_view> parts = SplitOnDots(domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    const std::optional<std::uint64_t> number = ParseIpv4Number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out += '.';
    out += std::to_string((address >> shift) & 0xFF);
  }
  return out;
}

// Takes the text between the brackets and returns the address with its brackets put back. Pieces
// are stored from the front as they are read; `compress` remembers the index just after the "::",
// or -1, and the pieces read after it are moved to the end afterwards.
std::optional<std::string> ParseIpv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  int pieceIndex = 0;
  int compress = -1;
  std::size_t p = 0;
  // Gives '\0' past the end, so looking ahead needs no bounds check of its own.
  const auto at = [&](std::size_t i) { return i < input.size() ? input[i] : '\0'; };
  const auto atEnd = [&] { return p >= input.size(); };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    // The "::" uses up one piece, left at zero, so it stands for at least one zero piece even when
    // seven others are written.
    compress = ++pieceIndex;
  }
  while (!atEnd()) {
    if (pieceIndex == 8) return std::nullopt;
    if (input[p] == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++pieceIndex;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && !atEnd() && HexValue(input[p]) >= 0) {
      value = value * 16 + static_cast<unsigned>(HexValue(input[p]));
      ++p;
      ++length;
    }
    // A dot shows that the digits just read began an IPv4 tail. They are given back and read again
    // as decimal; the tail takes two pieces, so at most six may come before it.
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= static_cast<std::size_t>(length);
      if (pieceIndex > 6) return std::nullopt;
      int numbersSeen = 0;
      while (!atEnd()) {
        int piece = -1;
        if (numbersSeen > 0) {
          if (input[p] == '.' && numbersSeen < 4)
            ++p;
          else
            return std::nullopt;
        }
        if (!IsAsciiDigit(at(p))) return std::nullopt;
        while (IsAsciiDigit(at(p))) {
          const int number = input[p] - '0';
          // -1 means no digit yet. A 0 followed by another digit is refused, so "01" fails here,
          // whereas ParseIpv4Number reads it as octal.
          if (piece == -1)
            piece = number;
          else if (piece == 0)
            return std::nullopt;
          else
            piece = piece * 10 + number;
          if (piece > 255) return std::nullopt;
          ++p;
        }
        // Two numbers share a piece: 192 and then 168 give 192 * 0x100 + 168 = 0xC0A8. The index
        // moves on after the second and the fourth.
        address[static_cast<std::size_t>(pieceIndex)] = static_cast<std::uint16_t>(
            address[static_cast<std::size_t>(pieceIndex)] * 0x100 + piece);
        ++numbersSeen;
        if (numbersSeen == 2 || numbersSeen == 4) ++pieceIndex;
      }
      if (numbersSeen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single colon must be followed by something, so "1:" fails. "1::" passes, as its second
      // colon is still there for the next round.
      if (atEnd()) return std::nullopt;
    } else if (!atEnd()) {
      return std::nullopt;
    }
    address[static_cast<std::size_t>(pieceIndex)] = static_cast<std::uint16_t>(value);
    ++pieceIndex;
  }
  if (compress != -1) {
    // Moves the pieces after "::" to the end, last one first, swapping them with zeros. For "::1",
    // compress is 1 and pieceIndex 2, so one swap takes the 1 from index 1 to index 7.
    int swaps = pieceIndex - compress;
    pieceIndex = 7;
    while (pieceIndex != 0 && swaps > 0) {
      std::swap(address[static_cast<std::size_t>(pieceIndex)],
                address[static_cast<std::size_t>(compress + swaps - 1)]);
      --pieceIndex;
      --swaps;
    }
  } else if (pieceIndex != 8) {
    return std::nullopt;
  }

  // The longest run of two or more zero pieces (the first of equal ones) is written as "::".
  int runStart = -1, runLength = 0;
  for (int i = 0; i < 8;) {
    if (address[static_cast<std::size_t>(i)] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[static_cast<std::size_t>(j)] == 0) ++j;
    if (j - i > runLength && j - i >= 2) runStart = i, runLength = j - i;
    i = j;
  }
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == runStart) {
      // After an earlier piece one colon is already written, so one more completes the "::"; at
      // the start both are needed.
      out += i == 0 ? "::" : ":";
      // One less than the run, since the loop's ++i adds the last step.
      i += runLength - 1;
      continue;
    }
    const unsigned piece = address[static_cast<std::size_t>(i)];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (piece >> shift) & 0xF;
      // Leading zeros are skipped, but the last digit is written regardless, so a zero piece
      // outside the run shows as "0".
      if (digit != 0 || started || shift == 0) {
        out += kLowerHexDigits[digit];
        started = true;
      }
    }
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// The order matters: decoding comes first, so that escaped letters and dots take part in the
// mapping, and the forbidden characters are looked for afterwards, so that none gets in through an
// escape or the mapping. The number test comes last, on the final lower-case name.
std::optional<std::string> ParseHost(std::string_view input) {
  if (input.empty()) return std::nullopt;
  if (input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    return ParseIpv6(input.substr(1, input.size() - 2));
  }
  std::string domain = PercentDecoded(input);
  // A name beyond ASCII, or with an A-label, goes through UTS 46; any other is only lower-cased.
  if (NeedsIdnaMapping(domain)) {
    std::optional<std::string> ascii = DomainToAscii(domain);
    if (!ascii) return std::nullopt;
    domain = std::move(*ascii);
  }
  for (char& c : domain) {
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    if (IsForbiddenDomainCodePoint(static_cast<unsigned char>(c))) return std::nullopt;
    c = AsciiLower(c);
  }
  if (domain.empty()) return std::nullopt;
  if (EndsInANumber(domain)) return ParseIpv4(domain);
  return domain;
}

std::uint16_t DefaultPort(WebScheme scheme) { return scheme == WebScheme::Https ? 443 : 80; }

bool IsSingleDotSegment(std::string_view segment) {
  return segment == "." || (segment.size() == 3 && segment[0] == '%' && segment[1] == '2' &&
                            AsciiLower(segment[2]) == 'e');
}

// Dots may be written as "%2e" in either case. PathAndAfter asks this of the encoded segment,
// which works because encoding leaves both '.' and '%' alone.
bool IsDoubleDotSegment(std::string_view segment) {
  if (segment == "..") return true;
  std::string lowered = LowerCopy(segment);
  return lowered == ".%2e" || lowered == "%2e." || lowered == "%2e%2e";
}

// Splits a path without its leading slash. The result has at least one segment, and a trailing
// slash gives an empty last one: "/a/" is "a" and "".
std::vector<std::string> SegmentsOf(std::string_view path) {
  std::vector<std::string> segments;
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    segments.emplace_back(path.substr(start, slash == path.npos ? path.npos : slash - start));
    if (slash == path.npos) return segments;
    start = slash + 1;
  }
}

std::string JoinedPath(const std::vector<std::string>& segments) {
  std::string path;
  for (const std::string& segment : segments) {
    path += '/';
    path += segment;
  }
  return path.empty() ? "/" : path;
}

// Good for a single Run, since Success moves the URL out. The scheme has to be set before
// Authority is called, which compares the port with that scheme's default.
class Parser {
 public:
  Parser(std::string_view input, const WebUrl* base, const QueryTextEncoder* queryEncoder)
      : base_(base), queryEncoder_(queryEncoder) {
    // Leading and trailing C0 controls and spaces go, and tabs and newlines wherever they are.
    std::size_t begin = 0, end = input.size();
    while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
    while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
    input_.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i)
      if (input[i] != '\t' && input[i] != '\n' && input[i] != '\r') input_ += input[i];
  }

  UrlParseResult Run() {
    const std::string_view in = input_;
    std::size_t schemeEnd = 0;
    // A schemeEnd of 0 means no scheme, which is unambiguous because a scheme needs at least one
    // letter. "a/b:c" has none, as the scan stops at '/'; "localhost:8080" has the scheme
    // "localhost".
    if (!in.empty() && IsAsciiAlpha(in[0])) {
      schemeEnd = 1;
      while (schemeEnd < in.size() &&
             (IsAsciiAlpha(in[schemeEnd]) || IsAsciiDigit(in[schemeEnd]) || in[schemeEnd] == '+' ||
              in[schemeEnd] == '-' || in[schemeEnd] == '.'))
        ++schemeEnd;
      if (schemeEnd >= in.size() || in[schemeEnd] != ':') schemeEnd = 0;
    }

    if (schemeEnd == 0) {
      if (!base_) return Failure();
      url_.scheme = base_->scheme;
      return Relative(in);
    }

    const std::string scheme = LowerCopy(in.substr(0, schemeEnd));
    if (scheme != "http" && scheme != "https") {
      UrlParseResult result;
      result.status = UrlParseStatus::NotHttp;
      result.scheme = scheme;
      return result;
    }
    url_.scheme = scheme == "https" ? WebScheme::Https : WebScheme::Http;
    const std::string_view rest = in.substr(schemeEnd + 1);
    // "http:x" against an http base is relative to it, unless "//" follows.
    if (base_ && base_->scheme == url_.scheme && !BeginsWith(rest, "//")) return Relative(rest);
    return Authority(SkipSlashes(rest));
  }

 private:
  static std::string_view SkipSlashes(std::string_view text) {
    while (!text.empty() && IsSlash(text.front())) text.remove_prefix(1);
    return text;
  }

  // A default-made result stands for failure, so the default status must not be Ok.
  static UrlParseResult Failure() { return {}; }

  UrlParseResult Success() {
    UrlParseResult result;
    result.status = UrlParseStatus::Ok;
    result.url = std::move(url_);
    return result;
  }

  void CopyBaseAuthority() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
  }

  // Resolves a reference against base_, which must not be null. The more of the front the
  // reference gives, the less is copied; the base's fragment is dropped in each case, even for an
  // empty reference.
  UrlParseResult Relative(std::string_view rest) {
    if (rest.empty()) {
      CopyBaseAuthority();
      url_.path = base_->path;
      url_.query = base_->query;
      return Success();
    }
    const char c = rest.front();
    if (IsSlash(c)) {
      // Must come before the base's authority is copied, or a new host without user information or
      // port would keep the base's.
      if (rest.size() > 1 && IsSlash(rest[1])) return Authority(SkipSlashes(rest));
      CopyBaseAuthority();
      return PathAndAfter(rest.substr(1), {});
    }
    CopyBaseAuthority();
    if (c == '?') {
      url_.path = base_->path;
      return QueryAndAfter(rest.substr(1));
    }
    if (c == '#') {
      url_.path = base_->path;
      url_.query = base_->query;
      url_.fragment = Encoded(rest.substr(1), InFragmentSet);
      return Success();
    }
    // The last segment of the base is replaced: "c" against "/a/b" or "/a/" gives "/a/c".
    std::vector<std::string> segments = SegmentsOf(base_->path);
    if (!segments.empty()) segments.pop_back();
    return PathAndAfter(rest, std::move(segments));
  }

  // From the authority (its slashes skipped) on: user information up to the last '@', the host,
  // the port, and then the path.
  UrlParseResult Authority(std::string_view rest) {
    std::size_t end = 0;
    while (end < rest.size() && !IsSlash(rest[end]) && rest[end] != '?' && rest[end] != '#') ++end;
    std::string_view authority = rest.substr(0, end);
    // The last '@' ends the user information and earlier ones are escaped into it. Within it the
    // first ':' parts name from password, and later colons belong to the password.
    const std::size_t at = authority.rfind('@');
    if (at != authority.npos) {
      const std::string_view userinfo = authority.substr(0, at);
      const std::size_t colon = userinfo.find(':');
      url_.username = Encoded(userinfo.substr(0, colon), InUserinfoSet);
      if (colon != userinfo.npos)
        url_.password = Encoded(userinfo.substr(colon + 1), InUserinfoSet);
      authority.remove_prefix(at + 1);
      if (authority.empty()) return Failure();
    }

    // Colons within brackets belong to an IPv6 address: in "[::1]:8080" only the one after ']'
    // starts the port.
    std::size_t colon = authority.npos;
    bool insideBrackets = false;
    for (std::size_t i = 0; i < authority.size() && colon == authority.npos; ++i) {
      if (authority[i] == '[') insideBrackets = true;
      if (authority[i] == ']') insideBrackets = false;
      if (authority[i] == ':' && !insideBrackets) colon = i;
    }
    std::optional<std::string> host = ParseHost(authority.substr(0, colon));
    if (!host) return Failure();
    url_.host = std::move(*host);
    if (colon != authority.npos) {
      const std::string_view digits = authority.substr(colon + 1);
      std::uint32_t port = 0;
      for (char c : digits) {
        if (!IsAsciiDigit(c)) return Failure();
        port = port * 10 + static_cast<std::uint32_t>(c - '0');
        // Checked at each digit, so the number cannot overflow however many digits follow.
        if (port > 65535) return Failure();
      }
      // The default port is left unset, as is an empty one ("h:"), so a port that is set differs
      // from the scheme's default and has to be written out.
      if (!digits.empty() && port != DefaultPort(url_.scheme))
        url_.port = static_cast<std::uint16_t>(port);
    }
    std::string_view path = rest.substr(end);
    // PathAndAfter expects the text after the leading slash; leaving it on would add an empty
    // first segment.
    if (!path.empty() && IsSlash(path.front())) path.remove_prefix(1);
    return PathAndAfter(path, {});
  }

  // The path segments of `rest` added to `segments`, up to '?' or '#', and what follows them.
  UrlParseResult PathAndAfter(std::string_view rest, std::vector<std::string> segments) {
    std::size_t i = 0;
    std::string buffer;
    while (true) {
      // The bytes up to the next separator, '?', '#' or the end make one segment.
      std::size_t end = i;
      while (end < rest.size() && !IsSlash(rest[end]) && rest[end] != '?' && rest[end] != '#')
        ++end;
      AppendEncoded(buffer, rest.substr(i, end - i), InPathSet);
      const bool last = end >= rest.size() || !IsSlash(rest[end]);
      if (IsDoubleDotSegment(buffer)) {
        // At the root there is nothing to remove, so surplus ".." segments are ignored.
        if (!segments.empty()) segments.pop_back();
        // A final dot segment leaves a trailing slash: "a/b/.." becomes "/a/", not "/a". In the
        // middle it adds nothing: "a/b/../c" is "/a/c".
        if (last) segments.emplace_back();
      } else if (IsSingleDotSegment(buffer)) {
        if (last) segments.emplace_back();
      } else {
        segments.push_back(std::move(buffer));
      }
      // The buffer may have been moved from just above; clearing it gives it a known state for the
      // next segment.
      buffer.clear();
      i = end;
      if (last) break;
      ++i;
    }
    url_.path = JoinedPath(segments);
    if (i >= rest.size()) return Success();
    if (rest[i] == '?') return QueryAndAfter(rest.substr(i + 1));
    url_.fragment = Encoded(rest.substr(i + 1), InFragmentSet);
    return Success();
  }

  // The query alone follows the document's encoding; path and fragment are escaped from their
  // UTF-8 bytes. The query is set even when empty, so a bare "?" is kept in the written URL,
  // unlike a missing query.
  UrlParseResult QueryAndAfter(std::string_view rest) {
    const std::size_t hash = rest.find('#');
    if (queryEncoder_ && queryEncoder_->encoding() != Encoding::Utf8) {
      std::string query;
      queryEncoder_->Encode(rest.substr(0, hash), InSpecialQuerySet, query);
      url_.query = std::move(query);
    } else {
      url_.query = Encoded(rest.substr(0, hash), InSpecialQuerySet);
    }
    if (hash != rest.npos) url_.fragment = Encoded(rest.substr(hash + 1), InFragmentSet);
    return Success();
  }

  // Borrowed, and null when there is no base; Run refuses a reference without a scheme in that
  // case.
  const WebUrl* base_;
  const QueryTextEncoder* queryEncoder_;
  // The cleaned copy that the views passed between the methods point into, so it must not change
  // during Run.
  std::string input_;
  WebUrl url_;
};

}  // namespace

std::string_view WebUrl::SchemeName() const {
  return scheme == WebScheme::Https ? "https" : "http";
}

// The port to connect to: `port` itself is empty when the URL uses its scheme's default.
std::uint16_t WebUrl::EffectivePort() const { return port ? *port : DefaultPort(scheme); }

// Leaves out user information. An IPv6 host already carries its brackets, so the port can be added
// directly.
std::string WebUrl::Origin() const {
  std::string origin(SchemeName());
  origin += "://";
  origin += host;
  if (port) origin += ':' + std::to_string(*port);
  return origin;
}

std::string WebUrl::PathAndQuery() const { return query ? path + '?' + *query : path; }

std::string WebUrl::HrefWithoutFragment() const {
  std::string href(SchemeName());
  href += "://";
  if (HasCredentials()) {
    href += username;
    if (!password.empty()) href += ':' + password;
    href += '@';
  }
  href += host;
  if (port) href += ':' + std::to_string(*port);
  href += PathAndQuery();
  return href;
}

std::string WebUrl::Href() const {
  return fragment ? HrefWithoutFragment() + '#' + *fragment : HrefWithoutFragment();
}

WebUrl WebUrl::WithoutCredentials() const {
  WebUrl url = *this;
  url.username.clear();
  url.password.clear();
  return url;
}

UrlParseResult ParseWebUrl(std::string_view input, const WebUrl* base,
                           const QueryTextEncoder* queryEncoder) {
  return Parser(input, base, queryEncoder).Run();
}

// Folds both other outcomes, an invalid URL and one of another scheme, into nullopt. A caller that
// must tell them apart, or wants the scheme's name, needs ParseWebUrl.
std::optional<WebUrl> ParseHttpUrl(std::string_view input, const WebUrl* base,
                                   const QueryTextEncoder* queryEncoder) {
  UrlParseResult result = ParseWebUrl(input, base, queryEncoder);
  if (result.status != UrlParseStatus::Ok) return std::nullopt;
  return std::move(result.url);
}
