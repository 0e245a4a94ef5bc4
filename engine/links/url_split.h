#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Kind codes of URL schemes. Only kHttpKind is fetched, and kHttpsKind where https is on.
inline constexpr int kFtpKind = 1;
inline constexpr int kGopherKind = 2;
inline constexpr int kHttpKind = 3;  // "http://" and "shttp://"
inline constexpr int kNoSchemeKind = 4096;
inline constexpr int kFileKind = 4097;
// "https://", known only where https is switched on; fetched over TLS.
inline constexpr int kHttpsKind = 0x100B;
inline constexpr std::uint16_t kDefaultHttpsPort = 443;
// The port an http URL that names none is fetched on (where the system's services database
// does not say otherwise).
inline constexpr std::uint16_t kDefaultHttpPort = 80;

// The longest URL the engine queues, follows or fetches. A longer one is refused wherever it
// turns up, so that a long base path cannot multiply through every link resolved against it.
inline constexpr std::size_t kMaxUrlBytes = 4096;

inline bool IsUrlTooLong(std::string_view url) { return url.size() > kMaxUrlBytes; }

// The URL or link without its fragment: the first '#' and everything after it are cut. A
// fragment names a place inside a document, so it is never sent and never makes an entry.
inline std::string_view WithoutFragment(std::string_view url) {
  return url.substr(0, url.find('#'));
}

struct SchemeEntry {
  int kind;
  const char* prefix;
};

// The scheme prefixes in the order they are tried, ended by {0, ""}.
extern const SchemeEntry SchemeTable[];

// Splits url into its scheme kind, host, path (from the first '/' after the host, or empty) and
// port (0 when none is named). The port follows the host part's last ':', except in an IPv6
// address in brackets, whose host keeps its brackets: "http://[::1]:8080/" gives "[::1]", 8080.
// Returns 1 on success; 0 for an absent or blank url, and 0 with kind 4096 when no prefix matches
// (prefixes are case-sensitive). On 0, host, path and port are left untouched. With `withHttps`,
// "https://" is known too, as kHttpsKind, split like an http URL but with port 443 where none (or
// 0) is named; every other url splits the same either way.
int SplitUrl(const char* url, int& kind, std::string& host, std::string& path, std::uint16_t& port,
             bool withHttps = false);

inline int SplitUrl(const std::string& url, int& kind, std::string& host, std::string& path,
                    std::uint16_t& port, bool withHttps = false) {
  return SplitUrl(url.c_str(), kind, host, path, port, withHttps);
}

// Whether a host as SplitUrl gives it is an IPv6 address in brackets, "[::1]" or "[2001:db8::7]"
// (no zone, as in URLs).
bool IsBracketedIpv6Address(std::string_view host);

// The host as the crawl asks for it, in the Host line, the connection and the local path: a name
// with bytes beyond ASCII in its ASCII form by UTS 46 ("bücher.example" is
// "xn--bcher-kva.example", base/idna.h), any other host as it is. A name UTS 46 refuses stays as
// it is, so that its lookup fails as it always has.
std::string AsciiHostName(std::string host);
