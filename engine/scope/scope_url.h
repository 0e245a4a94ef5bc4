#pragma once

#include <string>
#include <string_view>

// The parts of an absolute URL that the scope goes by, read the same way from the crawl's own
// URLs (as written in a page) and from the offline copy's (as a browser reads them).
struct ScopeUrl {
  std::string host;       // lower-cased, without user, port or brackets' contents changed
  std::string_view path;  // from its '/' up to the query or fragment; "/" when the URL has none
};

// Splits "scheme://user@host:port/path?query#fragment". A URL without "://" has an empty host
// and its whole text up to the query as its path.
ScopeUrl SplitScopeUrl(std::string_view url);

// The last component of a path, after its last '/'; empty for a directory ("/docs/").
std::string_view FileNameOf(std::string_view path);

// A path's folder, as wget takes a start page's: up to and with its last '/' ("/docs/v2/" for
// both "/docs/v2/" and "/docs/v2/index.html", "/docs/" for "/docs/v2").
std::string_view FolderOf(std::string_view path);

// Whether `host` is in `domain`, both lower-cased: the domain itself or a subdomain of it
// ("www.example.com" is in "example.com", "badexample.com" is not). A domain given with a
// leading dot (".example.com") takes in its subdomains only.
bool IsInDomain(std::string_view host, std::string_view domain);
