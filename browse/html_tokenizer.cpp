#include "browse/html_tokenizer.h"

#include <algorithm>
#include <cstring>

#include "base/text_util.h"
#include "browse/char_refs.h"

namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool EndsTagName(char c) { return IsHtmlSpace(c) || c == '/' || c == '>'; }

bool IsOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Start tags that end foreign content: the tree builder closes the <svg> or <math> and reads
// them as HTML.
bool BreaksOutOfForeignContent(const HtmlToken& tag) {
  static constexpr std::string_view kBreakouts[] = {
      "b",      "big",  "blockquote", "body",  "br",   "center", "code",    "dd",   "div",
      "dl",     "dt",   "em",         "embed", "h1",   "h2",     "h3",      "h4",   "h5",
      "h6",     "head", "hr",         "i",     "img",  "li",     "listing", "menu", "meta",
      "nobr",   "ol",   "p",          "pre",   "ruby", "s",      "small",   "span", "strong",
      "strike", "sub",  "sup",        "table", "tt",   "u",      "ul",      "var"};
  if (std::find(std::begin(kBreakouts), std::end(kBreakouts), tag.name) != std::end(kBreakouts))
    return true;
  return tag.name == "font" &&
         (tag.Attribute("color") || tag.Attribute("face") || tag.Attribute("size"));
}

// Elements of foreign content whose content is HTML again.
bool IsHtmlIntegrationPoint(const HtmlToken& tag, std::string_view foreignRoot) {
  if (foreignRoot == "svg") return IsOneOf(tag.name, {"foreignobject", "desc", "title"});
  if (IsOneOf(tag.name, {"mi", "mo", "mn", "ms", "mtext"})) return true;
  if (tag.name != "annotation-xml") return false;
  const HtmlAttribute* encoding = tag.Attribute("encoding");
  return encoding && (EqualsIgnoringAsciiCase(encoding->value, "text/html") ||
                      EqualsIgnoringAsciiCase(encoding->value, "application/xhtml+xml"));
}

// Deeper foreign content than this is still read, only no longer followed element by element.
constexpr std::size_t kMaxForeignDepth = 64;

// Attributes up to this many are checked for duplicates pair by pair, more by sorting.
constexpr std::size_t kPairwiseDuplicateCheck = 16;

}  // namespace

const HtmlAttribute* HtmlToken::Attribute(std::string_view attributeName) const {
  for (const HtmlAttribute& attribute : attributes)
    if (attribute.name == attributeName) return &attribute;
  return nullptr;
}

HtmlTokenizer::HtmlTokenizer(std::string_view document) : document_(document) {}

const HtmlToken* HtmlTokenizer::Next() {
  haveToken_ = false;
  while (!haveToken_ && position_ < document_.size()) {
    if (content_ != Content::Data)
      ReadRawContent();
    else
      ReadData();
  }
  return haveToken_ ? &token_ : nullptr;
}

void HtmlTokenizer::Emit(HtmlTokenKind kind, std::size_t begin, std::size_t end) {
  token_.kind = kind;
  token_.offset = begin;
  token_.length = end - begin;
  token_.name = {};
  token_.selfClosing = false;
  token_.foreign = false;
  token_.attributes.clear();
  token_.droppedDuplicates = 0;
  haveToken_ = true;
}

// Character data up to the next markup. A '<' that starts no markup ("a < b", "<3") is data.
void HtmlTokenizer::ReadData() {
  const std::size_t start = position_;
  const std::size_t size = document_.size();
  std::size_t at = position_;
  while (true) {
    const void* found = std::memchr(document_.data() + at, '<', size - at);
    if (!found) {
      Emit(HtmlTokenKind::Text, start, size);
      position_ = size;
      return;
    }
    at = static_cast<std::size_t>(static_cast<const char*>(found) - document_.data());
    const char next = at + 1 < size ? document_[at + 1] : '\0';
    const bool markup =
        IsAsciiAlpha(next) || next == '!' || next == '?' || (next == '/' && at + 2 < size);
    if (markup && at + 1 < size) {
      if (at > start) {
        Emit(HtmlTokenKind::Text, start, at);
        position_ = at;
      } else {
        ReadMarkup(at);
      }
      return;
    }
    ++at;
    if (at >= size) {
      Emit(HtmlTokenKind::Text, start, size);
      position_ = size;
      return;
    }
  }
}

