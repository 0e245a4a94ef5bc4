#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Reads an HTML document as a browser's tokenizer does, for what its tags and raw texts say: tags
// with their attributes, the content of <style>, <script>, <title>, <textarea> and the other
// elements whose content is not markup, comments, DOCTYPEs and the text between them. The
// document is a whole body in memory and is read as bytes in whatever encoding it has: names are
// folded to lower case in ASCII only, and every offset is a byte offset into the document.
//
// The tokenizer states are those of the HTML standard, with these simplifications: a DOCTYPE is
// skipped to its '>'; end tags carry no attributes; where the tree builder would switch the
// tokenizer (the content of <script>, <style>, <title>, ...) that is done from the start tag
// alone; foreign content (<svg>, <math>) is followed far enough that CDATA sections are read
// there and its <title>, <textarea>, <iframe>, ... hold markup, while its <style> and <script>
// are read as raw text as in HTML, so that their CSS is read and their script yields nothing;
// <noscript> content is read as markup, as a browser with scripts off reads it.

enum class HtmlTokenKind {
  StartTag,
  EndTag,
  Text,     // character data; `name` tells whose raw content it is ("style", "script", ...)
  Comment,  // also a bogus comment ("<?...>", "</1>", "<!x>") and CDATA outside foreign content
  Doctype,
};

struct HtmlAttribute {
  std::string_view name;   // ASCII lower case; NUL as U+FFFD
  std::string_view value;  // decoded: character references, NUL and CR as DecodeAttributeValue does
  std::size_t nameOffset = 0;
  std::size_t nameLength = 0;
  // The raw bytes of the value in the document, quotes excluded; for an attribute without a value
  // an empty span where the name ends.
  std::size_t valueOffset = 0;
  std::size_t valueLength = 0;
  char quote = 0;  // '"' or '\'' for a quoted value; 0 for an unquoted value or none at all
  bool hasValue = false;
};

struct HtmlToken {
  HtmlTokenKind kind = HtmlTokenKind::Text;
  std::size_t offset = 0;  // the token's bytes in the document: a tag from '<' to '>'
  std::size_t length = 0;
  // A tag's name, ASCII lower case. For Text, the element whose raw content it is ("style",
  // "script", "title", "textarea", "xmp", "iframe", "noembed", "noframes", "plaintext"), or empty
  // for ordinary character data.
  std::string_view name;
  bool selfClosing = false;
  // A start tag read in foreign content (inside <svg> or <math>, not at an integration point),
  // where the tree builder keeps it as SVG or MathML rather than HTML.
  bool foreign = false;
  // A start tag's attributes in document order. Of attributes with the same name only the first
  // is kept, as browsers keep it; `droppedDuplicates` counts the others.
  std::vector<HtmlAttribute> attributes;
  std::size_t droppedDuplicates = 0;

  // The attribute with this (lower-case) name, or nullptr.
  const HtmlAttribute* Attribute(std::string_view attributeName) const;
};

class HtmlTokenizer {
 public:
  explicit HtmlTokenizer(std::string_view document);

  // The next token, or nullptr at the end of the document. The token and every view in it stay
  // valid until the next call. A tag cut off by the end of the document is not a token, as it is
  // not one for a browser.
  const HtmlToken* Next();

 private:
  enum class Content { Data, RcData, RawText, ScriptData, PlainText };

  struct PendingText;

  void ReadData();
  void ReadMarkup(std::size_t at);
  void ReadMarkupDeclaration(std::size_t at);
  void ReadTag(std::size_t at, bool endTag);
  void ReadRawContent();
  bool IsAppropriateEndTag(std::size_t at) const;
  std::size_t FindAppropriateEndTag(std::size_t from) const;
  std::size_t FindScriptEnd(std::size_t from) const;
  void Emit(HtmlTokenKind kind, std::size_t begin, std::size_t end);
  PendingText FoldName(std::string_view raw);
  PendingText DecodeValue(std::string_view raw);
  std::string_view ViewOf(const PendingText& text) const;
  void FinishTag(bool endTag);
  void DropDuplicateAttributes();
  void AfterStartTag();
  void AfterEndTag();
  bool InForeignContent() const;

  std::string_view document_;
  std::size_t position_ = 0;
  HtmlToken token_;
  bool haveToken_ = false;

  // What follows the start tag just read, and the element whose content it is.
  Content content_ = Content::Data;
  std::string rawElement_;

  // The current tag. Names and decoded values that are not plain slices of the document are
  // kept in scratch_, and their views are made once the tag is whole.
  struct PendingText {
    bool inScratch = false;
    std::size_t offset = 0;
    std::size_t length = 0;
  };
  struct PendingAttribute {
    HtmlAttribute attribute;
    PendingText name;
    PendingText value;
  };
  std::string scratch_;
  std::vector<PendingAttribute> pending_;
  PendingText tagName_;
  std::vector<std::size_t> order_;  // for finding duplicates among many attributes
  std::vector<char> duplicates_;

  // The elements of foreign content that are open, innermost last: <svg> and <math> (foreign),
  // and the integration points inside them where content is HTML again (<foreignObject>, ...).
  struct OpenElement {
    std::string name;
    bool foreign = false;
  };
  std::vector<OpenElement> foreignStack_;
};
