#include "engine/links/url_split.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <optional>
#include <string_view>

#include "base/idna.h"
#include "base/text_util.h"

const SchemeEntry SchemeTable[] = {
    {kFtpKind, "ftp://"},    {kHttpKind, "http://"}, {kGopherKind, "gopher://"},
    {kHttpKind, "shttp://"}, {kFileKind, "file://"}, {0x1002, "mailto://"},
    {0x1005, "news://"},     {0x1006, "nntp://"},    {0x1008, "telnet://"},
    {0x1009, "wais://"},     {0x1003, "mid://"},     {0x1004, "cid://"},
    {0x1007, "prospero://"}, {0x100A, "afs://"},     {0, ""},
};

namespace {

// The port number after a host's last ':', read the way atoi reads: leading white space, one
// optional sign, then the leading digits; anything after them is ignored. The value is kept
// modulo 65536 while it is read, so any number of digits is safe.
std::uint16_t ParsePort(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsWhiteSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::uint32_t value = 0;
  for (; i < text.size() && IsAsciiDigit(text[i]); ++i)
    value = (value * 10 + static_cast<std::uint32_t>(text[i] - '0')) & 0xFFFFu;
  if (negative) value = (0x10000u - value) & 0xFFFFu;
  return static_cast<std::uint16_t>(value);
}

constexpr SchemeEntry kHttpsScheme{kHttpsKind, "https://"};

// The table entry whose prefix begins text (case-sensitive), or nullptr. The https entry stands
// outside the table and is tried only when asked for; no prefix of the table begins it.
const SchemeEntry* MatchScheme(std::string_view text, bool withHttps) {
  for (const SchemeEntry* entry = SchemeTable; entry->prefix[0] != '\0'; ++entry)
    if (BeginsWith(text, entry->prefix)) return entry;
  if (withHttps && BeginsWith(text, kHttpsScheme.prefix)) return &kHttpsScheme;
  return nullptr;
}

}  // namespace

int SplitUrl(const char* url, int& kind, std::string& host, std::string& path, std::uint16_t& port,
             bool withHttps) {
  if (!url) return 0;
  std::string_view text(url);
  while (!text.empty() && IsWhiteSpace(text.front())) text.remove_prefix(1);
  if (text.empty()) return 0;

  const SchemeEntry* scheme = MatchScheme(text, withHttps);
  if (!scheme) {
    kind = kNoSchemeKind;
    return 0;
  }
  kind = scheme->kind;
  text.remove_prefix(std::string_view(scheme->prefix).size());

  // A file URL is all path: nothing is split off.
  if (kind == kFileKind) {
    host.clear();
    path.assign(text);
    port = 0;
    return 1;
  }

  // Only '/' ends the host; '?' and '#' before it stay in the host.
  std::string_view hostPart = text;
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) {
    path.clear();
  } else {
    path.assign(text.substr(slash));
    hostPart = text.substr(0, slash);
  }

  // The port follows the host's last ':'; in an IPv6 address written in brackets ("[::1]:8080")
  // the colons before the closing ']' are the address's own.
  std::size_t colon = hostPart.rfind(':');
  if (!hostPart.empty() && hostPart.front() == '[') {
    const std::size_t close = hostPart.find(']');
    if (close != std::string_view::npos && colon < close) colon = std::string_view::npos;
  }
  if (colon == std::string_view::npos) {
    port = 0;
  } else {
    port = ParsePort(hostPart.substr(colon + 1));
    hostPart = hostPart.substr(0, colon);
  }
  if (kind == kHttpsKind && port == 0) port = kDefaultHttpsPort;
  host.assign(hostPart);
  return 1;
}

bool IsBracketedIpv6Address(std::string_view host) {
  if (host.size() < 2 || host.front() != '[' || host.back() != ']') return false;
  const std::string inside(host.substr(1, host.size() - 2));
  in6_addr address{};
  return ::inet_pton(AF_INET6, inside.c_str(), &address) == 1;
}

std::string AsciiHostName(std::string host) {
  bool beyondAscii = false;
  for (char c : host) beyondAscii = beyondAscii || static_cast<unsigned char>(c) >= 0x80;
  if (!beyondAscii) return host;
  std::optional<std::string> ascii = DomainToAscii(host);
  return ascii ? std::move(*ascii) : host;
}
