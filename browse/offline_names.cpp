#include "browse/offline_names.h"

#include <vector>

#include "base/name_shortening.h"
#include "base/percent_decoding.h"
#include "base/text_util.h"

namespace {

bool EndsWithIgnoringCase(std::string_view text, std::string_view lowerSuffix) {
  return text.size() >= lowerSuffix.size() &&
         EqualsIgnoringAsciiCase(text.substr(text.size() - lowerSuffix.size()), lowerSuffix);
}

// The bytes a name keeps escaped as the URL writes them, though they are printable: the
// separators of a local path, the '?' that begins a query in a name and the naming's own '#'.
bool StaysEscaped(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F || byte == '/' || byte == '\\' || byte == '?' || byte == '#';
}

// The length of the UTF-8 sequence of a printable character from U+00A0 on that `bytes` begins
// with; 0 when it begins none (a C1 control, a byte that is no UTF-8, a sequence cut short).
std::size_t PrintableUtf8Length(std::string_view bytes) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = at(0);
  std::size_t length = 0;
  unsigned char lower = 0x80, upper = 0xBF;
  if (lead == 0xC2) {
    length = 2;
    lower = 0xA0;  // C2 80 to C2 9F are the C1 controls
  } else if (lead > 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  }
  if (length == 0 || bytes.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if (at(i) < lower || at(i) > upper) return 0;
    lower = 0x80;
    upper = 0xBF;
  }
  return length;
}

// A run of %XX escapes from text[begin] decoded where it stands for printable characters, the
// rest kept as written; appended to `name`. Returns the offset after the run.
std::size_t AppendDecodedEscapes(std::string_view text, std::size_t begin, std::string& name) {
  std::string bytes;
  std::size_t end = begin;
  for (char byte = 0; end < text.size() && PercentEscapeAt(text, end, byte); end += 3)
    bytes += byte;
  for (std::size_t k = 0; k < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[k]);
    const std::size_t length =
        byte < 0x80 ? (StaysEscaped(byte) ? 0 : 1) : PrintableUtf8Length(bytes.substr(k));
    if (length == 0) {
      name.append(text.substr(begin + 3 * k, 3));
      ++k;
    } else {
      name.append(bytes, k, length);
      k += length;
    }
  }
  return end;
}

// A path segment or query as a name's bytes: escapes of printable characters decoded, the
// separators a local path knows ('\' and '/') marked with '#', and "." and ".." spelt out (the
// URL parser never leaves them; a URL made by hand, or an escaped one, might).
std::string NameBytes(std::string_view text) {
  std::string name;
  name.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char byte = 0;
    if (PercentEscapeAt(text, i, byte)) {
      i = AppendDecodedEscapes(text, i, name);
      continue;
    }
    const char c = text[i++];
    if (c == '\\')
      name += "#5C";
    else if (c == '/')
      name += "#2F";
    else
      name += c;
  }
  if (name == ".") return "%2E";
  if (name == "..") return "%2E%2E";
  return name;
}

// The extension a name of the kind ends in: what a browser opening the file goes by.
std::string_view KindExtension(StoredKind kind) {
  switch (kind) {
    case StoredKind::Page:
      return ".html";
    case StoredKind::XhtmlPage:
      return ".xhtml";
    case StoredKind::Stylesheet:
      return ".css";
    case StoredKind::Other:
      break;
  }
  return "";
}

std::string DirectoryName(std::string_view segment) {
  if (segment.empty()) return "#";
  return ShortenedName(NameBytes(segment));
}

std::string FileName(std::string_view segment, const std::optional<std::string>& query,
                     StoredKind kind) {
  std::string name =
      segment.empty() ? "index" + std::string(KindExtension(kind)) : NameBytes(segment);
  if (query) {
    const std::string base = name;
    name += '?';
    name += NameBytes(*query);
    if (kind == StoredKind::Other)
      name += NameExtension(base);
    else
      name += KindExtension(kind);
  } else if (kind == StoredKind::Page) {
    if (!EndsWithIgnoringCase(name, ".html") && !EndsWithIgnoringCase(name, ".htm"))
      name += ".html";
  } else if (kind == StoredKind::XhtmlPage) {
    if (!EndsWithIgnoringCase(name, ".xhtml") && !EndsWithIgnoringCase(name, ".xht"))
      name += ".xhtml";
  } else if (kind == StoredKind::Stylesheet) {
    if (!EndsWithIgnoringCase(name, ".css")) name += ".css";
  }
  return ShortenedName(std::move(name));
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
