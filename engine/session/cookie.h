#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

// One cookie as RFC 6265 keeps it (section 5.3): where it is sent, until when, and over what.
struct Cookie {
  std::string name, value;
  std::string domain;    // lower case, without a leading '.'
  bool hostOnly = true;  // sent to `domain` alone, not to its subdomains
  std::string path = "/";
  bool secure = false;    // sent over https only
  bool httpOnly = false;  // kept as it came; every cookie here is HTTP's
  bool persistent = false;
  std::time_t expiry = 0;        // with `persistent`: the first second it no longer holds
  std::time_t creation = 0;      // when it was first set, for the order of the Cookie line
  unsigned long long order = 0;  // the order it was first set in, within one second
};

// A Set-Cookie value read as RFC 6265 section 5.2 reads it, before the storage model judges it:
// the name and value (nothing without an '=', or with an empty name), and the attributes that
// came.
struct SetCookie {
  std::string name, value;
  std::optional<std::time_t> expires;  // Expires, read as a cookie-date
  std::optional<long long> maxAge;     // Max-Age in seconds; negative or 0 for "now"
  std::optional<std::string> domain;   // Domain, lower-cased, its leading '.' taken off
  std::optional<std::string> path;     // Path, when it begins with '/'
  bool secure = false;
  bool httpOnly = false;
};

std::optional<SetCookie> ParseSetCookie(std::string_view line);

// A date of a cookie's Expires as RFC 6265 section 5.1.1 reads it: the time, the day of the
// month, the month and the year among the tokens, in any order and form the common browsers
// take; nothing when one is missing or out of range.
std::optional<std::time_t> ParseCookieDate(std::string_view text);

// The path of a request's URL that a cookie without a Path attribute belongs to (5.1.4): up to
// its last '/', "/" when that is the first; without the query.
std::string DefaultCookiePath(std::string_view requestPath);

// Whether a request's path is within a cookie's path (5.1.4).
bool PathMatches(std::string_view requestPath, std::string_view cookiePath);

// Whether `host` is within `domain` (5.1.3): the same name, or a name that ends in "." and
// the domain, when the host is not an IP address.
bool DomainMatches(std::string_view host, std::string_view domain);

// Whether `host` is an IPv4 address in dotted form or an IPv6 address (with or without its
// brackets).
bool IsIpAddress(std::string_view host);
