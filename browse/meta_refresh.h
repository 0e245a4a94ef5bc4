#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

// The URL in the content of <meta http-equiv="refresh" content="5; url=next.html">, read as the
// HTML standard's declarative refresh reads it: a time, then ';' or ',' and white space, then an
// optional "url=" (any case), then the URL, which runs to its closing quote when it begins with
// one and to the end otherwise.
struct RefreshUrl {
  std::size_t offset = 0;  // the URL's bytes within the (decoded) content value
  std::size_t length = 0;
  char quote = 0;  // the quote the URL is written in, or 0
};

// Nothing when the content has no valid time or no URL (a refresh of the page itself).
std::optional<RefreshUrl> ParseRefreshUrl(std::string_view content);