void HtmlTokenizer::ReadMarkup(std::size_t at) {
  const char next = document_[at + 1];
  if (next == '!') return ReadMarkupDeclaration(at);
  if (IsAsciiAlpha(next)) return ReadTag(at, /*endTag=*/false);

  const std::size_t size = document_.size();
  if (next == '/') {
    const char afterSlash = document_[at + 2];
    if (IsAsciiAlpha(afterSlash)) return ReadTag(at, /*endTag=*/true);
    if (afterSlash == '>') {  // "</>" is dropped
      position_ = at + 3;
      return;
    }
  }
  // "<?...>" and "</1>": a bogus comment to the next '>'.
  const std::size_t close = document_.find('>', at + 2);
  const std::size_t end = close == kNone ? size : close + 1;
  Emit(HtmlTokenKind::Comment, at, end);
  position_ = end;
}

void HtmlTokenizer::ReadMarkupDeclaration(std::size_t at) {
  const std::size_t size = document_.size();
  const std::string_view rest = document_.substr(at + 2);
  std::size_t end = size;
  HtmlTokenKind kind = HtmlTokenKind::Comment;
  if (BeginsWith(rest, "--")) {
    // A comment ends at the first "-->" or "--!>" after "<!--"; "<!-->" and "<!--->" are whole.
    const std::size_t body = at + 4;
    if (body < size && document_[body] == '>') {
      end = body + 1;
    } else if (body + 1 < size && document_[body] == '-' && document_[body + 1] == '>') {
      end = body + 2;
    } else {
      for (std::size_t from = body;;) {
        const std::size_t dashes = document_.find("--", from);
        if (dashes == kNone) break;
        if (dashes + 2 < size && document_[dashes + 2] == '>') {
          end = dashes + 3;
          break;
        }
        if (dashes + 3 < size && document_[dashes + 2] == '!' && document_[dashes + 3] == '>') {
          end = dashes + 4;
          break;
        }
        from = dashes + 1;
      }
    }
  } else if (InForeignContent() && BeginsWith(rest, "[CDATA[")) {
    // CDATA is text in foreign content, up to "]]>".
    const std::size_t textStart = at + 9;
    const std::size_t close = document_.find("]]>", textStart);
    const std::size_t textEnd = close == kNone ? size : close;
    if (textEnd > textStart) Emit(HtmlTokenKind::Text, textStart, textEnd);
    position_ = close == kNone ? size : close + 3;
    return;
  } else {
    // A DOCTYPE, "<![CDATA[" outside foreign content and any other "<!": up to the next '>'.
    if (rest.size() >= 7 && EqualsIgnoringAsciiCase(rest.substr(0, 7), "doctype"))
      kind = HtmlTokenKind::Doctype;
    const std::size_t close = document_.find('>', at + 2);
    end = close == kNone ? size : close + 1;
  }
  Emit(kind, at, end);
  position_ = end;
}

HtmlTokenizer::PendingText HtmlTokenizer::FoldName(std::string_view raw) {
  const std::size_t offset = static_cast<std::size_t>(raw.data() - document_.data());
  bool plain = true;
  for (char c : raw)
    if (IsAsciiUpper(c) || c == '\0') plain = false;
  if (plain) return {false, offset, raw.size()};
  const std::size_t start = scratch_.size();
  for (char c : raw) {
    if (c == '\0')
      AppendUtf8(scratch_, 0xFFFD);
    else
      scratch_ += AsciiLower(c);
  }
  return {true, start, scratch_.size() - start};
}

HtmlTokenizer::PendingText HtmlTokenizer::DecodeValue(std::string_view raw) {
  const std::size_t offset = static_cast<std::size_t>(raw.data() - document_.data());
  if (!AttributeValueNeedsDecoding(raw)) return {false, offset, raw.size()};
  const std::size_t start = scratch_.size();
  DecodeAttributeValue(raw, scratch_);
  return {true, start, scratch_.size() - start};
}

