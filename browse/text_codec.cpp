#include "browse/text_codec.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "base/text_util.h"
#include "browse/char_refs.h"

namespace {

constexpr std::uint32_t kReplacementCharacter = 0xFFFD;

// The C library's name of an encoding, for decoding and for encoding (GBK decodes as gb18030
// does and encodes without its four-byte sequences); empty for those decoded here.
struct IconvNames {
  const char* decoding;
  const char* encoding;
};

IconvNames IconvNamesOf(Encoding encoding) {
  switch (encoding) {
    case Encoding::Ibm866:
      return {"IBM866", "IBM866"};
    case Encoding::Iso8859_2:
      return {"ISO-8859-2", "ISO-8859-2"};
    case Encoding::Iso8859_3:
      return {"ISO-8859-3", "ISO-8859-3"};
    case Encoding::Iso8859_4:
      return {"ISO-8859-4", "ISO-8859-4"};
    case Encoding::Iso8859_5:
      return {"ISO-8859-5", "ISO-8859-5"};
    case Encoding::Iso8859_6:
      return {"ISO-8859-6", "ISO-8859-6"};
    case Encoding::Iso8859_7:
      return {"ISO-8859-7", "ISO-8859-7"};
    case Encoding::Iso8859_8:
    case Encoding::Iso8859_8I:
      return {"ISO-8859-8", "ISO-8859-8"};
    case Encoding::Iso8859_10:
      return {"ISO-8859-10", "ISO-8859-10"};
    case Encoding::Iso8859_13:
      return {"ISO-8859-13", "ISO-8859-13"};
    case Encoding::Iso8859_14:
      return {"ISO-8859-14", "ISO-8859-14"};
    case Encoding::Iso8859_15:
      return {"ISO-8859-15", "ISO-8859-15"};
    case Encoding::Iso8859_16:
      return {"ISO-8859-16", "ISO-8859-16"};
    case Encoding::Koi8R:
      return {"KOI8-R", "KOI8-R"};
    case Encoding::Koi8U:
      return {"KOI8-U", "KOI8-U"};
    case Encoding::Macintosh:
      return {"MACINTOSH", "MACINTOSH"};
    case Encoding::Windows874:
      return {"WINDOWS-874", "WINDOWS-874"};
    case Encoding::Windows1250:
      return {"CP1250", "CP1250"};
    case Encoding::Windows1251:
      return {"CP1251", "CP1251"};
    case Encoding::Windows1252:
      return {"CP1252", "CP1252"};
    case Encoding::Windows1253:
      return {"CP1253", "CP1253"};
    case Encoding::Windows1254:
      return {"CP1254", "CP1254"};
    case Encoding::Windows1255:
      return {"CP1255", "CP1255"};
    case Encoding::Windows1256:
      return {"CP1256", "CP1256"};
    case Encoding::Windows1257:
      return {"CP1257", "CP1257"};
    case Encoding::Windows1258:
      return {"CP1258", "CP1258"};
    case Encoding::XMacCyrillic:
      return {"MACUKRAINIAN", "MACUKRAINIAN"};
    case Encoding::Gbk:
      return {"GB18030", "GBK"};
    case Encoding::Gb18030:
      return {"GB18030", "GB18030"};
    case Encoding::Big5:
      return {"BIG5-HKSCS", "BIG5-HKSCS"};
    case Encoding::EucJp:
      return {"EUC-JP", "EUC-JP"};
    case Encoding::Iso2022Jp:
      return {"ISO-2022-JP", "ISO-2022-JP"};
    case Encoding::ShiftJis:
      return {"CP932", "CP932"};
    case Encoding::EucKr:
      return {"CP949", "CP949"};
    case Encoding::Utf8:
    case Encoding::Replacement:
    case Encoding::Utf16Be:
    case Encoding::Utf16Le:
    case Encoding::XUserDefined:
      break;
  }
  return {"", ""};
}

// windows-874 and windows-1250 to 1258: the bytes 0x80 to 0x9F they leave undefined are the C1
// controls of the same number, as browsers read them.
bool HasC1Fallback(Encoding encoding) {
  return encoding == Encoding::Windows874 ||
         (encoding >= Encoding::Windows1250 && encoding <= Encoding::Windows1258);
}

// One byte the C library does not read as browsers do: the character it stands for.
std::optional<std::uint32_t> SpecialByte(Encoding encoding, unsigned char byte) {
  if (byte == 0x80 && (encoding == Encoding::Gbk || encoding == Encoding::Gb18030)) return 0x20AC;
  if (byte == 0x80 && encoding == Encoding::ShiftJis) return 0x80;
  return std::nullopt;
}

// An iconv conversion, closed with its owner.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(handle_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return handle_; }

