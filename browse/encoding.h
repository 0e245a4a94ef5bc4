#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// The character encodings of the web (the WHATWG Encoding standard): their labels, and how a
// browser tells which one a page or a stylesheet is written in.

enum class Encoding : std::uint8_t {
  Utf8,
  Ibm866,
  Iso8859_2,
  Iso8859_3,
  Iso8859_4,
  Iso8859_5,
  Iso8859_6,
  Iso8859_7,
  Iso8859_8,
  Iso8859_8I,
  Iso8859_10,
  Iso8859_13,
  Iso8859_14,
  Iso8859_15,
  Iso8859_16,
  Koi8R,
  Koi8U,
  Macintosh,
  Windows874,
  Windows1250,
  Windows1251,
  Windows1252,
  Windows1253,
  Windows1254,
  Windows1255,
  Windows1256,
  Windows1257,
  Windows1258,
  XMacCyrillic,
  Gbk,
  Gb18030,
  Big5,
  EucJp,
  Iso2022Jp,
  ShiftJis,
  EucKr,
  Replacement,
  Utf16Be,
  Utf16Le,
  XUserDefined,
};

// The encoding a label names ("get an encoding"): white space around it cut, letters in any
// case; nothing for a label the standard does not know.
std::optional<Encoding> EncodingOfLabel(std::string_view label);

// The encoding's name as the standard writes it: "UTF-8", "windows-1252", "Shift_JIS".
std::string_view EncodingName(Encoding encoding);

// Whether every byte below 0x80 that begins a character is that ASCII character, so that the
// markup of a page can be found in its bytes as they are: all but UTF-16, ISO-2022-JP and
// replacement.
bool IsAsciiCompatible(Encoding encoding);

// The encoding URLs of a document are written in (the query's bytes): UTF-8 for UTF-16 and
// replacement, the document's own for every other ("get an output encoding").
Encoding UrlEncodingOf(Encoding documentEncoding);

// The encoding whose byte order mark begins `bytes`, and the mark's length: EF BB BF (UTF-8),
// FE FF (UTF-16BE), FF FE (UTF-16LE).
struct ByteOrderMark {
  Encoding encoding = Encoding::Utf8;
  std::size_t length = 0;
};
std::optional<ByteOrderMark> ByteOrderMarkOf(std::string_view bytes);

// The charset parameter of a Content-Type value ("text/html; charset=Shift_JIS", quoted or
// not), as an encoding; nothing without one or for a label the standard does not know.
std::optional<Encoding> CharsetOfContentType(std::string_view contentType);

// The encoding an HTML page is read in, as the HTML standard's sniffing decides it: its byte
// order mark, the charset of its Content-Type, a <meta charset> or <meta http-equiv=Content-Type>
// in its first 1,024 bytes (the prescan), and windows-1252 when none says.
Encoding SniffHtmlEncoding(std::string_view bytes, std::string_view contentType);

// The prescan alone: the encoding the first <meta> that names one gives (UTF-16 named there
// reads as UTF-8, x-user-defined as windows-1252), looking at the first 1,024 bytes only.
std::optional<Encoding> PrescanMetaCharset(std::string_view bytes);

// The encoding an XHTML page (an XML document) is read in: its byte order mark, the charset of
// its Content-Type, the encoding of its XML declaration, and UTF-8 when none says.
Encoding SniffXmlEncoding(std::string_view bytes, std::string_view contentType);

// The encoding a stylesheet is read in, as CSS decides it: its byte order mark, the charset of
// its Content-Type, an @charset rule that begins it, the encoding of the page or stylesheet that
// refers to it (`referrer`), and UTF-8 when none says.
Encoding SniffStylesheetEncoding(std::string_view bytes, std::string_view contentType,
                                 std::optional<Encoding> referrer);