std::string_view HtmlTokenizer::ViewOf(const PendingText& text) const {
  const std::string_view source = text.inScratch ? std::string_view(scratch_) : document_;
  return source.substr(text.offset, text.length);
}

// A start or end tag from its '<': the tag name, then the attributes in the states of the
// standard (before and after the name, the value double-, single- or unquoted, after a quoted
// value, the self-closing solidus). A tag cut off by the end of the document yields no token.
void HtmlTokenizer::ReadTag(std::size_t at, bool endTag) {
  const std::size_t size = document_.size();
  scratch_.clear();
  pending_.clear();
  bool selfClosing = false;

  std::size_t i = at + (endTag ? 2 : 1);
  const std::size_t nameStart = i;
  while (i < size && !EndsTagName(document_[i])) ++i;
  if (i >= size) {
    position_ = size;
    return;
  }
  tagName_ = FoldName(document_.substr(nameStart, i - nameStart));

  while (true) {
    while (i < size && IsHtmlSpace(document_[i])) ++i;
    if (i >= size) break;
    const char c = document_[i];
    if (c == '>') {
      position_ = i + 1;
      Emit(endTag ? HtmlTokenKind::EndTag : HtmlTokenKind::StartTag, at, i + 1);
      token_.selfClosing = selfClosing;
      FinishTag(endTag);
      return;
    }
    if (c == '/') {
      ++i;
      if (i < size && document_[i] == '>') selfClosing = true;
      continue;  // anything else after '/' is read again before an attribute name
    }

    // The attribute name: a leading '=' belongs to it, then everything up to white space, '/',
    // '>' or '='.
    const std::size_t attributeStart = i;
    if (c == '=') ++i;
    while (i < size && !EndsTagName(document_[i]) && document_[i] != '=') ++i;
    PendingAttribute attribute;
    attribute.attribute.nameOffset = attributeStart;
    attribute.attribute.nameLength = i - attributeStart;
    attribute.name = FoldName(document_.substr(attributeStart, i - attributeStart));
    attribute.attribute.valueOffset = i;

    std::size_t afterName = i;
    while (afterName < size && IsHtmlSpace(document_[afterName])) ++afterName;
    if (afterName >= size) break;
    if (document_[afterName] != '=') {
      attribute.value = {false, i, 0};
      pending_.push_back(attribute);
      i = afterName;
      continue;
    }

    i = afterName + 1;
    while (i < size && IsHtmlSpace(document_[i])) ++i;
    if (i >= size) break;
    attribute.attribute.hasValue = true;
    const char first = document_[i];
    if (first == '"' || first == '\'') {
      const void* close = std::memchr(document_.data() + i + 1, first, size - i - 1);
      if (!close) break;
      const std::size_t valueEnd =
          static_cast<std::size_t>(static_cast<const char*>(close) - document_.data());
      attribute.attribute.quote = first;
      attribute.attribute.valueOffset = i + 1;
      attribute.attribute.valueLength = valueEnd - i - 1;
      i = valueEnd + 1;
    } else if (first == '>') {  // "a=>": an empty value, and the tag ends
      attribute.attribute.valueOffset = i;
    } else {
      const std::size_t valueStart = i;
      while (i < size && !IsHtmlSpace(document_[i]) && document_[i] != '>') ++i;
      if (i >= size) break;
      attribute.attribute.valueOffset = valueStart;
      attribute.attribute.valueLength = i - valueStart;
    }
    attribute.value = DecodeValue(
        document_.substr(attribute.attribute.valueOffset, attribute.attribute.valueLength));
    pending_.push_back(attribute);
  }
  position_ = size;  // the end of the document inside the tag: no token
}

void HtmlTokenizer::FinishTag(bool endTag) {
  token_.name = ViewOf(tagName_);
  if (!endTag) {
    token_.attributes.reserve(pending_.size());
    for (PendingAttribute& pending : pending_) {
      pending.attribute.name = ViewOf(pending.name);
      pending.attribute.value = ViewOf(pending.value);
      token_.attributes.push_back(pending.attribute);
    }
    DropDuplicateAttributes();
  }
  if (endTag)
    AfterEndTag();
  else
    AfterStartTag();
}

