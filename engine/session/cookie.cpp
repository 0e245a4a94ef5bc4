/*
 * Reads Set-Cookie values and their dates, and answers whether a host or path falls within a
 * cookie's. ParseSetCookie splits a value at its semicolons and hands each attribute to
 * TakeAttribute, which reads Expires through ParseCookieDate; that one cuts the date into tokens
 * and lets TakeDateToken fill a DateParts. The path and domain functions work on their arguments
 * alone. Nothing here keeps state between calls or decides whether a cookie is stored.
 */
#include "engine/session/cookie.h"

#include <arpa/inet.h>

#include <array>

#include "base/text_util.h"

namespace {

std::string_view TrimmedBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// A cookie-date's delimiters (5.1.1): tab, the printable bytes but digits, letters and ':'.
bool IsDateDelimiter(char c) {
  const auto u = static_cast<unsigned char>(c);
  // '-' is a delimiter, so "06-Nov-94" gives three tokens; ':' (0x3A) falls between two ranges, so
  // "08:49:37" stays one.
  return u == 0x09 || (u >= 0x20 && u <= 0x2F) || (u >= 0x3B && u <= 0x40) ||
         (u >= 0x5B && u <= 0x60) || (u >= 0x7B && u <= 0x7E);
}

// Leading digits, from `least` to `most` of them, then anything that is no digit; -1 otherwise.
int LeadingNumber(std::string_view token, std::size_t least, std::size_t most, std::size_t& used) {
  used = 0;
  int value = 0;
  while (used < token.size() && IsAsciiDigit(token[used]) && used < most)
    value = value * 10 + (token[used++] - '0');
  // A digit left over after `most` digits refuses the token: "1994" read as a day (1 to 2 digits)
  // gives -1 and stays free for the year, while "06th" gives 6 with `used` at 2.
  if (used < least || (used < token.size() && IsAsciiDigit(token[used]))) return -1;
  return value;
}

// hms-time: 1*2DIGIT ":" 1*2DIGIT ":" 1*2DIGIT, then anything.
bool ReadTime(std::string_view token, int& hour, int& minute, int& second) {
  std::array<int, 3> parts{};
  for (std::size_t i = 0; i < 3; ++i) {
    std::size_t used = 0;
    parts[i] = LeadingNumber(token, 1, 2, used);
    if (parts[i] < 0) return false;
    token.remove_prefix(used);
    if (i < 2) {
      if (token.empty() || token.front() != ':') return false;
      token.remove_prefix(1);
    }
  }
  // Written only once all three numbers are read, so a failed try leaves the caller's values
  // alone.
  hour = parts[0];
  minute = parts[1];
  second = parts[2];
  return true;
}

// The month counted from 0, as tm_mon wants it, or -1. The first three letters decide, in either
// case: "Nov" and "november" both give 10.
int MonthOf(std::string_view token) {
  static constexpr const char* kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                            "jul", "aug", "sep", "oct", "nov", "dec"};
  if (token.size() < 3) return -1;
  const std::string prefix = LowerCopy(std::string(token.substr(0, 3)));
  for (int i = 0; i < 12; ++i)
    if (prefix == kMonths[i]) return i;
  return -1;
}

// The parts found so far. -1 marks a part not yet found; minute and second need no mark, as they
// are set together with hour.
struct DateParts {
  int hour = -1, minute = 0, second = 0, day = -1, month = -1, year = -1;
};

// Gives a token to the first part still missing that can read it, in the order time, day, month,
// year; a token none can read is dropped. In "Sun, 06 Nov 1994 08:49:37 GMT", "Sun" and "GMT" are
// dropped, "06" becomes the day and "1994" the year. The order matters: a two-digit number is the
// day until a day is found, and only then a year.
void TakeDateToken(std::string_view token, DateParts& parts) {
  std::size_t used = 0;
  int hour = 0, minute = 0, second = 0;
  if (parts.hour < 0 && ReadTime(token, hour, minute, second)) {
    parts.hour = hour;
    parts.minute = minute;
    parts.second = second;
    return;
  }
  if (parts.day < 0) {
    const int day = LeadingNumber(token, 1, 2, used);
    if (day >= 0) {
      parts.day = day;
      return;
    }
  }
  if (parts.month < 0) {
    const int month = MonthOf(token);
    if (month >= 0) {
      parts.month = month;
      return;
    }
  }
  if (parts.year < 0) {
    const int year = LeadingNumber(token, 2, 4, used);
    if (year >= 0) parts.year = year;
  }
}

