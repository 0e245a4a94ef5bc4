/*
 * Finds the URLs written in a page or a stylesheet and returns each one resolved, with the span of
 * bytes it is written in. For a page, the bytes are decoded, a scanner walks the tokens and
 * collects values unresolved, and only after the last token are they resolved, since a <base> can
 * come late. Spans change their measure on the way: from a decoded attribute value to the page's
 * text, and from that text to the original bytes. Stylesheets take a shorter path, as nothing in
 * them changes the base and each value is resolved as it is found.
 */
#include "browse/html_links.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>

#include "base/text_util.h"
#include "browse/char_refs.h"
#include "browse/css_links.h"
#include "browse/html_tokenizer.h"
#include "browse/meta_refresh.h"
#include "browse/srcset.h"
#include "browse/text_codec.h"

namespace {

// Empty values and bare fragments name the document itself.
bool NamesOnlyThisDocument(std::string_view value) {
  // White space is cut first, so " #top" counts as a fragment, while "page.html#top" does not. The
  // test for empty has to come before front(), which an empty view does not allow.
  const std::string_view trimmed = TrimHtmlSpace(value);
  return trimmed.empty() || trimmed.front() == '#';
}

// A link as found, before it is resolved against the base URL (which a <base> later in the
// document may still set).
struct FoundLink {
  // Its url stays unset until PageScanner::Run resolves `value`; the other fields are filled in
  // when the link is found.
  PageLink link;
  std::string value;
  // Fetched as its tag is read (an image, a script, a stylesheet, a frame, a refresh), and so
  // resolved against the base in force there; found before the first <base href>.
  bool atOnce = false;
  bool beforeBase = false;
};

// What a browser loads as it reads the tag, against what only waits to be followed.
bool ResolvedAtOnce(LinkRole role, std::string_view element) {
  // Stylesheets, resources and frames are loaded at once. A Page link is too when it comes from a
  // <meta> refresh, but not from an <a> or <area>, which waits for a click.
  if (role == LinkRole::Reference) return false;
  return role != LinkRole::Page || element == "meta";
}

// Maps spans of an attribute's decoded value back to its raw bytes in the document.
class ValueSpans {
 public:
  ValueSpans(std::string_view html, std::size_t valueOffset, std::size_t valueLength)
      : html_(html), valueOffset_(valueOffset), valueLength_(valueLength) {}
  ValueSpans(std::string_view html, const HtmlAttribute& attribute)
      : ValueSpans(html, attribute.valueOffset, attribute.valueLength) {}

  // `begin` and `end` count in the decoded value, the result in the document. The map is built at
  // the first call and kept for the next ones. For the value a?x=1&amp;y=2 the decoded span 0 to 9
  // covers 13 raw bytes, as the reference takes five bytes and decodes to one.
  ByteSpan RawSpan(std::size_t begin, std::size_t end) {
    if (!mapped_) {
      mapped_ = true;
      const std::string_view raw = html_.substr(valueOffset_, valueLength_);
      if (AttributeValueNeedsDecoding(raw)) {
        std::string decoded;
        DecodeAttributeValue(raw, decoded, &rawStarts_);
      }
    }
    // No map means the value is written as it reads, so a span only moves by the value's own
    // offset.
    if (rawStarts_.empty()) return {valueOffset_ + begin, end - begin};
    // The leading :: is needed: within this class plain RawSpan names the method, not the type.
    const ::RawSpan span = RawSpanOf(rawStarts_, begin, end);
    return {valueOffset_ + span.offset, span.length};
  }

