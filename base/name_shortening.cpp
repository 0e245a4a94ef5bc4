#include "base/name_shortening.h"

#include <cstdint>

#include "base/fnv1a.h"
#include "base/text_util.h"

namespace {

constexpr std::size_t kMaxExtensionBytes = 10;

bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The bytes of the UTF-8 sequence a lead byte begins (2 to 4); 0 for a byte that leads none.
std::size_t Utf8SequenceLength(char c) {
  const unsigned char byte = static_cast<unsigned char>(c);
  if (byte >= 0xC2 && byte <= 0xDF) return 2;
  if (byte >= 0xE0 && byte <= 0xEF) return 3;
  if (byte >= 0xF0 && byte <= 0xF4) return 4;
  return 0;
}

// `at`, or the start of the UTF-8 sequence that reaches past it, so that text[0, result) ends on
// a whole character. Bytes that form no sequence are cut anywhere.
std::size_t Utf8CutAtOrBefore(std::string_view text, std::size_t at) {
  if (at >= text.size() || !IsUtf8Continuation(text[at])) return at;
  for (std::size_t back = 1; back <= 3 && back <= at; ++back) {
    const char c = text[at - back];
    if (IsUtf8Continuation(c)) continue;
    return Utf8SequenceLength(c) > back ? at - back : at;
  }
  return at;
}

}  // namespace

std::string_view NameExtension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == name.npos || dot == 0) return {};
  const std::string_view extension = name.substr(dot);
  if (extension.size() < 2 || extension.size() > kMaxExtensionBytes + 1) return {};
  for (char c : extension.substr(1))
    if (!IsAsciiAlphanumeric(c)) return {};
  return extension;
}

std::string ShortenedName(std::string name) {
  if (name.size() <= kMaxNameBytes) return name;
  const std::string_view extension = NameExtension(name);
  std::string hash = "#";
  const std::uint64_t value = Fnv1a64(name);
  for (int shift = 60; shift >= 0; shift -= 4) hash += kLowerHexDigits[(value >> shift) & 0xF];
  const std::size_t keep = Utf8CutAtOrBefore(name, kMaxNameBytes - hash.size() - extension.size());
  std::string shortened = name.substr(0, keep);
  shortened += hash;
  shortened += extension;
  return shortened;
}
