#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Byte-string helpers shared by every module. White space is space, tab, LF, VT, FF and CR;
// bytes from 128 up are never white space, letters or digits, and only ASCII letters change
// case. Everything here is inline: the HTML and tag scanners call these once per byte.

inline bool IsWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Blank or tab: what a number field may have around its digits.
inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// HTML's white space: tab, LF, FF, CR and space. Unlike IsWhiteSpace, no VT.
inline bool IsHtmlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

inline bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }
inline bool IsAsciiLower(char c) { return c >= 'a' && c <= 'z'; }
inline bool IsAsciiAlpha(char c) { return IsAsciiLower(c) || IsAsciiUpper(c); }
inline bool IsAsciiAlphanumeric(char c) { return IsAsciiAlpha(c) || IsAsciiDigit(c); }

// The value of a hexadecimal digit of either case, 0 to 15; -1 for any other byte.
inline int HexValue(char c) {
  if (IsAsciiDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

inline bool IsHexDigit(char c) { return HexValue(c) >= 0; }

// The digits a value is written with in lower-case hexadecimal, its value as the index.
inline constexpr char kLowerHexDigits[] = "0123456789abcdef";

inline char AsciiLower(char c) { return IsAsciiUpper(c) ? static_cast<char>(c + 32) : c; }

inline std::string LowerCopy(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = AsciiLower(c);
  return lowered;
}

// Whether `text` is `lower` in any letter case; `lower` is given in lower case.
inline bool EqualsIgnoringAsciiCase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (AsciiLower(text[i]) != lower[i]) return false;
  return true;
}

// `text` without the bytes at either end for which `strip` holds.
template <typename Strip>
std::string_view TrimmedBy(std::string_view text, Strip&& strip) {
  while (!text.empty() && strip(text.front())) text.remove_prefix(1);
  while (!text.empty() && strip(text.back())) text.remove_suffix(1);
  return text;
}

inline std::string_view TrimWhiteSpace(std::string_view text) {
  return TrimmedBy(text, [](char c) { return IsWhiteSpace(c); });
}
inline std::string_view TrimHtmlSpace(std::string_view text) {
  return TrimmedBy(text, [](char c) { return IsHtmlSpace(c); });
}
inline std::string_view TrimBlanks(std::string_view text) {
  return TrimmedBy(text, [](char c) { return IsBlank(c); });
}

inline bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

inline bool BeginsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// A control byte: below 0x20, or DEL.
inline bool IsControlByte(char c) {
  const unsigned char byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

// Appends the byte as '%' and two upper-case hexadecimal digits.
inline void AppendPercentEscape(std::string& out, char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const unsigned char byte = static_cast<unsigned char>(c);
  out += '%';
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}
