#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "browse/encoding.h"

// Text in the encodings of the web, decoded into UTF-8 and encoded from it as the WHATWG
// Encoding standard has it. UTF-8, UTF-16, x-user-defined and replacement are decoded here; the
// legacy encodings through the C library's iconv, whose tables are the standard's but for the
// few points where browsers differ from them, which are mended here (the bytes 0x80 to 0x9F that
// windows-1252 and its kin leave undefined, 0x80 in GBK, gb18030 and Shift_JIS, the yen sign and
// overline of the Japanese encoders, ...).

// The text of a page or stylesheet in UTF-8, decoded from its bytes (which must outlive it) as a
// browser decodes them: a byte order mark decides the encoding over the one given and is not part
// of the text; bytes that are no character of the encoding become U+FFFD. Each offset of the
// text at a character's start leads back to the offset of its first byte, so that what is found
// in the text can be rewritten in the bytes. Valid UTF-8 is its own text, without a copy.
class DecodedText {
 public:
  DecodedText(std::string_view bytes, Encoding encoding);

  std::string_view text() const { return text_; }
  std::string_view bytes() const { return bytes_; }
  // The encoding the bytes were read in: the one given, or the byte order mark's.
  Encoding encoding() const { return encoding_; }
  // The offset in the bytes of the character that begins at `textOffset` (text().size() gives
  // bytes().size()).
  std::size_t ByteOffset(std::size_t textOffset) const;

 private:
  // Characters that take `textUnit` bytes of text and `byteUnit` bytes each, from these offsets
  // up to the next run's.
  struct Run {
    std::size_t text = 0;
    std::size_t bytes = 0;
    std::size_t textUnit = 1;
    std::size_t byteUnit = 1;
  };
  void AddCharacter(std::size_t textLength, std::size_t byteLength);
  void DecodeUtf8(std::size_t from);
  void DecodeUtf16(std::size_t from, bool bigEndian);
  void DecodeWithIconv(std::size_t from);
  void Append(std::uint32_t codePoint, std::size_t byteLength);

  std::string_view bytes_;
  Encoding encoding_;
  std::string owned_;
  std::string_view text_;
  std::vector<Run> runs_;
  std::size_t textEnd_ = 0;
  std::size_t byteEnd_ = 0;
};

// Writes text that holds only ASCII in `encoding`: as it is in an ASCII-compatible one, two
// bytes a character in UTF-16 (for what a conversion writes into a page: links are ASCII).
std::string EncodedAscii(std::string_view ascii, Encoding encoding);

// The URL standard's "percent-encode after encoding" of a query for a document in `encoding`:
// the text (UTF-8) in the encoding's bytes, each byte for which `inSet` holds as %XX, and each
// character the encoding has no bytes for as "%26%23", its number in decimal and "%3B" (the
// percent-encoded "&#N;").
class QueryTextEncoder {
 public:
  explicit QueryTextEncoder(Encoding encoding);
  ~QueryTextEncoder();
  QueryTextEncoder(const QueryTextEncoder&) = delete;
  QueryTextEncoder& operator=(const QueryTextEncoder&) = delete;

  Encoding encoding() const { return encoding_; }
  void Encode(std::string_view text, bool (*inSet)(unsigned char), std::string& out) const;

 private:
  struct Converter;
  const Encoding encoding_;
  mutable std::unique_ptr<Converter> converter_;  // iconv's, opened at the first character it needs
};