 private:
  std::string_view html_;
  std::size_t valueOffset_;
  std::size_t valueLength_;
  // Tells a value not looked at yet from one that needs no decoding, as rawStarts_ is empty for
  // both.
  bool mapped_ = false;
  std::vector<std::size_t> rawStarts_;
};

// The srcdoc= of an <iframe>: the document its value holds, read once the page's base is known.
struct SrcdocDocument {
  // A copy of its own, because it is read only after the tokenizer has gone through the whole
  // page.
  std::string html;  // the decoded value
  std::size_t valueOffset = 0;
  std::size_t valueLength = 0;
  char quote = 0;
  std::size_t tagOffset = 0;
};

// Reads rel as a list of words in any case and any order. A stylesheet word wins over a resource
// word, so "icon stylesheet" is a stylesheet. For preload the as= value decides: "style" gives a
// stylesheet, "font" a resource, and a missing or unlisted value adds nothing, which leaves a
// plain reference.
LinkRole RoleOfLinkElement(const HtmlToken& tag) {
  const HtmlAttribute* rel = tag.Attribute("rel");
  if (!rel) return LinkRole::Reference;
  const HtmlAttribute* as = tag.Attribute("as");
  const std::string destination = as ? LowerCopy(TrimHtmlSpace(as->value)) : std::string();
  bool stylesheet = false, resource = false;
  // Has to stay a named string while the loop runs, since each token is a view into it.
  const std::string rels = LowerCopy(rel->value);
  std::size_t at = 0;
  // Each round moves `at` to the end of a word, so the loop ends. White space after the last word
  // gives one empty token, which matches no name.
  while (at < rels.size()) {
    while (at < rels.size() && IsHtmlSpace(rels[at])) ++at;
    std::size_t end = at;
    while (end < rels.size() && !IsHtmlSpace(rels[end])) ++end;
    const std::string_view token = std::string_view(rels).substr(at, end - at);
    at = end;
    if (token == "stylesheet") {
      stylesheet = true;
    } else if (token == "icon" || token == "apple-touch-icon" ||
               token == "apple-touch-icon-precomposed" || token == "mask-icon" ||
               token == "manifest" || token == "modulepreload" || token == "prefetch") {
      resource = true;
    } else if (token == "preload") {
      if (destination == "style")
        stylesheet = true;
      else if (destination == "font" || destination == "image" || destination == "script" ||
               destination == "audio" || destination == "video" || destination == "track" ||
               destination == "fetch")
        resource = true;
    }
  }
  if (stylesheet) return LinkRole::Stylesheet;
  return resource ? LinkRole::Resource : LinkRole::Reference;
}

// Collects the links of one document in a single pass over its tokens. Run moves the collected
// links and checks out, so a scanner serves for one Run. It keeps only a view of the text and a
// reference to the URL, and both must outlive it.
class PageScanner {
 public:
  // `readsSrcdoc` false for the document of a srcdoc itself: a srcdoc within it is not read.
  PageScanner(std::string_view html, const WebUrl& documentUrl, Encoding encoding,
              bool readsSrcdoc = true)
      : html_(html), documentUrl_(documentUrl), encoding_(encoding), readsSrcdoc_(readsSrcdoc) {}

  // Works in three steps whose order matters: collect from all tokens, settle the base and resolve
  // what was found, then read the srcdoc documents, which need that base.
  PageLinks Run() {
    HtmlTokenizer tokenizer(html_);
    while (const HtmlToken* token = tokenizer.Next()) {
      if (token->kind == HtmlTokenKind::StartTag)
        ReadStartTag(*token);
      else if (token->kind == HtmlTokenKind::Text && token->name == "style")
        ReadCss(html_.substr(token->offset, token->length), token->offset, "style", "", nullptr, 0);
    }

    PageLinks result;
    result.base = documentUrl_;
    // Follows the page's encoding, except that a UTF-16 page gets UTF-8 here.
    const QueryTextEncoder encoder(UrlEncodingOf(encoding_));
    // The <base> is itself resolved against the document's URL. When its value gives no URL, the
    // document's URL stays the base and baseHref stays unset.
    if (baseValue_) {
      if (std::optional<WebUrl> base = ParseHttpUrl(*baseValue_, &documentUrl_, &encoder)) {
        result.base = std::move(*base);
        result.baseHref = baseSpan_;
        result.baseHrefQuote = baseQuote_;
      }
    }
    result.links.reserve(found_.size());
    for (FoundLink& found : found_) {
      // In a page at /dir/page, take <img src="a.png"> and <a href="b"> that both stand before
      // <base href="/x/">. The image was fetched before the base was known and gives /dir/a.png;
      // the link is followed later and gives /x/b.
      const WebUrl& base = found.atOnce && found.beforeBase ? documentUrl_ : result.base;
      std::optional<WebUrl> url = ParseHttpUrl(found.value, &base, &encoder);
      // A value that gives no URL is dropped, so the result can hold fewer links than were found.
      if (!url) continue;
      found.link.url = std::move(*url);
      result.links.push_back(std::move(found.link));
    }
    result.checks = std::move(checks_);
    if (!srcdocs_.empty()) {
      for (const SrcdocDocument& srcdoc : srcdocs_) ReadSrcdoc(srcdoc, result);
      // The links found in srcdocs were appended after all the page's own, so they are sorted back
      // into document order; the stable sort keeps links at the same offset as they came.
      std::stable_sort(result.links.begin(), result.links.end(),
                       [](const PageLink& a, const PageLink& b) { return a.offset < b.offset; });
    }
    return result;
  }

