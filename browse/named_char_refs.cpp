/*
 * Looks up the longest name that begins a text by trying ever shorter prefixes, each with a binary
 * search, which needs the table sorted by name in byte order.
 */
#include "browse/named_char_refs.h"

#include <algorithm>
#include <cstddef>

#include "base/text_util.h"

namespace {

// The longest name in the table has 32 bytes ("CounterClockwiseContourIntegral;").
constexpr std::size_t kLongestName = 32;

}  // namespace

const NamedCharRef* LongestNamedCharRef(std::string_view text) {
  if (text.empty() || !IsAsciiAlphanumeric(text.front())) return nullptr;
  std::size_t run = 0;
  while (run < text.size() && run < kLongestName && IsAsciiAlphanumeric(text[run])) ++run;
  if (run < text.size() && run < kLongestName && text[run] == ';') ++run;

  const std::span<const NamedCharRef> table = NamedCharRefs();
  // If the table has "not" but no longer match, "notit;" fails at lengths 6, 5 and 4 and matches
  // at 3.
  for (std::size_t length = run; length > 0; --length) {
    const std::string_view candidate = text.substr(0, length);
    const auto found = std::lower_bound(
        table.begin(), table.end(), candidate,
        [](const NamedCharRef& ref, std::string_view name) { return ref.name < name; });
    if (found != table.end() && found->name == candidate) return &*found;
  }
  return nullptr;
}
