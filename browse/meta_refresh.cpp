/*
 * Finds where the URL lies in a refresh value, with one index that moves only forward over the
 * time, the separator and the optional prefix; the result is a span into the content, with nothing
 * copied.
 */
#include "browse/meta_refresh.h"

#include "base/text_util.h"

std::optional<RefreshUrl> ParseRefreshUrl(std::string_view content) {
  const std::size_t size = content.size();
  std::size_t i = 0;
  const auto skipSpace = [&] {
    while (i < size && IsHtmlSpace(content[i])) ++i;
  };
  const auto next = [&](char lower) { return i < size && AsciiLower(content[i]) == lower; };

  skipSpace();
  const std::size_t timeStart = i;
  while (i < size && IsAsciiDigit(content[i])) ++i;
  // Digits may be missing only before a dot: ".5;a" has a time, ";a" has none.
  if (i == timeStart && (i >= size || content[i] != '.')) return std::nullopt;
  while (i < size && (IsAsciiDigit(content[i]) || content[i] == '.')) ++i;

  if (i < size) {
    if (content[i] != ';' && content[i] != ',' && !IsHtmlSpace(content[i])) return std::nullopt;
    skipSpace();
    if (i < size && (content[i] == ';' || content[i] == ',')) ++i;
    skipSpace();
  }
  if (i >= size) return std::nullopt;

  // "url=" may come first; without all of it the URL starts where "url" would have.
  std::size_t urlStart = i;
  // The index runs ahead while urlStart stays, so "5; urls.html" gives offset 3 and the whole
  // "urls.html", while "5; url=a" gives offset 7.
  if (next('u')) {
    ++i;
    if (next('r')) {
      ++i;
      if (next('l')) {
        ++i;
        skipSpace();
        if (i < size && content[i] == '=') {
          ++i;
          skipSpace();
          urlStart = i;
        }
      }
    }
  }
  RefreshUrl url;
  std::size_t urlEnd = size;
  if (urlStart < size && (content[urlStart] == '"' || content[urlStart] == '\'')) {
    url.quote = content[urlStart];
    ++urlStart;
    // Without a closing quote the URL runs to the end, but url.quote stays set.
    const std::size_t close = content.find(url.quote, urlStart);
    if (close != content.npos) urlEnd = close;
  }
  // The URL parser drops trailing white space and controls; the span leaves them out as well.
  while (urlEnd > urlStart && static_cast<unsigned char>(content[urlEnd - 1]) <= 0x20) --urlEnd;
  if (urlEnd == urlStart) return std::nullopt;
  url.offset = urlStart;
  url.length = urlEnd - urlStart;
  return url;
}