 private:
  // Records one link from an attribute. `span` is already in the page's measure, while `value` is
  // the decoded text, left to be resolved in Run.
  void Add(const HtmlToken& tag, const HtmlAttribute& attribute, std::string_view element,
           std::string_view attributeName, LinkRole role, LinkSyntax syntax, ByteSpan span,
           std::string value, char innerQuote = 0) {
    FoundLink found;
    found.link.role = role;
    found.link.offset = span.offset;
    found.link.length = span.length;
    found.link.syntax = syntax;
    found.link.inAttribute = true;
    found.link.attributeQuote = attribute.quote;
    found.link.innerQuote = innerQuote;
    found.link.element = element;
    found.link.attribute = attributeName;
    found.link.tagOffset = tag.offset;
    found.value = std::move(value);
    found.atOnce = ResolvedAtOnce(role, element);
    // Has to be noted now: by the time Run resolves the link, baseSeen_ tells about the whole page
    // and no longer about this point in it.
    found.beforeBase = !baseSeen_;
    found_.push_back(std::move(found));
  }

  // The document of a srcdoc: UTF-8 whatever the page's encoding, its links resolved against the
  // page's base; their spans are mapped to the value's bytes in the page.
  void ReadSrcdoc(const SrcdocDocument& srcdoc, PageLinks& result) const {
    // The page's base stands in as the inner document's URL, so a <base> inside the srcdoc is
    // resolved against it and holds for the srcdoc's links alone.
    PageLinks inner =
        PageScanner(srcdoc.html, result.base, Encoding::Utf8, /*readsSrcdoc=*/false).Run();
    // One mapper serves all the links of the srcdoc, so the value's map is built once at most.
    ValueSpans spans(html_, srcdoc.valueOffset, srcdoc.valueLength);
    for (PageLink& link : inner.links) {
      const ByteSpan span = spans.RawSpan(link.offset, link.offset + link.length);
      link.offset = span.offset;
      link.length = span.length;
      // The inner tag's offset counts in the decoded value, so the <iframe> tag's offset takes its
      // place. attributeQuote still tells the quote within the srcdoc, and srcdocQuote the one
      // around it.
      link.tagOffset = srcdoc.tagOffset;
      link.inSrcdoc = true;
      link.srcdocQuote = srcdoc.quote;
      result.links.push_back(std::move(link));
    }
    if (inner.baseHref) {
      const ByteSpan span =
          spans.RawSpan(inner.baseHref->offset, inner.baseHref->offset + inner.baseHref->length);
      result.srcdocBases.push_back({span, inner.baseHrefQuote, srcdoc.quote});
    }
  }

  // A whole attribute value as one URL.
  void AddValue(const HtmlToken& tag, std::string_view element, std::string_view name,
                LinkRole role) {
    // An attribute without a value, as in <a href>, gives no link. The span is the whole raw
    // value, so it needs no mapping even when the value holds character references.
    const HtmlAttribute* attribute = tag.Attribute(name);
    if (!attribute || !attribute->hasValue || NamesOnlyThisDocument(attribute->value)) return;
    Add(tag, *attribute, element, name, role, LinkSyntax::Attribute,
        {attribute->valueOffset, attribute->valueLength}, std::string(attribute->value));
  }

