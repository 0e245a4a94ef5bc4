/*
 * Reads unsigned decimal text strictly; ParseUnsignedField turns a failure into 0.
 */
#include "engine/surface/control_surface.h"

#include "base/text_util.h"

bool ReadUnsignedDecimal(const std::string& text, std::uint32_t& value) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  const std::size_t firstDigit = i;
  std::uint64_t number = 0;
  for (; i < text.size() && IsAsciiDigit(text[i]); ++i) {
    number = number * 10 + static_cast<unsigned>(text[i] - '0');
    // Tested after each digit, so the 64-bit number cannot overflow however long the text is:
    // "4294967296" fails at its tenth digit.
    if (number > 0xFFFFFFFFull) return false;
  }
  if (i == firstDigit) return false;
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i != text.size()) return false;
  value = static_cast<std::uint32_t>(number);
  return true;
}

std::uint32_t ParseUnsignedField(const std::string& text) {
  std::uint32_t value = 0;
  return ReadUnsignedDecimal(text, value) ? value : 0;
}
