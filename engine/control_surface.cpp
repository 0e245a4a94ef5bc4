/*
 * Reads a whole text as a decimal 32-bit number, blanks allowed around it; any other text gives 0,
 * just as a written 0 does.
 */
#include "engine/control_surface.h"

#include "log/text_util.h"

std::uint32_t ParseUnsignedField(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
    // Checked after each digit, so the 64-bit value itself cannot overflow.
    if (value > 0xFFFFFFFFull) return 0;
  }
  if (digits == 0) return 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i != text.size()) return 0;
  return static_cast<std::uint32_t>(value);
}
