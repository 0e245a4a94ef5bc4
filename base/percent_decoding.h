#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/text_util.h"

// Reading the %XX escapes of URLs: '%' and two hexadecimal digits of either case stand for one
// byte; a '%' that is not followed by two such digits is an ordinary byte.

// Whether an escape begins at text[at] (at < text.size()); if so, the byte it stands for is put
// in `byte`.
inline bool PercentEscapeAt(std::string_view text, std::size_t at, char& byte) {
  if (text[at] != '%' || at + 2 >= text.size()) return false;
  const int high = HexValue(text[at + 1]);
  const int low = HexValue(text[at + 2]);
  if (high < 0 || low < 0) return false;
  byte = static_cast<char>(high * 16 + low);
  return true;
}

// `text` with every escape replaced by the byte it stands for.
inline std::string PercentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char byte = text[i];
    if (PercentEscapeAt(text, i, byte)) i += 2;
    out += byte;
  }
  return out;
}