// The cookie's attribute `name` (lower case) with its value.
void TakeAttribute(std::string_view name, std::string_view value, SetCookie& cookie) {
  const std::string lowered = LowerCopy(std::string(name));
  if (lowered == "expires") {
    // An unreadable date leaves an earlier Expires in force.
    if (const std::optional<std::time_t> when = ParseCookieDate(value)) cookie.expires = when;
  } else if (lowered == "max-age") {
    const bool negative = !value.empty() && value.front() == '-';
    const std::string_view digits = negative ? value.substr(1) : value;
    // At most 15 digits, so that the sum below cannot overflow a long long. A longer, empty or
    // non-numeric value is ignored and an earlier Max-Age stays.
    if (digits.empty() || digits.size() > 15) return;
    long long seconds = 0;
    for (char c : digits) {
      if (!IsAsciiDigit(c)) return;
      seconds = seconds * 10 + (c - '0');
    }
    cookie.maxAge = negative ? -seconds : seconds;
  } else if (lowered == "domain") {
    if (value.empty()) return;
    if (value.front() == '.') value.remove_prefix(1);
    cookie.domain = LowerCopy(std::string(value));
  } else if (lowered == "path") {
    // Unlike the other attributes, a Path that does not begin with '/' clears an earlier one, so
    // the last Path decides.
    cookie.path =
        !value.empty() && value.front() == '/' ? std::optional<std::string>(value) : std::nullopt;
  } else if (lowered == "secure") {
    cookie.secure = true;
  } else if (lowered == "httponly") {
    cookie.httpOnly = true;
  }
}

}  // namespace

std::optional<SetCookie> ParseSetCookie(std::string_view line) {
  const std::size_t semicolon = line.find(';');
  const std::string_view pair = line.substr(0, semicolon);
  // The first '=' divides the pair, so "a=1=2" is the cookie "a" with the value "1=2".
  const std::size_t equals = pair.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  SetCookie cookie;
  cookie.name = std::string(TrimmedBlanks(pair.substr(0, equals)));
  cookie.value = std::string(TrimmedBlanks(pair.substr(equals + 1)));
  if (cookie.name.empty()) return std::nullopt;
  std::string_view rest = semicolon == std::string_view::npos ? "" : line.substr(semicolon + 1);
  while (!rest.empty()) {
    const std::size_t next = rest.find(';');
    const std::string_view attribute = rest.substr(0, next);
    rest = next == std::string_view::npos ? "" : rest.substr(next + 1);
    const std::size_t sign = attribute.find('=');
    const std::string_view name = TrimmedBlanks(attribute.substr(0, sign));
    const std::string_view value =
        sign == std::string_view::npos ? "" : TrimmedBlanks(attribute.substr(sign + 1));
    // Attributes are taken in the order they came, so a later valid one replaces an earlier one of
    // the same name.
    TakeAttribute(name, value, cookie);
  }
  return cookie;
}

std::optional<std::time_t> ParseCookieDate(std::string_view text) {
  DateParts parts;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && IsDateDelimiter(text[at])) ++at;
    const std::size_t begin = at;
    while (at < text.size() && !IsDateDelimiter(text[at])) ++at;
    if (at > begin) TakeDateToken(text.substr(begin, at - begin), parts);
  }
  // Two-digit years: 70 to 99 become 1970 to 1999, and 0 to 69 become 2000 to 2069. The second
  // test cannot catch a year the first has raised.
  if (parts.year >= 70 && parts.year <= 99) parts.year += 1900;
  if (parts.year >= 0 && parts.year <= 69) parts.year += 2000;
  // The lower bounds also refuse parts still at -1, those no token supplied.
  if (parts.hour < 0 || parts.day < 1 || parts.day > 31 || parts.month < 0 || parts.year < 1601 ||
      parts.hour > 23 || parts.minute > 59 || parts.second > 59)
    return std::nullopt;
  std::tm tm{};
  tm.tm_year = parts.year - 1900;
  tm.tm_mon = parts.month;
  tm.tm_mday = parts.day;
  tm.tm_hour = parts.hour;
  tm.tm_min = parts.minute;
  tm.tm_sec = parts.second;
  const std::time_t when = timegm(&tm);
  // timegm carries surplus days into the next month and writes the result back: 30 February comes
  // back as 1 or 2 March, and the changed day gives it away.
  if (tm.tm_mday != parts.day) return std::nullopt;  // a day the month does not have
  return when;
}

std::string DefaultCookiePath(std::string_view requestPath) {
  requestPath = requestPath.substr(0, requestPath.find_first_of("?#"));
  if (requestPath.empty() || requestPath.front() != '/') return "/";
  const std::size_t last = requestPath.rfind('/');
  // A '/' at 0 is the only one, and cutting there would leave an empty path; "/docs/a.html" gives
  // "/docs".
  if (last == 0) return "/";
  return std::string(requestPath.substr(0, last));
}

bool PathMatches(std::string_view requestPath, std::string_view cookiePath) {
  requestPath = requestPath.substr(0, requestPath.find_first_of("?#"));
  if (requestPath.empty()) requestPath = "/";
  if (requestPath == cookiePath) return true;
  if (!requestPath.starts_with(cookiePath)) return false;
  // The prefix must end at a component: "/docs" takes "/docs/a" but not "/docsearch". The index is
  // in range, because a path that begins with cookiePath without equalling it is longer.
  // cookiePath must not be empty, as its last byte is read.
  return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

bool IsIpAddress(std::string_view host) {
  if (!host.empty() && host.front() == '[') return true;
  std::string text(host);
  // 16 bytes hold an IPv6 address, the larger of the two forms inet_pton writes here.
  unsigned char address[16];
  return inet_pton(AF_INET, text.c_str(), address) == 1 ||
         inet_pton(AF_INET6, text.c_str(), address) == 1;
}

bool DomainMatches(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  if (domain.empty() || host.size() <= domain.size() || !host.ends_with(domain)) return false;
  return host[host.size() - domain.size() - 1] == '.' && !IsIpAddress(host);
}
