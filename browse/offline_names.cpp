#include "browse/offline_names.h"

#include <vector>

#include "base/name_shortening.h"
#include "base/text_util.h"

namespace {

bool EndsWithIgnoringCase(std::string_view text, std::string_view lowerSuffix) {
  return text.size() >= lowerSuffix.size() &&
         EqualsIgnoringAsciiCase(text.substr(text.size() - lowerSuffix.size()), lowerSuffix);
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
  if (segment.empty()) return "#";
  return ShortenedName(NameBytes(segment));
}

std::string FileName(std::string_view segment, const std::optional<std::string>& query,
                     StoredKind kind) {
  std::string name = segment.empty()
                         ? std::string(kind == StoredKind::Stylesheet ? "index.css" : "index.html")
                         : NameBytes(segment);
  if (query) {
    const std::string base = name;
    name += '?';
    name += NameBytes(*query);
    if (kind == StoredKind::Page)
      name += ".html";
    else if (kind == StoredKind::Stylesheet)
      name += ".css";
    else
      name += NameExtension(base);
  } else if (kind == StoredKind::Page) {
    if (!EndsWithIgnoringCase(name, ".html") && !EndsWithIgnoringCase(name, ".htm"))
      name += ".html";
  } else if (kind == StoredKind::Stylesheet) {
    if (!EndsWithIgnoringCase(name, ".css")) name += ".css";
  }
  return ShortenedName(std::move(name));
}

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
      if (c == '+')
        directory += "%2B";
      else
        directory += c;
    }
  }
  if (url.scheme == WebScheme::Http) directory += "+http";
  if (url.port) directory += '+' + std::to_string(*url.port);
  return ShortenedName(std::move(directory));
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

std::string WithCollisionSuffix(std::string_view localPath, unsigned n) {
  const std::size_t separator = localPath.rfind('\\');
  const std::size_t nameStart = separator == localPath.npos ? 0 : separator + 1;
  const std::string_view name = localPath.substr(nameStart);
  const std::string_view extension = NameExtension(name);
  std::string suffixed(localPath.substr(0, localPath.size() - extension.size()));
  suffixed += '~' + std::to_string(n);
  suffixed += extension;
  const std::size_t nameBytes = suffixed.size() - nameStart;
  if (nameBytes <= kMaxNameBytes) return suffixed;
  return std::string(localPath.substr(0, nameStart)) + ShortenedName(suffixed.substr(nameStart));
}
