#include "browse/char_refs.h"

#include "base/text_util.h"
#include "browse/named_char_refs.h"

namespace {

constexpr std::uint32_t kReplacementCharacter = 0xFFFD;

// What a numeric reference to 0x80-0x9F stands for: the Windows-1252 character of that byte,
// where it has one (0 where it has none and the code point stays).
constexpr std::uint16_t kWindows1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

std::uint32_t NumericReferenceValue(std::uint64_t value, bool overflowed) {
  if (overflowed || value == 0 || value > 0x10FFFF) return kReplacementCharacter;
  if (value >= 0xD800 && value <= 0xDFFF) return kReplacementCharacter;
  if (value >= 0x80 && value <= 0x9F && kWindows1252[value - 0x80] != 0)
    return kWindows1252[value - 0x80];
  return static_cast<std::uint32_t>(value);
}

// Decodes the numeric reference at raw[at] ('&' followed by '#'). Returns the bytes it takes, 0
// when no digit follows and it is no reference at all.
std::size_t DecodeNumericReference(std::string_view raw, std::size_t at, std::string& out) {
  std::size_t next = at + 2;
  const bool hex = next < raw.size() && (raw[next] == 'x' || raw[next] == 'X');
  if (hex) ++next;
  const std::size_t digitsStart = next;
  std::uint64_t value = 0;
  bool overflowed = false;
  while (next < raw.size()) {
    const int digit = hex ? HexValue(raw[next]) : (IsAsciiDigit(raw[next]) ? raw[next] - '0' : -1);
    if (digit < 0) break;
    value = value * (hex ? 16 : 10) + static_cast<unsigned>(digit);
    if (value > 0x10FFFF) overflowed = true, value = 0x110000;  // stays above the range
    ++next;
  }
  if (next == digitsStart) return 0;
  if (next < raw.size() && raw[next] == ';') ++next;
  AppendUtf8(out, NumericReferenceValue(value, overflowed));
  return next - at;
}

// Decodes the named reference at raw[at] ('&' and a name). Returns the bytes it takes, 0 when it
// is not decoded here.
std::size_t DecodeNamedReference(std::string_view raw, std::size_t at, std::string& out) {
  const std::string_view rest = raw.substr(at + 1);
  const NamedCharRef* ref = LongestNamedCharRef(rest);
  if (!ref) return 0;
  // Inside an attribute a legacy name followed by '=' or an alphanumeric is left as written
  // ("?a=1&copy=2" keeps its "&copy").
  if (ref->name.back() != ';' && ref->name.size() < rest.size()) {
    const char after = rest[ref->name.size()];
    if (after == '=' || IsAsciiAlphanumeric(after)) return 0;
  }
  out += ref->utf8;
  return 1 + ref->name.size();
}

void RecordStarts(std::vector<std::size_t>* rawStarts, std::size_t count, std::size_t start) {
  if (rawStarts) rawStarts->insert(rawStarts->end(), count, start);
}

}  // namespace

bool AttributeValueNeedsDecoding(std::string_view raw) {
  for (char c : raw)
    if (c == '&' || c == '\0' || c == '\r') return true;
  return false;
}

void DecodeAttributeValue(std::string_view raw, std::string& out,
                          std::vector<std::size_t>* rawStarts) {
  std::size_t at = 0;
  while (at < raw.size()) {
    const char c = raw[at];
    const std::size_t before = out.size();
    std::size_t taken = 1;
    if (c == '&' && at + 1 < raw.size()) {
      taken = raw[at + 1] == '#' ? DecodeNumericReference(raw, at, out)
                                 : DecodeNamedReference(raw, at, out);
      if (taken == 0) {
        out += '&';
        taken = 1;
      }
    } else if (c == '\0') {
      AppendUtf8(out, kReplacementCharacter);
    } else if (c == '\r') {
      out += '\n';
      if (at + 1 < raw.size() && raw[at + 1] == '\n') taken = 2;
    } else {
      out += c;
    }
    RecordStarts(rawStarts, out.size() - before, at);
    at += taken;
  }
  if (rawStarts) rawStarts->push_back(raw.size());
}

RawSpan RawSpanOf(const std::vector<std::size_t>& rawStarts, std::size_t begin, std::size_t end) {
  if (rawStarts.empty()) return {};
  const std::size_t last = rawStarts.size() - 1;  // the entry for the end of the value
  if (begin > last) begin = last;
  if (end > last) end = last;
  if (end < begin) end = begin;
  std::size_t endIndex = end;
  // A range that ends inside the bytes of one reference takes the whole reference.
  while (endIndex > begin && endIndex < last && rawStarts[endIndex] == rawStarts[endIndex - 1])
    ++endIndex;
  const std::size_t rawBegin = rawStarts[begin];
  const std::size_t rawEnd = end == begin ? rawBegin : rawStarts[endIndex];
  return {rawBegin, rawEnd - rawBegin};
}

void AppendUtf8(std::string& out, std::uint32_t codePoint) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}