  void AddSrcset(const HtmlToken& tag, std::string_view element, std::string_view name) {
    // Each candidate becomes a link of its own. With a value that starts at offset 100 and reads
    // "a.png 1x, b.png 2x", the spans are 100 and 110, each 5 long. A candidate that is not valid
    // is kept as a reference, which means it is resolved against the final base.
    const HtmlAttribute* attribute = tag.Attribute(name);
    if (!attribute || !attribute->hasValue) return;
    ValueSpans spans(html_, *attribute);
    for (const SrcsetCandidate& candidate : ParseSrcset(attribute->value)) {
      if (NamesOnlyThisDocument(candidate.url)) continue;
      Add(tag, *attribute, element, name,
          candidate.valid ? LinkRole::Resource : LinkRole::Reference, LinkSyntax::Srcset,
          spans.RawSpan(candidate.urlOffset, candidate.urlOffset + candidate.urlLength),
          std::string(candidate.url));
    }
  }

  void AddRefresh(const HtmlToken& tag) {
    const HtmlAttribute* httpEquiv = tag.Attribute("http-equiv");
    if (!httpEquiv || !EqualsIgnoringAsciiCase(TrimHtmlSpace(httpEquiv->value), "refresh")) return;
    const HtmlAttribute* content = tag.Attribute("content");
    if (!content || !content->hasValue) return;
    // The span found is that of the URL alone: in "5; url=next.html" it starts at 7 and is 9 long.
    // It counts in the decoded value, so it goes through ValueSpans before it is stored.
    const std::optional<RefreshUrl> refresh = ParseRefreshUrl(content->value);
    if (!refresh) return;
    const std::string_view url = content->value.substr(refresh->offset, refresh->length);
    if (NamesOnlyThisDocument(url)) return;
    ValueSpans spans(html_, *content);
    Add(tag, *content, "meta", "content", LinkRole::Page, LinkSyntax::Refresh,
        spans.RawSpan(refresh->offset, refresh->offset + refresh->length), std::string(url),
        refresh->quote);
  }

  // CSS text: a <style> block (attribute == nullptr) or a style attribute's decoded value.
  void ReadCss(std::string_view css, std::size_t cssOffset, std::string_view element,
               std::string_view attributeName, const HtmlAttribute* attribute,
               std::size_t tagOffset) {
    // The two sources need different spans. A <style> block is read straight from the page's text,
    // so cssOffset is added; a style attribute is read decoded, so its spans are mapped back and
    // cssOffset plays no part.
    std::optional<ValueSpans> spans;
    if (attribute) spans.emplace(html_, *attribute);
    for (CssLink& css_link : ScanCssLinks(css)) {
      if (NamesOnlyThisDocument(css_link.value)) continue;
      FoundLink found;
      // An import counts as a stylesheet only in a <style> block; in a style attribute, which
      // holds declarations and no rules, it is recorded as a resource.
      found.link.role = css_link.import && !attribute ? LinkRole::Stylesheet : LinkRole::Resource;
      const ByteSpan span = spans
                                ? spans->RawSpan(css_link.offset, css_link.offset + css_link.length)
                                : ByteSpan{cssOffset + css_link.offset, css_link.length};
      found.link.offset = span.offset;
      found.link.length = span.length;
      found.link.syntax =
          css_link.syntax == CssLinkSyntax::String ? LinkSyntax::CssString : LinkSyntax::CssUrl;
      found.link.inAttribute = attribute != nullptr;
      found.link.attributeQuote = attribute ? attribute->quote : 0;
      found.link.innerQuote = css_link.quote;
      found.link.element = element;
      found.link.attribute = attributeName;
      found.link.tagOffset = tagOffset;
      found.value = std::move(css_link.value);
      // The role is a stylesheet or a resource here, and ResolvedAtOnce gives true for both.
      found.atOnce = true;
      found.beforeBase = !baseSeen_;
      found_.push_back(std::move(found));
    }
  }

