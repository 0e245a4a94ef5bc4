/*
 * Turns URLs into '\'-separated local paths and writes relative links between such paths.
 * OfflineLocalPath puts the origin first, then a directory for each path segment, and ends with a
 * file name made from the last segment, the query and the kind. Each component is cut to the byte
 * limit on its own. RelativeLocalLink splits two finished paths again and escapes their components
 * for use in a link. Nothing is remembered between calls, so the same URL and kind give the same
 * path each time.
 */
#include "browse/offline_names.h"

#include <cstdint>
#include <vector>

#include "base/text_util.h"

namespace {

constexpr std::size_t kMaxComponentBytes = 255;
// An extension longer than this is no extension a browser goes by.
constexpr std::size_t kMaxExtensionBytes = 10;

bool EndsWithIgnoringCase(std::string_view text, std::string_view lowerSuffix) {
  if (text.size() < lowerSuffix.size()) return false;
  return LowerCopy(text.substr(text.size() - lowerSuffix.size())) == lowerSuffix;
}

bool IsAsciiAlphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The extension of a name, with its '.': letters and digits after the last '.' that is not the
// first byte. Empty when there is none.
std::string_view ExtensionOf(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == name.npos || dot == 0) return {};
  const std::string_view extension = name.substr(dot);
  // The size counts the '.', so "a." has no extension and ".html" measures 5.
  if (extension.size() < 2 || extension.size() > kMaxExtensionBytes + 1) return {};
  for (char c : extension.substr(1))
    if (!IsAsciiAlphanumeric(c)) return {};
  return extension;
}

// FNV-1a with 64 bits; the multiplication is meant to wrap. The result becomes part of file names,
// so a change here renames the shortened ones.
std::uint64_t Fnv1a64(std::string_view text) {
  std::uint64_t hash = 0xCBF29CE484222325ULL;
  for (char c : text) {
    // Without the cast, a byte from 0x80 up could be sign-extended and change the hash.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001B3ULL;
  }
  return hash;
}

// A component of at most 255 bytes: a longer one keeps its first bytes and its extension around
// '#' and the hash of the whole.
std::string Shortened(std::string component) {
  if (component.size() <= kMaxComponentBytes) return component;
  const std::string_view extension = ExtensionOf(component);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hash = "#";
  const std::uint64_t value = Fnv1a64(component);
  for (int shift = 60; shift >= 0; shift -= 4) hash += kHex[(value >> shift) & 0xF];
  // '#' and 16 hex digits take 17 bytes, so with ".html" the first 255 - 17 - 5 = 233 bytes are
  // kept. An extension has at most 11 bytes, so this cannot go below zero.
  const std::size_t keep = kMaxComponentBytes - hash.size() - extension.size();
  std::string shortened = component.substr(0, keep);
  shortened += hash;
  shortened += extension;
  return shortened;
}

// A path segment or query as a name's bytes: the separators a local path knows ('\' and '/')
// marked with '#', and "." and ".." spelt out (the URL parser never leaves them; a URL made by
// hand might).
std::string NameBytes(std::string_view text) {
  if (text == ".") return "%2E";
  if (text == "..") return "%2E%2E";
  std::string name;
  name.reserve(text.size());
  for (char c : text) {
    if (c == '\\')
      name += "#5C";
    else if (c == '/')
      name += "#2F";
    else
      name += c;
  }
  return name;
}

std::string DirectoryName(std::string_view segment) {
  // An empty segment, as between the slashes of "a//b", still needs a directory name of its own.
  if (segment.empty()) return "#";
  return Shortened(NameBytes(segment));
}

// With a query the kind's extension is added even if the segment has one: a page "a.html" with
// query "x=1" becomes "a.html?x=1.html". Without a query it is added only where missing.
std::string FileName(std::string_view segment, const std::optional<std::string>& query,
                     StoredKind kind) {
  std::string name = segment.empty()
                         ? std::string(kind == StoredKind::Stylesheet ? "index.css" : "index.html")
                         : NameBytes(segment);
  if (query) {
    // Kept because a file of another kind repeats the segment's own extension, "a.png?v=2.png",
    // and once the query is appended ExtensionOf would look there instead.
    const std::string base = name;
    name += '?';
    name += NameBytes(*query);
    if (kind == StoredKind::Page)
      name += ".html";
    else if (kind == StoredKind::Stylesheet)
      name += ".css";
    else
      name += ExtensionOf(base);
  } else if (kind == StoredKind::Page) {
    if (!EndsWithIgnoringCase(name, ".html") && !EndsWithIgnoringCase(name, ".htm"))
      name += ".html";
  } else if (kind == StoredKind::Stylesheet) {
    if (!EndsWithIgnoringCase(name, ".css")) name += ".css";
  }
  return Shortened(std::move(name));
}