// Keeps the first of attributes that share a name.
void HtmlTokenizer::DropDuplicateAttributes() {
  std::vector<HtmlAttribute>& attributes = token_.attributes;
  const std::size_t count = attributes.size();
  if (count < 2) return;
  std::vector<char>& duplicate = duplicates_;
  duplicate.assign(count, 0);
  if (count <= kPairwiseDuplicateCheck) {
    for (std::size_t i = 1; i < count; ++i)
      for (std::size_t j = 0; j < i && !duplicate[i]; ++j)
        if (!duplicate[j] && attributes[j].name == attributes[i].name) duplicate[i] = 1;
  } else {
    order_.resize(count);
    for (std::size_t i = 0; i < count; ++i) order_[i] = i;
    std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) {
      return attributes[a].name < attributes[b].name;
    });
    for (std::size_t k = 1; k < count; ++k)
      if (attributes[order_[k]].name == attributes[order_[k - 1]].name) duplicate[order_[k]] = 1;
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i)
    if (!duplicate[i]) attributes[kept++] = attributes[i];
  token_.droppedDuplicates = count - kept;
  attributes.resize(kept);
}

bool HtmlTokenizer::InForeignContent() const {
  return !foreignStack_.empty() && foreignStack_.back().foreign;
}

// What the tree builder would make of a start tag for the tokenizer: raw content after it, or
// foreign content opened or left.
void HtmlTokenizer::AfterStartTag() {
  const std::string_view name = token_.name;
  bool foreign = InForeignContent();
  if (foreign && BreaksOutOfForeignContent(token_)) {
    while (!foreignStack_.empty() && foreignStack_.back().foreign) foreignStack_.pop_back();
    foreign = InForeignContent();
  }
  token_.foreign = foreign;

  const auto startRawContent = [&](Content content) {
    content_ = content;
    rawElement_.assign(name);
  };

  if (foreign) {
    // A self-closing element of foreign content is closed at once; an HTML one is not.
    if (token_.selfClosing) return;
    if (name == "script") return startRawContent(Content::ScriptData);
    if (name == "style") return startRawContent(Content::RawText);
    if (foreignStack_.size() >= kMaxForeignDepth) return;
    // The root of this foreign content: the innermost <svg> or <math>.
    std::string_view root;
    for (auto it = foreignStack_.rbegin(); it != foreignStack_.rend() && root.empty(); ++it)
      if (it->foreign) root = it->name;
    if (name == "svg" || name == "math")
      foreignStack_.push_back({std::string(name), true});
    else if (IsHtmlIntegrationPoint(token_, root))
      foreignStack_.push_back({std::string(name), false});
    return;
  }

  if (name == "svg" || name == "math") {
    if (!token_.selfClosing && foreignStack_.size() < kMaxForeignDepth)
      foreignStack_.push_back({std::string(name), true});
    return;
  }
  if (name == "script") return startRawContent(Content::ScriptData);
  if (name == "style") return startRawContent(Content::RawText);
  if (name == "title" || name == "textarea") return startRawContent(Content::RcData);
  if (IsOneOf(name, {"xmp", "iframe", "noembed", "noframes"}))
    return startRawContent(Content::RawText);
  if (name == "plaintext") return startRawContent(Content::PlainText);
}

void HtmlTokenizer::AfterEndTag() {
  for (std::size_t i = foreignStack_.size(); i > 0; --i) {
    if (foreignStack_[i - 1].name == token_.name) {
      foreignStack_.resize(i - 1);
      return;
    }
  }
}

// The content of an element that is not markup, up to its end tag: RCDATA and RAWTEXT end at
// the first fitting end tag, script data where the script states say, PLAINTEXT never.
void HtmlTokenizer::ReadRawContent() {
  const std::size_t start = position_;
  std::size_t end = document_.size();
  if (content_ == Content::RcData || content_ == Content::RawText)
    end = FindAppropriateEndTag(start);
  else if (content_ == Content::ScriptData)
    end = FindScriptEnd(start);
  content_ = Content::Data;
  position_ = end;
  if (end > start) {
    Emit(HtmlTokenKind::Text, start, end);
    token_.name = rawElement_;
  }
}