  // Picks the link attributes by element name, then reads the style attribute that any element can
  // have. `before` marks where this tag's links begin in found_, which the sort and the checks at
  // the end rely on. Names are compared in lower case, so feImage is looked for as feimage.
  void ReadStartTag(const HtmlToken& tag) {
    const std::size_t before = found_.size();
    const std::string_view name = tag.name;
    if (name == "a") {
      AddValue(tag, "a", "href", LinkRole::Page);
      AddValue(tag, "a", "xlink:href", LinkRole::Page);
    } else if (name == "area") {
      AddValue(tag, "area", "href", LinkRole::Page);
    } else if (name == "link") {
      // The role from rel goes to href only; the candidates of imagesrcset get theirs from
      // AddSrcset.
      const LinkRole role = RoleOfLinkElement(tag);
      AddValue(tag, "link", "href", role);
      AddSrcset(tag, "link", "imagesrcset");
    } else if (name == "img" || (name == "image" && !tag.foreign)) {
      // Outside SVG the tree builder reads <image> as <img>.
      AddValue(tag, "img", "src", LinkRole::Resource);
      AddSrcset(tag, "img", "srcset");
    } else if (name == "source") {
      AddValue(tag, "source", "src", LinkRole::Resource);
      AddSrcset(tag, "source", "srcset");
    } else if (name == "script") {
      AddValue(tag, "script", "src", LinkRole::Resource);
      AddValue(tag, "script", "href", LinkRole::Resource);  // SVG
      AddValue(tag, "script", "xlink:href", LinkRole::Resource);
    } else if (name == "iframe") {
      AddValue(tag, "iframe", "src", LinkRole::Frame);
      // An <iframe> can give both a src link and a srcdoc document, and both are recorded.
      NoteSrcdoc(tag);
    } else if (name == "frame") {
      AddValue(tag, "frame", "src", LinkRole::Frame);
    } else if (name == "embed") {
      AddValue(tag, "embed", "src", LinkRole::Resource);
    } else if (name == "object") {
      AddValue(tag, "object", "data", LinkRole::Resource);
    } else if (name == "audio") {
      AddValue(tag, "audio", "src", LinkRole::Resource);
    } else if (name == "video") {
      AddValue(tag, "video", "src", LinkRole::Resource);
      AddValue(tag, "video", "poster", LinkRole::Resource);
    } else if (name == "track") {
      AddValue(tag, "track", "src", LinkRole::Resource);
    } else if (name == "input") {
      // src counts only for type=image, but formaction is recorded whatever the type.
      const HtmlAttribute* type = tag.Attribute("type");
      if (type && EqualsIgnoringAsciiCase(TrimHtmlSpace(type->value), "image"))
        AddValue(tag, "input", "src", LinkRole::Resource);
      AddValue(tag, "input", "formaction", LinkRole::Reference);
    } else if (name == "body") {
      AddValue(tag, "body", "background", LinkRole::Resource);
    } else if (name == "table" || name == "td" || name == "th") {
      // The name is handed on as a literal and not as tag.name, so it does not depend on how long
      // the token lives.
      AddValue(tag,
               name == "table" ? "table"
               : name == "td"  ? "td"
                               : "th",
               "background", LinkRole::Resource);
    } else if (name == "meta") {
      AddRefresh(tag);
    } else if (name == "base") {
      // The first <base> with an href sets the base, even an empty one.
      const HtmlAttribute* href = tag.Attribute("href");
      if (href && !baseValue_) {
        baseValue_ = std::string(href->value);
        // A bare <base href> still counts as the first one, but there is no value to point to, so
        // the span stays unset.
        if (href->hasValue) baseSpan_ = ByteSpan{href->valueOffset, href->valueLength};
        baseQuote_ = href->quote;
        // Set even if the value later gives no URL. That does no harm to the order rule, as both
        // choices in Run are then the document's URL.
        baseSeen_ = true;
      }
    } else if (name == "form") {
      AddValue(tag, "form", "action", LinkRole::Reference);
    } else if (name == "button") {
      AddValue(tag, "button", "formaction", LinkRole::Reference);
    } else if (name == "blockquote" || name == "q" || name == "del" || name == "ins") {
      AddValue(tag,
               name == "blockquote" ? "blockquote"
               : name == "q"        ? "q"
               : name == "del"      ? "del"
                                    : "ins",
               "cite", LinkRole::Reference);
    } else if (name == "image" || name == "use" || name == "feimage") {
      // An <image> gets this far only as foreign content, because the <img> branch above takes the
      // others. That branch must therefore stay ahead of this one.
      const std::string_view element = name == "image" ? "image"
                                       : name == "use" ? "use"
                                                       : "feimage";
      AddValue(tag, element, "href", LinkRole::Resource);
      AddValue(tag, element, "xlink:href", LinkRole::Resource);
    }
    if (const HtmlAttribute* style = tag.Attribute("style"); style && style->hasValue)
      ReadCss(style->value, 0, "", "style", style, tag.offset);
    // Links of one tag come out in the order of their attributes, which is document order.
    SortFrom(before);
    NoteChecks(tag, before);
  }

