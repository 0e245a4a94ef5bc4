/*
 * Maps a file name to a media type by looking up its lower-cased extension in a fixed table with a
 * binary search. The table must stay sorted by byte order and hold lower-case extensions, or
 * lookups would miss entries that are there.
 */
#include "serve/content_types.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "base/name_shortening.h"
#include "base/text_util.h"

namespace {

struct TypeOfExtension {
  std::string_view extension;  // lower case, with its '.'
  std::string_view type;
};

// Sorted by extension, for binary search.
constexpr TypeOfExtension kTypes[] = {
    {".aac", "audio/aac"},
    {".apng", "image/apng"},
    {".atom", "application/atom+xml"},
    {".avif", "image/avif"},
    {".bmp", "image/bmp"},
    {".css", "text/css"},
    {".csv", "text/csv"},
    {".eot", "application/vnd.ms-fontobject"},
    {".flac", "audio/flac"},
    {".gif", "image/gif"},
    {".gz", "application/gzip"},
    {".htm", "text/html"},
    {".html", "text/html"},
    {".ico", "image/vnd.microsoft.icon"},
    {".ics", "text/calendar"},
    {".jpeg", "image/jpeg"},
    {".jpg", "image/jpeg"},
    {".js", "text/javascript"},
    {".json", "application/json"},
    {".jsonld", "application/ld+json"},
    {".m4a", "audio/mp4"},
    {".m4v", "video/mp4"},
    {".map", "application/json"},
    {".md", "text/markdown"},
    {".mjs", "text/javascript"},
    {".mp3", "audio/mpeg"},
    {".mp4", "video/mp4"},
    {".oga", "audio/ogg"},
    {".ogg", "audio/ogg"},
    {".ogv", "video/ogg"},
    {".opus", "audio/ogg"},
    {".otf", "font/otf"},
    {".pdf", "application/pdf"},
    {".png", "image/png"},
    {".rss", "application/rss+xml"},
    {".shtml", "text/html"},
    {".svg", "image/svg+xml"},
    {".svgz", "image/svg+xml"},
    {".tif", "image/tiff"},
    {".tiff", "image/tiff"},
    {".ttf", "font/ttf"},
    {".txt", "text/plain"},
    {".vtt", "text/vtt"},
    {".wasm", "application/wasm"},
    {".wav", "audio/wav"},
    {".weba", "audio/webm"},
    {".webm", "video/webm"},
    {".webp", "image/webp"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".xht", "application/xhtml+xml"},
    {".xhtml", "application/xhtml+xml"},
    {".xml", "application/xml"},
    {".xsl", "application/xml"},
    {".zip", "application/zip"},
};

}  // namespace

std::string_view ContentTypeOfName(std::string_view name) {
  // The table is compared byte for byte, so without the lower-casing ".JPG" would not match
  // ".jpg".
  const std::string extension = LowerCopy(NameExtension(name));
  // Finds the first entry not less than the extension, which is either the match or the place
  // where it would stand.
  const auto found = std::lower_bound(
      std::begin(kTypes), std::end(kTypes), extension,
      [](const TypeOfExtension& entry, const std::string& key) { return entry.extension < key; });
  // The end is tested first, since it must not be dereferenced: ".zzz" sorts after ".zip" and
  // lands there. Landing on an entry is no match by itself: ".jpe" stops at ".jpeg", differs from
  // it and so gets the fallback type.
  if (found == std::end(kTypes) || found->extension != extension) return "application/octet-stream";
  // The view refers to a string literal, so it stays valid after `name` and the local extension
  // are gone.
  return found->type;
}
