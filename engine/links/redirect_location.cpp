#include "engine/links/redirect_location.h"

#include "base/text_util.h"

namespace {

// Everything before the path of a URL: scheme prefix, host and port as written.
std::string OriginOf(const std::string& url) {
  std::size_t start = 0;
  while (start < url.size() && IsWhiteSpace(url[start])) ++start;
  std::size_t hostStart = url.find("://", start);
  if (hostStart == std::string::npos) return url.substr(start);
  std::size_t pathStart = url.find('/', hostStart + 3);
  return url.substr(start, pathStart == std::string::npos ? std::string::npos : pathStart - start);
}

// The length of the value's scheme, up to its ':' (a letter, then letters, digits, '+', '-' or
// '.'); 0 when it has none.
std::size_t SchemeLength(std::string_view location) {
  if (location.empty() || !IsAsciiAlpha(location[0])) return 0;
  for (std::size_t i = 1; i < location.size(); ++i) {
    char c = location[i];
    if (c == ':') return i;
    if (!IsAsciiAlphanumeric(c) && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

bool IsFetchedScheme(std::string_view lowered) {
  return lowered == "http" || lowered == "shttp" || lowered == "https";
}

}  // namespace

std::string ResolveLocation(const std::string& url, const std::string& path,
                            std::string_view location) {
  location = TrimWhiteSpace(location);
  if (const std::size_t schemeLength = SchemeLength(location); schemeLength > 0) {
    std::string absolute(location);
    const std::string scheme = LowerCopy(location.substr(0, schemeLength));
    if (IsFetchedScheme(scheme)) absolute.replace(0, schemeLength, scheme);
    return absolute;
  }
  // The URL as it was split and fetched: up to a NUL, should a Location have brought one.
  std::string origin = OriginOf(url.c_str());
  if (BeginsWith(location, "//")) return origin.substr(0, origin.find("//")).append(location);
  if (BeginsWith(location, "/")) return origin.append(location);
  std::string directory = path.substr(0, path.rfind('/') + 1);
  return (origin + directory).append(location);
}