// The views point into `path`, which must outlive them. There is at least one component, an empty
// one for an empty path.
std::vector<std::string_view> SplitLocalPath(std::string_view path) {
  std::vector<std::string_view> components;
  std::size_t start = 0;
  while (true) {
    const std::size_t separator = path.find('\\', start);
    components.push_back(
        path.substr(start, separator == path.npos ? path.npos : separator - start));
    if (separator == path.npos) return components;
    start = separator + 1;
  }
}

// '%', '#' and '?' are left out because names can hold them and a link would read them as an
// escape, a fragment or a query. ':' is out too, so that a first component cannot pass for a
// scheme.
bool IsLinkSafe(char c) {
  if (IsAsciiAlphanumeric(c)) return true;
  switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '!':
    case '$':
    case '*':
    case '+':
    case ';':
    case '=':
    case '@':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string OriginDirectory(const WebUrl& url) {
  std::string directory;
  if (url.host == ".") {
    directory = "%2E";
  } else if (url.host == "..") {
    directory = "%2E%2E";
  } else {
    for (char c : url.host) {
      // '+' introduces the scheme and port below, as in "example.com+http+8080", so one in the
      // host must not look like them.
      if (c == '+')
        directory += "%2B";
      else
        directory += c;
    }
  }
  if (url.scheme == WebScheme::Http) directory += "+http";
  if (url.port) directory += '+' + std::to_string(*url.port);
  return Shortened(std::move(directory));
}

std::string OfflineLocalPath(const WebUrl& url, StoredKind kind) {
  std::string local = OriginDirectory(url);
  std::string_view path = url.path;
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    local += '\\';
    if (slash == path.npos) {
      // A path that ends in '/' arrives here with an empty segment, so a page at "/docs/" is
      // stored as "docs\index.html" under its origin.
      local += FileName(path.substr(start), url.query, kind);
      return local;
    }
    local += DirectoryName(path.substr(start, slash - start));
    start = slash + 1;
  }
}

std::string LinkComponent(std::string_view component) {
  std::string link;
  link.reserve(component.size());
  for (char c : component) {
    if (IsLinkSafe(c))
      link += c;
    else
      AppendPercentEscape(link, c);
  }
  return link;
}

// From "h\a\b\p.html" to "h\a\c\q.css" two directories are shared, one is left with "../", and the
// link is "../c/q.css". File names are not compared, so a link from a file to itself is its name
// and not an empty string.
std::string RelativeLocalLink(std::string_view fromLocalPath, std::string_view toLocalPath) {
  const std::vector<std::string_view> from = SplitLocalPath(fromLocalPath);
  const std::vector<std::string_view> to = SplitLocalPath(toLocalPath);
  // Directories both paths share; the last component of each is its file.
  std::size_t common = 0;
  while (common + 1 < from.size() && common + 1 < to.size() && from[common] == to[common]) ++common;
  std::string link;
  for (std::size_t i = common; i + 1 < from.size(); ++i) link += "../";
  for (std::size_t i = common; i < to.size(); ++i) {
    if (i > common) link += '/';
    link += LinkComponent(to[i]);
  }
  return link;
}

// The number goes before the extension, which keeps its meaning: "a.html" with 2 becomes
// "a~2.html".
std::string WithCollisionSuffix(std::string_view localPath, unsigned n) {
  const std::size_t separator = localPath.rfind('\\');
  const std::size_t nameStart = separator == localPath.npos ? 0 : separator + 1;
  const std::string_view name = localPath.substr(nameStart);
  const std::string_view extension = ExtensionOf(name);
  std::string suffixed(localPath.substr(0, localPath.size() - extension.size()));
  suffixed += '~' + std::to_string(n);
  suffixed += extension;
  const std::size_t nameBytes = suffixed.size() - nameStart;
  if (nameBytes <= kMaxComponentBytes) return suffixed;
  // Shortening may cut the number off, but the hash is taken over the name with it and so still
  // depends on `n`.
  return std::string(localPath.substr(0, nameStart)) + Shortened(suffixed.substr(nameStart));
}
