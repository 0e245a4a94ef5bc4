#include "engine/scope/name_patterns.h"

#include <fnmatch.h>

namespace {

// The end of the bracket expression that opens at pattern[open] ('['): the index after its ']',
// or npos when none closes it. A ']' right after "[" or "[!" or "[^" is one of its characters,
// and so is a "[:class:]" within it; a backslash takes the byte after it as it is.
std::size_t BracketEnd(std::string_view pattern, std::size_t open) {
  std::size_t at = open + 1;
  if (at < pattern.size() && (pattern[at] == '!' || pattern[at] == '^')) ++at;
  if (at < pattern.size() && pattern[at] == ']') ++at;
  while (at < pattern.size()) {
    const char c = pattern[at];
    if (c == ']') return at + 1;
    if (c == '\\') {
      at += 2;
    } else if (c == '[' && at + 1 < pattern.size() && pattern[at + 1] == ':') {
      const std::size_t close = pattern.find(":]", at + 2);
      if (close == std::string_view::npos) return std::string_view::npos;
      at = close + 2;
    } else {
      ++at;
    }
  }
  return std::string_view::npos;
}

}  // namespace

bool IsShellPattern(std::string_view item) {
  return item.find_first_of("*?[") != std::string_view::npos;
}

bool NamePatterns::Matches(std::string_view fileName) const {
  const std::string name(fileName);
  for (const std::string& item : items_) {
    if (IsShellPattern(item) ? ::fnmatch(item.c_str(), name.c_str(), 0) == 0 : name.ends_with(item))
      return true;
  }
  return false;
}

std::string NamePatternComplaint(std::string_view item) {
  for (std::size_t at = 0; at < item.size(); ++at) {
    if (item[at] == '\\') {
      ++at;
    } else if (item[at] == '[') {
      const std::size_t end = BracketEnd(item, at);
      if (end == std::string_view::npos) return "a '[' that no ']' closes";
      at = end - 1;
    }
  }
  return "";
}