  // Only notes the document; Run reads it once the base is settled. The check of readsSrcdoc_ is
  // what stops the recursion after one level.
  void NoteSrcdoc(const HtmlToken& tag) {
    if (!readsSrcdoc_) return;
    const HtmlAttribute* srcdoc = tag.Attribute("srcdoc");
    if (!srcdoc || !srcdoc->hasValue || srcdoc->value.empty()) return;
    srcdocs_.push_back({std::string(srcdoc->value), srcdoc->valueOffset, srcdoc->valueLength,
                        srcdoc->quote, tag.offset});
  }

  // Sorts only the links from `begin` on, as those of earlier tags already come before them. It is
  // needed for a tag like <img srcset="b.png 2x" src="a.png">, where src is added first but stands
  // second.
  void SortFrom(std::size_t begin) {
    std::stable_sort(
        found_.begin() + static_cast<std::ptrdiff_t>(begin), found_.end(),
        [](const FoundLink& a, const FoundLink& b) { return a.link.offset < b.link.offset; });
  }

  // Adds at most one record for a tag, however many links it gave, and none for a tag without
  // links. Links are counted before they are resolved, so a check can remain for a tag whose URL
  // is dropped in Run.
  void NoteChecks(const HtmlToken& tag, std::size_t linksBefore) {
    if (found_.size() == linksBefore) return;
    const HtmlAttribute* integrity = tag.Attribute("integrity");
    const HtmlAttribute* crossorigin = tag.Attribute("crossorigin");
    if (!integrity && !crossorigin) return;
    TargetCheck check;
    check.tagOffset = tag.offset;
    if (integrity) {
      check.integrityValue = ByteSpan{integrity->valueOffset, integrity->valueLength};
      check.integrityQuote = integrity->quote;
    }
    if (crossorigin)
      check.crossoriginName = ByteSpan{crossorigin->nameOffset, crossorigin->nameLength};
    checks_.push_back(check);
  }

  std::string_view html_;
  // A reference, not a copy. For a srcdoc it refers to the base in the page's result, which stays
  // unchanged while the inner scan runs.
  const WebUrl& documentUrl_;
  const Encoding encoding_;
  const bool readsSrcdoc_;
  std::vector<FoundLink> found_;
  std::vector<TargetCheck> checks_;
  std::vector<SrcdocDocument> srcdocs_;
  // Unset means that no <base href> was read, which differs from an empty string, the value of an
  // empty one. This is how a second <base> is told from the first.
  std::optional<std::string> baseValue_;
  std::optional<ByteSpan> baseSpan_;
  char baseQuote_ = 0;
  bool baseSeen_ = false;  // the first <base href> has been read
};

// Spans of the text as spans of the bytes it was decoded from.
class SpanMapper {
 public:
  explicit SpanMapper(const DecodedText& decoded) : decoded_(decoded) {}
  // Compares addresses and sizes, not contents: when the text is the very memory of the bytes,
  // each offset is already a byte offset and mapping can be left out.
  bool Identity() const {
    return decoded_.text().data() == decoded_.bytes().data() &&
           decoded_.text().size() == decoded_.bytes().size();
  }
  std::size_t Offset(std::size_t offset) const { return decoded_.ByteOffset(offset); }
  // Maps both ends and takes the difference, as a character can differ in length between the two:
  // é is one byte in windows-1252 and two in UTF-8. `offset` is overwritten last because the end
  // is worked out from its old value.
  void Map(std::size_t& offset, std::size_t& length) const {
    const std::size_t begin = Offset(offset);
    length = Offset(offset + length) - begin;
    offset = begin;
  }
  void Map(ByteSpan& span) const { Map(span.offset, span.length); }
  void Map(PageLink& link) const {
    Map(link.offset, link.length);
    link.tagOffset = Offset(link.tagOffset);
  }