 private:
  iconv_t handle_;
};

std::uint32_t FromUtf32(const char* bytes) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
         std::uint32_t{b[3]} << 24;
}

// The next code point of UTF-8 text from `at` (moved past it), as the standard's UTF-8 decoder
// reads it: a sequence that breaks off (its maximal part) is one U+FFFD, and the byte that broke
// it begins the next character.
std::uint32_t NextCodePoint(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at++);
  if (lead < 0x80) return lead;
  std::size_t needed = 0;
  std::uint32_t value = 0;
  unsigned char lower = 0x80, upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    value = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    value = lead & 0x0Fu;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    value = lead & 0x07u;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    return kReplacementCharacter;
  }
  for (; needed > 0; --needed) {
    if (at >= text.size() || byte(at) < lower || byte(at) > upper) return kReplacementCharacter;
    value = value << 6 | (byte(at++) & 0x3Fu);
    lower = 0x80;
    upper = 0xBF;
  }
  return value;
}

void AppendPercentEncodedNumber(std::uint32_t codePoint, std::string& out) {
  out += "%26%23";
  out += std::to_string(codePoint);
  out += "%3B";
}

}  // namespace

DecodedText::DecodedText(std::string_view bytes, Encoding encoding)
    : bytes_(bytes), encoding_(encoding) {
  std::size_t from = 0;
  if (const std::optional<ByteOrderMark> mark = ByteOrderMarkOf(bytes)) {
    encoding_ = mark->encoding;
    from = mark->length;
  }
  runs_.push_back({0, from, 1, 1});
  byteEnd_ = from;
  switch (encoding_) {
    case Encoding::Utf8:
      DecodeUtf8(from);
      break;
    case Encoding::Utf16Be:
    case Encoding::Utf16Le:
      DecodeUtf16(from, encoding_ == Encoding::Utf16Be);
      break;
    case Encoding::Replacement:
      // The whole of a non-empty text is one U+FFFD.
      if (from < bytes.size()) Append(kReplacementCharacter, bytes.size() - from);
      break;
    case Encoding::XUserDefined:
      for (std::size_t i = from; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        Append(byte < 0x80 ? byte : 0xF780u + byte - 0x80u, 1);
      }
      break;
    default:
      DecodeWithIconv(from);
      break;
  }
  if (text_.data() == nullptr) text_ = owned_;
  runs_.push_back({textEnd_, bytes.size(), 1, 1});
}

void DecodedText::AddCharacter(std::size_t textLength, std::size_t byteLength) {
  // Characters as long in the text as in the bytes map offset for offset, whatever their length.
  const bool even = textLength == byteLength;
  const std::size_t textUnit = even ? 1 : textLength;
  const std::size_t byteUnit = even ? 1 : byteLength;
  const Run& last = runs_.back();
  if (last.textUnit != textUnit || last.byteUnit != byteUnit)
    runs_.push_back({textEnd_, byteEnd_, textUnit, byteUnit});
  textEnd_ += textLength;
  byteEnd_ += byteLength;
}

void DecodedText::Append(std::uint32_t codePoint, std::size_t byteLength) {
  const std::size_t before = owned_.size();
  AppendUtf8(owned_, codePoint);
  AddCharacter(owned_.size() - before, byteLength);
}

void DecodedText::DecodeUtf8(std::size_t from) {
  // Valid UTF-8 is its own text; the first invalid byte starts a decoded copy.
  std::size_t at = from;
  while (at < bytes_.size()) {
    const std::size_t start = at;
    if (NextCodePoint(bytes_, at) == kReplacementCharacter &&
        bytes_.compare(start, 3, "\xEF\xBF\xBD") != 0) {
      at = start;
      break;
    }
  }
  if (at >= bytes_.size()) {
    text_ = bytes_.substr(from);
    textEnd_ = text_.size();
    byteEnd_ = bytes_.size();
    return;
  }
  owned_.assign(bytes_.substr(from, at - from));
  textEnd_ = owned_.size();
  byteEnd_ = at;
  while (at < bytes_.size()) {
    const std::size_t start = at;
    const std::uint32_t codePoint = NextCodePoint(bytes_, at);
    Append(codePoint, at - start);
  }
}

