#include "engine/archive/cdxj_index.h"

#include <algorithm>

#include "base/text_util.h"
#include "engine/archive/warc_fields.h"

namespace {

// A JSON string of the bytes: '"' and '\' escaped, control bytes and bytes from 128 up as
// \u00XX, so the line stays ASCII whatever a server wrote.
std::string JsonString(std::string_view text) {
  std::string json = "\"";
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (byte < 0x20 || byte >= 0x7F) {
      json += "\\u00";
      json += kLowerHexDigits[byte >> 4];
      json += kLowerHexDigits[byte & 0x0F];
    } else {
      json += c;
    }
  }
  return json + "\"";
}

// "www.", "www2." and the like at the start of a host.
std::size_t WwwPrefixOf(std::string_view host) {
  if (!BeginsWith(host, "www")) return 0;
  std::size_t at = 3;
  while (at < host.size() && IsAsciiDigit(host[at])) ++at;
  // Only digits may stand between "www" and the dot: "www2.example.org" gives 5, while "wwwx.org"
  // gives 0 and keeps its host whole.
  return at < host.size() && host[at] == '.' ? at + 1 : 0;
}

// The host's labels reversed and joined by commas.
std::string ReversedHost(std::string_view host) {
  std::string reversed;
  while (!host.empty()) {
    const std::size_t dot = host.rfind('.');
    const std::string_view label = dot == std::string_view::npos ? host : host.substr(dot + 1);
    // A trailing dot adds nothing: the empty label of "example.org." comes first, while the result
    // is still empty, so no comma follows it and the outcome is "org,example".
    if (!reversed.empty()) reversed += ',';
    reversed += label;
    host = dot == std::string_view::npos ? std::string_view() : host.substr(0, dot);
  }
  return reversed;
}

// The query's '&'-separated parts in sorted order.
std::string SortedQuery(std::string_view query) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t amp = query.find('&');
    parts.push_back(query.substr(0, amp));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  std::sort(parts.begin(), parts.end());
  std::string sorted;
  for (const std::string_view part : parts) {
    // Empty parts sort to the front and leave no '&' behind, so "b&&a" becomes "a&b".
    if (!sorted.empty()) sorted += '&';
    sorted += part;
  }
  return sorted;
}

// The authority's host and port as the key has them.
std::string KeyOfAuthority(std::string_view authority, std::string_view defaultPort) {
  authority.remove_prefix(
      authority.rfind('@') == std::string_view::npos ? 0 : authority.rfind('@') + 1);
  std::string_view port;
  const std::size_t colon = authority.rfind(':');
  // A last colon with a ']' after it lies inside an IPv6 address: "[::1]" has no port, while
  // "[::1]:8080" gives 8080.
  if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    port = authority.substr(colon + 1);
    authority = authority.substr(0, colon);
  }
  authority.remove_prefix(WwwPrefixOf(authority));
  std::string key = ReversedHost(authority);
  if (!port.empty() && port != defaultPort) key += ":" + std::string(port);
  return key;
}

}  // namespace

std::string SurtKey(std::string_view url) {
  const std::string lowered = LowerCopy(url);
  std::string_view rest = lowered;
  std::string_view defaultPort;
  if (BeginsWith(rest, "http://")) {
    defaultPort = "80";
    rest.remove_prefix(7);
  } else if (BeginsWith(rest, "https://")) {
    defaultPort = "443";
    rest.remove_prefix(8);
  } else {
    return std::string(url);
  }
  // The fragment goes before the path is looked for, or a '/' or '?' inside it could be taken for
  // the start of the path or query.
  rest = rest.substr(0, rest.find('#'));
  const std::size_t pathStart = rest.find_first_of("/?");
  std::string key = KeyOfAuthority(rest.substr(0, pathStart), defaultPort) + ")";
  rest = pathStart == std::string_view::npos ? std::string_view() : rest.substr(pathStart);
  const std::size_t question = rest.find('?');
  std::string_view path = rest.substr(0, question);
  if (path.empty()) path = "/";
  if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  key += path;
  if (question != std::string_view::npos && question + 1 < rest.size())
    key += "?" + SortedQuery(rest.substr(question + 1));
  return key;
}

std::string CdxjLine(const CdxjEntry& entry) {
  std::string stamp = WarcDate(entry.date);  // YYYY-MM-DDThh:mm:ssZ
  std::erase_if(stamp, [](char c) { return !IsAsciiDigit(c); });
  std::string json = "{\"url\": " + JsonString(entry.url);
  if (!entry.mime.empty()) json += ", \"mime\": " + JsonString(entry.mime);
  json += ", \"status\": \"" + std::to_string(entry.status) + "\"";
  json += ", \"digest\": " + JsonString(DigestValue(entry.digest));
  json += ", \"length\": \"" + std::to_string(entry.length) + "\"";
  json += ", \"offset\": \"" + std::to_string(entry.offset) + "\"";
  json += ", \"filename\": " + JsonString(entry.filename) + "}";
  return SurtKey(entry.url) + " " + stamp + " " + json;
}

// Lines of one key fall in time order, since the stamp right after the key has its largest unit
// first.
void SortCdxjLines(std::vector<std::string>& lines) { std::sort(lines.begin(), lines.end()); }