 private:
  const DecodedText& decoded_;
};

}  // namespace

// Takes text that is already decoded and gives spans that count in it. `encoding` is used only for
// writing URLs, not for reading the text.
PageLinks ExtractPageLinksOfText(std::string_view text, const WebUrl& documentUrl,
                                 Encoding encoding) {
  return PageScanner(text, documentUrl, encoding).Run();
}

PageLinks ExtractPageLinks(std::string_view html, const WebUrl& documentUrl, Encoding encoding) {
  const DecodedText decoded(html, encoding);
  // URLs follow the encoding that `decoded` reports, not the argument.
  PageLinks page = ExtractPageLinksOfText(decoded.text(), documentUrl, decoded.encoding());
  const SpanMapper mapper(decoded);
  if (mapper.Identity()) return page;
  // From here on every offset in the result has to be mapped exactly once. An offset field added
  // to PageLinks needs its own step here, or it would go on counting in the decoded text. Links
  // from a srcdoc are no exception, since ReadSrcdoc brought them only as far as the page's text.
  for (PageLink& link : page.links) mapper.Map(link);
  if (page.baseHref) mapper.Map(*page.baseHref);
  for (TargetCheck& check : page.checks) {
    check.tagOffset = mapper.Offset(check.tagOffset);
    if (check.integrityValue) mapper.Map(*check.integrityValue);
    if (check.crossoriginName) mapper.Map(*check.crossoriginName);
  }
  for (PageLinks::SrcdocBase& base : page.srcdocBases) mapper.Map(base.href);
  return page;
}

// Does for a stylesheet what ExtractPageLinks does for a page: decode, scan, then map the spans
// back to bytes unless text and bytes are the same memory.
std::vector<PageLink> ExtractStylesheetLinks(std::string_view css, const WebUrl& stylesheetUrl,
                                             Encoding encoding) {
  const DecodedText decoded(css, encoding);
  std::vector<PageLink> links =
      ExtractStylesheetLinksOfText(decoded.text(), stylesheetUrl, decoded.encoding());
  const SpanMapper mapper(decoded);
  if (!mapper.Identity())
    for (PageLink& link : links) mapper.Map(link);
  return links;
}

std::vector<PageLink> ExtractStylesheetLinksOfText(std::string_view css,
                                                   const WebUrl& stylesheetUrl, Encoding encoding) {
  const QueryTextEncoder encoder(UrlEncodingOf(encoding));
  std::vector<PageLink> links;
  for (CssLink& css_link : ScanCssLinks(css)) {
    if (NamesOnlyThisDocument(css_link.value)) continue;
    // Relative URLs in a stylesheet are resolved against its own URL, not that of the page that
    // uses it. Values that give no URL are left out.
    std::optional<WebUrl> url = ParseHttpUrl(css_link.value, &stylesheetUrl, &encoder);
    if (!url) continue;
    PageLink link;
    // There is no attribute case to set apart here, so each import is a stylesheet. The fields
    // about tags and attributes keep their defaults.
    link.role = css_link.import ? LinkRole::Stylesheet : LinkRole::Resource;
    link.url = std::move(*url);
    link.offset = css_link.offset;
    link.length = css_link.length;
    link.syntax =
        css_link.syntax == CssLinkSyntax::String ? LinkSyntax::CssString : LinkSyntax::CssUrl;
    link.innerQuote = css_link.quote;
    links.push_back(std::move(link));
  }
  return links;
}