void DecodedText::DecodeUtf16(std::size_t from, bool bigEndian) {
  const auto unitAt = [&](std::size_t i) {
    const auto first = static_cast<unsigned char>(bytes_[i]);
    const auto second = static_cast<unsigned char>(bytes_[i + 1]);
    return bigEndian ? std::uint32_t{first} << 8 | second : std::uint32_t{second} << 8 | first;
  };
  std::size_t at = from;
  while (at + 1 < bytes_.size()) {
    const std::uint32_t unit = unitAt(at);
    if (unit >= 0xD800 && unit <= 0xDBFF && at + 3 < bytes_.size()) {
      const std::uint32_t low = unitAt(at + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        Append(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), 4);
        at += 4;
        continue;
      }
    }
    Append(unit >= 0xD800 && unit <= 0xDFFF ? kReplacementCharacter : unit, 2);
    at += 2;
  }
  if (at < bytes_.size()) Append(kReplacementCharacter, bytes_.size() - at);  // an odd last byte
}

// One character at a time, so that each is known by its bytes: ASCII as it is where the
// encoding is ASCII-compatible, every other through iconv into a buffer of one UTF-32 unit.
void DecodedText::DecodeWithIconv(std::size_t from) {
  const Iconv iconv("UTF-32LE", IconvNamesOf(encoding_).decoding);
  const bool ascii = IsAsciiCompatible(encoding_);
  const bool c1Fallback = HasC1Fallback(encoding_);
  std::size_t at = from;
  std::size_t pending = 0;  // bytes that gave no character (an escape sequence), taken by the next
  while (at < bytes_.size()) {
    const auto byte = static_cast<unsigned char>(bytes_[at]);
    if (ascii && byte < 0x80) {
      Append(byte, 1);
      ++at;
      continue;
    }
    if (const std::optional<std::uint32_t> special = SpecialByte(encoding_, byte)) {
      Append(*special, 1);
      ++at;
      continue;
    }
    if (!iconv.ok()) {
      Append(kReplacementCharacter, 1);
      ++at;
      continue;
    }
    char* in = const_cast<char*>(bytes_.data() + at);
    std::size_t inLeft = std::min<std::size_t>(bytes_.size() - at, 16);
    char out[4];
    char* outAt = out;
    std::size_t outLeft = sizeof out;
    const std::size_t result = ::iconv(iconv.get(), &in, &inLeft, &outAt, &outLeft);
    const int error = result == static_cast<std::size_t>(-1) ? errno : 0;
    const std::size_t used = static_cast<std::size_t>(in - (bytes_.data() + at));
    if (outLeft == 0) {
      Append(FromUtf32(out), pending + used);
      pending = 0;
      at += used;
      continue;
    }
    if (error == 0) {  // only an escape sequence
      pending += used;
      at += used;
      continue;
    }
    // Not a character: a byte left undefined, or the start of a sequence cut short.
    const std::size_t bad = at + used;
    if (bad >= bytes_.size()) break;
    const auto badByte = static_cast<unsigned char>(bytes_[bad]);
    const bool c1 = c1Fallback && badByte >= 0x80 && badByte <= 0x9F;
    const std::size_t taken =
        error == EINVAL && bad + inLeft >= bytes_.size() ? bytes_.size() - bad : 1;
    Append(c1 ? badByte : kReplacementCharacter, pending + used + taken);
    pending = 0;
    at = bad + taken;
  }
  byteEnd_ += pending;
}

std::size_t DecodedText::ByteOffset(std::size_t textOffset) const {
  const auto after =
      std::upper_bound(runs_.begin(), runs_.end(), textOffset,
                       [](std::size_t offset, const Run& run) { return offset < run.text; });
  const Run& run = *(after - 1);
  const std::size_t into = textOffset - run.text;
  const std::size_t characters = into / run.textUnit;
  const std::size_t rest = into % run.textUnit;
  return std::min(run.bytes + characters * run.byteUnit + std::min(rest, run.byteUnit),
                  bytes_.size());
}

std::string EncodedAscii(std::string_view ascii, Encoding encoding) {
  if (encoding != Encoding::Utf16Be && encoding != Encoding::Utf16Le) return std::string(ascii);
  std::string out;
  out.reserve(ascii.size() * 2);
  for (char c : ascii) {
    if (encoding == Encoding::Utf16Be) out += '\0';
    out += c;
    if (encoding == Encoding::Utf16Le) out += '\0';
  }
  return out;
}

struct QueryTextEncoder::Converter {
  explicit Converter(Encoding encoding) : iconv(IconvNamesOf(encoding).encoding, "UTF-32LE") {}
  Iconv iconv;
};

QueryTextEncoder::QueryTextEncoder(Encoding encoding) : encoding_(encoding) {}

QueryTextEncoder::~QueryTextEncoder() = default;

