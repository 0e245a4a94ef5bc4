/*
 * Turns a request target into the list of names OpenBelow walks, refusing the whole target as soon
 * as one name is refused.
 */
#include "serve/served_path.h"

#include "base/name_shortening.h"
#include "base/percent_decoding.h"
#include "base/text_util.h"

namespace {

bool IsRefusedName(std::string_view name) {
  if (name == "." || name == ".." || name.size() > kMaxNameBytes) return true;
  for (char c : name)
    if (c == '\\' || IsControlByte(c)) return true;
  return false;
}

}  // namespace

std::optional<ServedPath> ServedPathOf(std::string_view target) {
  if (target.empty() || target.front() != '/') return std::nullopt;
  // Cut before decoding, so an escaped '?' stays part of a name; split after decoding, so an
  // escaped '/' separates names and "/a%2F..%2Fb" is refused for its "..".
  const std::string path = PercentDecoded(target.substr(0, target.find_first_of("?#")));
  ServedPath served;
  served.directory = path.back() == '/';
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view name = std::string_view(path).substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    if (IsRefusedName(name)) return std::nullopt;
    served.components.emplace_back(name);
  }
  if (served.components.empty()) served.directory = true;
  return served;
}
