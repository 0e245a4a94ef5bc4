#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What an attribute value stands for, from the bytes a page writes for it.

// Whether `raw` holds anything the decoding changes: a '&', a NUL or a CR.
bool AttributeValueNeedsDecoding(std::string_view raw);

// Appends to `out` the value that the raw bytes of an attribute value stand for: character
// references decoded as inside an attribute (a named one without ';' that is followed by '=' or a
// letter or digit stays as written; numeric ones get the replacements browsers make for 0,
// surrogates, values above U+10FFFF and the 0x80-0x9F range), each decoded code point as UTF-8,
// NUL as U+FFFD, CR LF and a lone CR as LF. Every other byte is kept as it is, whatever the
// page's encoding.
//
// With `rawStarts`, receives for every byte appended the offset in `raw` where the byte, or the
// reference it is part of, begins, and then one more entry, raw.size().
void DecodeAttributeValue(std::string_view raw, std::string& out,
                          std::vector<std::size_t>* rawStarts = nullptr);

// The raw span behind the decoded bytes [begin, end), given the `rawStarts` of the decoding: a
// reference is never split, it is taken whole when any of its bytes is in the range.
struct RawSpan {
  std::size_t offset = 0;
  std::size_t length = 0;
};
RawSpan RawSpanOf(const std::vector<std::size_t>& rawStarts, std::size_t begin, std::size_t end);

// Appends the UTF-8 form of a code point (below 0x110000).
void AppendUtf8(std::string& out, std::uint32_t codePoint);