namespace {

// What the encoders of the standard write for a code point where the C library's differ: the
// bytes, or nothing for a character the encoding has no bytes for. `handled` false leaves it to
// the C library.
std::string SpecialCodePoint(Encoding encoding, std::uint32_t codePoint, bool& handled) {
  handled = true;
  const bool japanese = encoding == Encoding::ShiftJis || encoding == Encoding::EucJp;
  if (japanese && codePoint == 0xA5) return "\x5C";
  if (japanese && codePoint == 0x203E) return "\x7E";
  if (encoding == Encoding::ShiftJis && codePoint == 0x80) return "\x80";
  if (encoding == Encoding::Gbk && codePoint == 0x20AC) return "\x80";
  if (encoding == Encoding::Gb18030 && codePoint == 0xE5E5) return "";
  if (HasC1Fallback(encoding) && codePoint >= 0x80 && codePoint <= 0x9F) {
    // The byte of the same number, where the encoding leaves it undefined (and so reads it as
    // this code point); the C library knows the rest.
    const char byte = static_cast<char>(codePoint);
    const DecodedText decoded(std::string_view(&byte, 1), encoding);
    if (decoded.text() == std::string("\xC2") + static_cast<char>(codePoint))
      return std::string(1, byte);
  }
  handled = false;
  return "";
}

}  // namespace

void QueryTextEncoder::Encode(std::string_view text, bool (*inSet)(unsigned char),
                              std::string& out) const {
  const auto appendByte = [&](char c) {
    if (inSet(static_cast<unsigned char>(c)))
      AppendPercentEscape(out, c);
    else
      out += c;
  };
  const bool ascii = IsAsciiCompatible(encoding_) || encoding_ == Encoding::XUserDefined;
  const bool stateful = encoding_ == Encoding::Iso2022Jp;
  if (stateful && converter_ && converter_->iconv.ok())
    ::iconv(converter_->iconv.get(), nullptr, nullptr, nullptr, nullptr);  // in ASCII again
  bool usedIconv = false;
  for (std::size_t at = 0; at < text.size();) {
    const std::uint32_t codePoint = NextCodePoint(text, at);
    if (ascii && codePoint < 0x80 && !stateful) {
      appendByte(static_cast<char>(codePoint));
      continue;
    }
    if (stateful && (codePoint == 0x0E || codePoint == 0x0F || codePoint == 0x1B)) {
      // The shifts and the escape, which would change what follows, are an error of U+FFFD.
      AppendPercentEncodedNumber(kReplacementCharacter, out);
      continue;
    }
    bool handled = false;
    const std::string special = SpecialCodePoint(encoding_, codePoint, handled);
    if (handled) {
      if (special.empty()) AppendPercentEncodedNumber(codePoint, out);
      for (char c : special) appendByte(c);
      continue;
    }
    if (encoding_ == Encoding::XUserDefined) {
      if (codePoint >= 0xF780 && codePoint <= 0xF7FF)
        appendByte(static_cast<char>(codePoint - 0xF780 + 0x80));
      else
        AppendPercentEncodedNumber(codePoint, out);
      continue;
    }
    if (!converter_) converter_ = std::make_unique<Converter>(encoding_);
    char in[4] = {static_cast<char>(codePoint & 0xFF), static_cast<char>((codePoint >> 8) & 0xFF),
                  static_cast<char>((codePoint >> 16) & 0xFF),
                  static_cast<char>((codePoint >> 24) & 0xFF)};
    char encoded[16];
    char* inAt = in;
    std::size_t inLeft = sizeof in;
    char* outAt = encoded;
    std::size_t outLeft = sizeof encoded;
    const bool converted = converter_->iconv.ok() &&
                           ::iconv(converter_->iconv.get(), &inAt, &inLeft, &outAt, &outLeft) !=
                               static_cast<std::size_t>(-1);
    const std::string_view bytes(encoded, sizeof encoded - outLeft);
    // Big5 as browsers write it has no Hong Kong extension (lead bytes below 0xA1).
    const bool refused = encoding_ == Encoding::Big5 && !bytes.empty() &&
                         static_cast<unsigned char>(bytes[0]) < 0xA1;
    if (!converted || refused) {
      AppendPercentEncodedNumber(codePoint, out);
      continue;
    }
    usedIconv = true;
    for (char c : bytes) appendByte(c);
  }
  if (stateful && usedIconv) {
    // Back to ASCII at the end, as the encoder leaves it.
    char encoded[16];
    char* outAt = encoded;
    std::size_t outLeft = sizeof encoded;
    ::iconv(converter_->iconv.get(), nullptr, nullptr, &outAt, &outLeft);
    for (char c : std::string_view(encoded, sizeof encoded - outLeft)) appendByte(c);
  }
}
