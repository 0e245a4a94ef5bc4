#include "browse/css_links.h"

#include <cstdint>

#include "base/text_util.h"
#include "browse/char_refs.h"

namespace {

bool IsNewline(char c) { return c == '\n' || c == '\r' || c == '\f'; }
bool IsCssSpace(char c) { return c == ' ' || c == '\t' || IsNewline(c); }
bool IsNameStart(char c) {
  return IsAsciiAlpha(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool IsNameChar(char c) { return IsNameStart(c) || IsAsciiDigit(c) || c == '-'; }
bool IsNonPrintable(char c) {
  const unsigned char b = static_cast<unsigned char>(c);
  return b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1F) || b == 0x7F;
}

// Functions nested deeper than this are still read, their names no longer kept.
constexpr std::size_t kMaxFunctionDepth = 256;

class CssScanner {
 public:
  explicit CssScanner(std::string_view css) : css_(css) {}

  std::vector<CssLink> Run() {
    while (at_ < css_.size()) ReadToken();
    return std::move(links_);
  }

 private:
  struct Frame {
    std::string name;       // lower case; empty for a plain '('
    bool sawToken = false;  // anything but white space inside it yet
    bool import = false;    // the url( of an @import
  };

  char At(std::size_t i) const { return i < css_.size() ? css_[i] : '\0'; }
  bool AtEnd(std::size_t i) const { return i >= css_.size(); }

  bool IsValidEscape(std::size_t i) const {
    return At(i) == '\\' && (AtEnd(i + 1) || !IsNewline(css_[i + 1]));
  }
  bool StartsIdent(std::size_t i) const {
    const char c = At(i);
    if (AtEnd(i)) return false;
    if (c == '-')
      return (!AtEnd(i + 1) && (IsNameStart(css_[i + 1]) || css_[i + 1] == '-')) ||
             IsValidEscape(i + 1);
    return IsNameStart(c) || IsValidEscape(i);
  }
  bool StartsNumber(std::size_t i) const {
    const char c = At(i);
    if (AtEnd(i)) return false;
    if (c == '+' || c == '-')
      return IsAsciiDigit(At(i + 1)) || (At(i + 1) == '.' && IsAsciiDigit(At(i + 2)));
    if (c == '.') return IsAsciiDigit(At(i + 1));
    return IsAsciiDigit(c);
  }

  // The escape after a '\' at at_ (a valid one); appends what it stands for.
  void ConsumeEscape(std::string* out) {
    ++at_;  // the '\'
    if (AtEnd(at_)) {
      if (out) AppendUtf8(*out, 0xFFFD);
      return;
    }
    if (!IsHexDigit(css_[at_])) {
      if (out) *out += css_[at_];
      ++at_;
      return;
    }
    std::uint32_t value = 0;
    for (int digits = 0; digits < 6 && !AtEnd(at_) && IsHexDigit(css_[at_]); ++digits, ++at_) {
      value = value * 16 + static_cast<std::uint32_t>(HexValue(css_[at_]));
    }
    if (!AtEnd(at_) && IsCssSpace(css_[at_])) {
      if (css_[at_] == '\r' && At(at_ + 1) == '\n') ++at_;
      ++at_;
    }
    if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) value = 0xFFFD;
    if (out) AppendUtf8(*out, value);
  }

  // A name from at_: name characters and escapes, decoded into name_.
  void ConsumeName() {
    name_.clear();
    while (!AtEnd(at_)) {
      if (IsNameChar(css_[at_])) {
        name_ += css_[at_++];
      } else if (IsValidEscape(at_)) {
        ConsumeEscape(&name_);
      } else {
        break;
      }
    }
  }

  void SkipSpace() {
    while (!AtEnd(at_) && IsCssSpace(css_[at_])) ++at_;
  }

  void AddLink(std::size_t begin, std::size_t end, std::string value, CssLinkSyntax syntax,
               char quote, bool import) {
    if (value.empty()) return;
    CssLink link;
    link.offset = begin;
    link.length = end - begin;
    link.value = std::move(value);
    link.syntax = syntax;
    link.quote = quote;
    link.import = import;
    links_.push_back(std::move(link));
  }

  // A string from its quote at at_. Ends at the closing quote or the end of the text; an
  // unescaped newline makes it a bad string, which is no URL.
  void ReadString() {
    const char quote = css_[at_++];
    const std::size_t begin = at_;
    bool escapes = false;
    while (true) {
      if (AtEnd(at_)) break;
      const char c = css_[at_];
      if (c == quote) break;
      if (IsNewline(c)) {
        NoteToken();
        return;  // a bad string; the newline is left for what follows
      }
      if (c == '\\') {
        escapes = true;
        if (AtEnd(at_ + 1)) {
          ++at_;
          continue;
        }
        if (IsNewline(css_[at_ + 1])) {
          at_ += (css_[at_ + 1] == '\r' && At(at_ + 2) == '\n') ? 3u : 2u;
          continue;
        }
        ConsumeEscape(nullptr);
        continue;
      }
      ++at_;
    }
    const std::size_t end = at_;
    if (!AtEnd(at_)) ++at_;  // the closing quote

    bool import = false;
    const bool link = StringIsUrl(import);
    NoteToken();
    if (!link) return;
    AddLink(begin, end,
            escapes ? DecodedString(begin, end) : std::string(css_.substr(begin, end - begin)),
            CssLinkSyntax::String, quote, import);
  }

  // Whether a string just read is a URL: the first thing in a url(), anything in an
  // image-set(), or what follows an @import.
  bool StringIsUrl(bool& import) {
    if (frames_.empty()) {
      import = expectImport_;
      return expectImport_;
    }
    if (overflowFrames_ > 0) return false;
    const Frame& frame = frames_.back();
    if (frame.name == "url" && !frame.sawToken) {
      import = frame.import;
      return !inNamespace_;
    }
    return frame.name == "image-set" || frame.name == "-webkit-image-set";
  }

  std::string DecodedString(std::size_t begin, std::size_t end) {
    std::string value;
    const std::size_t saved = at_;
    at_ = begin;
    while (at_ < end) {
      if (css_[at_] != '\\') {
        value += css_[at_++];
        continue;
      }
      if (at_ + 1 >= end) {
        ++at_;
        continue;
      }
      if (IsNewline(css_[at_ + 1])) {
        at_ += (css_[at_ + 1] == '\r' && at_ + 2 < end && css_[at_ + 2] == '\n') ? 3u : 2u;
        continue;
      }
      ConsumeEscape(&value);
    }
    at_ = saved;
    return value;
  }

  // The contents of an unquoted url( ), from after its white space. A quote, '(' or a
  // non-printable byte in it, an invalid escape or anything after white space but ')' makes it a
  // bad URL, which is read to its ')' and gives nothing.
  void ReadUrl() {
    const std::size_t begin = at_;
    std::string value;
    std::size_t end = at_;
    while (true) {
      if (AtEnd(at_)) {
        end = at_;
        break;
      }
      const char c = css_[at_];
      if (c == ')') {
        end = at_++;
        break;
      }
      if (IsCssSpace(c)) {
        end = at_;
        SkipSpace();
        if (AtEnd(at_)) break;
        if (css_[at_] == ')') {
          ++at_;
          break;
        }
        return ReadBadUrl();
      }
      if (c == '"' || c == '\'' || c == '(' || IsNonPrintable(c)) return ReadBadUrl();
      if (c == '\\') {
        if (!IsValidEscape(at_)) return ReadBadUrl();
        ConsumeEscape(&value);
        continue;
      }
      value += c;
      ++at_;
    }
    const bool import = frames_.empty() && expectImport_;
    NoteToken();
    if (!inNamespace_) AddLink(begin, end, std::move(value), CssLinkSyntax::Url, 0, import);
  }

  void ReadBadUrl() {
    while (!AtEnd(at_)) {
      if (css_[at_] == ')') {
        ++at_;
        break;
      }
      if (IsValidEscape(at_))
        ConsumeEscape(nullptr);
      else
        ++at_;
    }
    NoteToken();
  }

  // Something other than white space or a comment was read: the innermost function has content
  // now, and an @import waits no longer.
  void NoteToken() {
    if (!frames_.empty() && overflowFrames_ == 0) frames_.back().sawToken = true;
    expectImport_ = false;
  }

  // A function or a '(' opens; `import` when it is the url( of an @import.
  void OpenFunction(std::string name, bool import) {
    NoteToken();
    if (frames_.size() >= kMaxFunctionDepth) {
      ++overflowFrames_;
      return;
    }
    Frame frame;
    frame.name = std::move(name);
    frame.import = import;
    frames_.push_back(std::move(frame));
  }

  void CloseFunction() {
    if (overflowFrames_ > 0)
      --overflowFrames_;
    else if (!frames_.empty())
      frames_.pop_back();
    NoteToken();
  }

  void ReadIdentLike() {
    ConsumeName();
    if (At(at_) != '(') {
      NoteToken();
      return;
    }
    ++at_;
    const std::string name = LowerCopy(name_);
    if (name == "url") {
      SkipSpace();
      if (At(at_) == '"' || At(at_) == '\'')
        return OpenFunction(name, expectImport_ && frames_.empty());
      return ReadUrl();
    }
    OpenFunction(name, false);
  }

  void ReadNumeric() {
    if (css_[at_] == '+' || css_[at_] == '-') ++at_;
    while (IsAsciiDigit(At(at_))) ++at_;
    if (At(at_) == '.' && IsAsciiDigit(At(at_ + 1))) {
      ++at_;
      while (IsAsciiDigit(At(at_))) ++at_;
    }
    if ((At(at_) == 'e' || At(at_) == 'E') &&
        (IsAsciiDigit(At(at_ + 1)) ||
         ((At(at_ + 1) == '+' || At(at_ + 1) == '-') && IsAsciiDigit(At(at_ + 2))))) {
      at_ += 2;
      while (IsAsciiDigit(At(at_))) ++at_;
    }
    if (StartsIdent(at_))
      ConsumeName();  // the unit of a dimension: "3url(" is no url(
    else if (At(at_) == '%')
      ++at_;
    NoteToken();
  }

  void ReadToken() {
    const char c = css_[at_];
    if (IsCssSpace(c)) {
      SkipSpace();
      return;
    }
    if (c == '/' && At(at_ + 1) == '*') {
      const std::size_t close = css_.find("*/", at_ + 2);
      at_ = close == css_.npos ? css_.size() : close + 2;
      return;
    }
    if (c == '"' || c == '\'') return ReadString();
    if (StartsNumber(at_)) return ReadNumeric();
    if (c == '-' && At(at_ + 1) == '-' && At(at_ + 2) == '>') {  // CDC
      at_ += 3;
      return NoteToken();
    }
    if (c == '<' && At(at_ + 1) == '!' && At(at_ + 2) == '-' && At(at_ + 3) == '-') {  // CDO
      at_ += 4;
      return NoteToken();
    }
    if (StartsIdent(at_)) return ReadIdentLike();
    ++at_;
    switch (c) {
      case '@':
        if (StartsIdent(at_)) {
          ConsumeName();
          const std::string keyword = LowerCopy(name_);
          NoteToken();
          if (frames_.empty() && blockDepth_ == 0) {
            expectImport_ = keyword == "import";
            inNamespace_ = keyword == "namespace";
          }
          return;
        }
        break;
      case '#':
        if (!AtEnd(at_) && (IsNameChar(css_[at_]) || IsValidEscape(at_))) ConsumeName();
        break;
      case '(':
        return OpenFunction({}, false);
      case ')':
        return CloseFunction();
      case '{':
        ++blockDepth_;
        inNamespace_ = false;
        break;
      case '}':
        if (blockDepth_ > 0) --blockDepth_;
        break;
      case ';':
        if (frames_.empty()) inNamespace_ = false;
        break;
      default:
        break;
    }
    NoteToken();
  }

  std::string_view css_;
  std::size_t at_ = 0;
  std::vector<CssLink> links_;
  std::vector<Frame> frames_;
  std::size_t overflowFrames_ = 0;
  std::size_t blockDepth_ = 0;
  bool expectImport_ = false;
  bool inNamespace_ = false;
  std::string name_;
};

}  // namespace

std::vector<CssLink> ScanCssLinks(std::string_view css) { return CssScanner(css).Run(); }