// "</" and the name of the element whose content is read, in any case, then white space, '/'
// or '>'. At the end of the document it is text.
bool HtmlTokenizer::IsAppropriateEndTag(std::size_t at) const {
  const std::size_t nameStart = at + 2;
  const std::size_t nameEnd = nameStart + rawElement_.size();
  return nameEnd < document_.size() && document_[at + 1] == '/' &&
         EqualsIgnoringAsciiCase(document_.substr(nameStart, rawElement_.size()), rawElement_) &&
         EndsTagName(document_[nameEnd]);
}

std::size_t HtmlTokenizer::FindAppropriateEndTag(std::size_t from) const {
  const std::size_t size = document_.size();
  for (std::size_t at = from; at < size; ++at) {
    const void* found = std::memchr(document_.data() + at, '<', size - at);
    if (!found) break;
    at = static_cast<std::size_t>(static_cast<const char*>(found) - document_.data());
    if (IsAppropriateEndTag(at)) return at;
  }
  return size;
}

// The script data states: plain script data ends at "</script"; after "<!--" it is escaped, and
// a "<script" inside the escaped text makes it double-escaped, where "</script" does not end the
// script but only returns to the escaped state; "-->" returns to plain script data.
std::size_t HtmlTokenizer::FindScriptEnd(std::size_t from) const {
  enum class State {
    Data,
    Escaped,
    EscapedDash,
    EscapedDashDash,
    Double,
    DoubleDash,
    DoubleDashDash
  };
  const std::size_t size = document_.size();
  const auto charAt = [&](std::size_t at) { return at < size ? document_[at] : '\0'; };
  // The letters from `at` and the offset after them; whether they spell "script".
  const auto lettersFrom = [&](std::size_t at, bool& script) {
    std::size_t end = at;
    while (end < size && IsAsciiAlpha(document_[end])) ++end;
    script = EqualsIgnoringAsciiCase(document_.substr(at, end - at), "script");
    return end;
  };

  State state = State::Data;
  std::size_t i = from;
  while (i < size) {
    if (state == State::Data) {
      const void* found = std::memchr(document_.data() + i, '<', size - i);
      if (!found) return size;
      const std::size_t at =
          static_cast<std::size_t>(static_cast<const char*>(found) - document_.data());
      if (charAt(at + 1) == '/') {
        if (IsAppropriateEndTag(at)) return at;
        i = at + 2;
      } else if (charAt(at + 1) == '!' && charAt(at + 2) == '-' && charAt(at + 3) == '-') {
        state = State::EscapedDashDash;
        i = at + 4;
      } else {
        i = at + 1;
      }
      continue;
    }

    const char c = document_[i];
    const bool doubled =
        state == State::Double || state == State::DoubleDash || state == State::DoubleDashDash;
    if (c == '<') {
      const char next = charAt(i + 1);
      if (!doubled) {
        if (next == '/') {
          if (IsAppropriateEndTag(i)) return i;
          state = State::Escaped;
          i += 2;
        } else if (IsAsciiAlpha(next)) {
          bool script = false;
          const std::size_t end = lettersFrom(i + 1, script);
          if (end >= size) return size;
          if (EndsTagName(document_[end])) {
            state = script ? State::Double : State::Escaped;
            i = end + 1;
          } else {
            state = State::Escaped;
            i = end;
          }
        } else {
          state = State::Escaped;
          i += 1;
        }
      } else if (next == '/') {
        bool script = false;
        const std::size_t end = lettersFrom(i + 2, script);
        if (end >= size) return size;
        if (EndsTagName(document_[end])) {
          state = script ? State::Escaped : State::Double;
          i = end + 1;
        } else {
          state = State::Double;
          i = end;
        }
      } else {
        state = State::Double;
        i += 1;
      }
      continue;
    }

    if (c == '-') {
      if (state == State::Escaped)
        state = State::EscapedDash;
      else if (state == State::EscapedDash)
        state = State::EscapedDashDash;
      else if (state == State::Double)
        state = State::DoubleDash;
      else if (state == State::DoubleDash)
        state = State::DoubleDashDash;
    } else if (c == '>' && (state == State::EscapedDashDash || state == State::DoubleDashDash)) {
      state = State::Data;
    } else {
      state = doubled ? State::Double : State::Escaped;
    }
    ++i;
  }
  return size;
}
