#include "browse/link_conversion.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "base/text_util.h"
#include "browse/char_refs.h"
#include "browse/html_links.h"
#include "browse/text_codec.h"

namespace {

// A URL inside CSS: a string takes '\' and its quote escaped; an unquoted url() also white
// space, quotes and parentheses; control bytes become hex escapes in both.
std::string EscapedForCss(std::string_view url, LinkSyntax syntax, char quote) {
  std::string out;
  out.reserve(url.size());
  for (char c : url) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out += '\\';
      if (byte >= 0x10) out += kLowerHexDigits[byte >> 4];
      out += kLowerHexDigits[byte & 0xF];
      out += ' ';
    } else if (c == '\\' || (syntax == LinkSyntax::CssString && c == quote) ||
               (syntax == LinkSyntax::CssUrl &&
                (c == ' ' || c == '"' || c == '\'' || c == '(' || c == ')'))) {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  return out;
}

// A srcset URL ends at white space and loses commas at its ends; a quoted refresh URL ends at
// its quote, and an unquoted one must not begin with one.
std::string EscapedForSyntax(std::string url, LinkSyntax syntax, char innerQuote) {
  switch (syntax) {
    case LinkSyntax::Attribute:
      return url;
    case LinkSyntax::CssString:
    case LinkSyntax::CssUrl:
      return EscapedForCss(url, syntax, innerQuote);
    case LinkSyntax::Srcset: {
      std::string out;
      for (std::size_t i = 0; i < url.size(); ++i) {
        const char c = url[i];
        if (IsHtmlSpace(c) || (c == ',' && (i == 0 || i + 1 == url.size())))
          AppendPercentEscape(out, c);
        else
          out += c;
      }
      return out;
    }
    case LinkSyntax::Refresh: {
      std::string out;
      for (std::size_t i = 0; i < url.size(); ++i) {
        const char c = url[i];
        if ((innerQuote && c == innerQuote) || (!innerQuote && i == 0 && (c == '"' || c == '\'')))
          AppendPercentEscape(out, c);
        else
          out += c;
      }
      return out;
    }
  }
  return url;
}

// Text for an attribute value: '&' and the quote as references; in an unquoted value every byte
// that would end the value, start a reference or be read as a stray quote ('=' stays: it is
// taken as it is), and quotes around a whole value that could not stand unquoted at all.
std::string EscapedForAttribute(std::string_view text, char quote, bool wholeValue) {
  std::string out;
  out.reserve(text.size() + 8);
  if (quote) {
    for (char c : text) {
      if (c == '&')
        out += "&amp;";
      else if (c == quote)
        out += quote == '"' ? "&quot;" : "&#39;";
      else
        out += c;
    }
    return out;
  }
  bool needsQuotes = wholeValue && text.empty();
  for (char c : text) needsQuotes = needsQuotes || (wholeValue && (IsHtmlSpace(c) || c == '>'));
  if (needsQuotes) return '"' + EscapedForAttribute(text, '"', true) + '"';
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '`':
        out += "&#96;";
        break;
      case ' ':
        out += "&#32;";
        break;
      case '\t':
        out += "&#9;";
        break;
      case '\n':
        out += "&#10;";
        break;
      case '\f':
        out += "&#12;";
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool CanContinueAReference(char c) { return IsAsciiAlphanumeric(c) || c == '#'; }

// Where a character reference begins that ends right before `at` without its ';' ("&quot",
// "&#32", a lone '&'): a replacement that begins with a letter or digit would run on into it and
// change what it stands for. npos when there is none.
std::size_t OpenReferenceBefore(std::string_view bytes, std::size_t at) {
  std::size_t i = at;
  while (i > 0 && CanContinueAReference(bytes[i - 1])) --i;
  return i > 0 && bytes[i - 1] == '&' ? i - 1 : std::string_view::npos;
}

// The code point of the UTF-8 sequence that begins at text[i] (valid: the text is decoded), and
// its length.
std::uint32_t CodePointAt(std::string_view text, std::size_t i, std::size_t& length) {
  const auto lead = static_cast<unsigned char>(text[i]);
  length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (i + length > text.size()) length = 1;
  std::uint32_t value = length == 1 ? lead : lead & (0x7Fu >> length);
  for (std::size_t k = 1; k < length; ++k)
    value = value << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
  return value;
}

// The text from `begin` ('&') to `end` in an attribute value written out with nothing left open:
// what it stands for (read with the byte at `end` after it, as it was read) with '&', the
// quote, CR and NUL as references, and every character beyond ASCII as a numeric reference, so
// that it reads the same in the page's encoding, whatever that is.
std::string ClosedText(std::string_view bytes, std::size_t begin, std::size_t end, char quote) {
  const std::string_view raw = bytes.substr(begin, end - begin + (end < bytes.size() ? 1 : 0));
  std::string decoded;
  std::vector<std::size_t> rawStarts;
  DecodeAttributeValue(raw, decoded, &rawStarts);
  std::string out;
  for (std::size_t i = 0; i < decoded.size() && rawStarts[i] < end - begin; ++i) {
    const char c = decoded[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      std::size_t length = 1;
      out += "&#" + std::to_string(CodePointAt(decoded, i, length)) + ";";
      i += length - 1;
    } else if (c == '&')
      out += "&amp;";
    else if (c == '"' && quote != '\'')
      out += "&quot;";
    else if (c == '\'' && quote != '"')
      out += "&#39;";
    else if (c == '\r')
      out += "&#13;";
    else if (c == '\0')
      out += "&#0;";
    else if (!quote && (IsHtmlSpace(c) || c == '>' || c == '<' || c == '`'))
      out += "&#" + std::to_string(static_cast<unsigned char>(c)) + ";";
    else
      out += c;
  }
  return out;
}

std::string_view FileNameOf(std::string_view localPath) {
  const std::size_t separator = localPath.rfind('\\');
  return separator == localPath.npos ? localPath : localPath.substr(separator + 1);
}

// Works in the file's text, decoded from its bytes; the edits are made in the bytes at the end,
// in the file's encoding.
class Converter {
 public:
  Converter(std::string_view bytes, const WebUrl& url, std::string_view localPath,
            const StoredPathLookup& lookup, const ConversionOptions& options)
      : decoded_(bytes, options.encoding),
        bytes_(decoded_.text()),
        url_(url),
        localPath_(localPath),
        lookup_(lookup),
        options_(options) {}

  LinkConversion Html() {
    PageLinks page = ExtractPageLinksOfText(bytes_, url_, decoded_.encoding());
    std::set<std::size_t> tagsWithLocalLinks;
    for (const PageLink& link : page.links)
      if (Convert(link)) tagsWithLocalLinks.insert(link.tagOffset);

    if (page.baseHref) {
      const std::string self = LinkComponent(FileNameOf(localPath_));
      AddEdit(page.baseHref->offset, page.baseHref->length,
              EscapedForAttribute(self, page.baseHrefQuote, true));
      result_.baseNeutralised = true;
    }
    for (const PageLinks::SrcdocBase& base : page.srcdocBases) {
      const std::string self = LinkComponent(FileNameOf(localPath_));
      AddEdit(base.href.offset, base.href.length,
              EscapedForAttribute(EscapedForAttribute(self, base.quote, true), base.srcdocQuote,
                                  false));
    }
    if (options_.markUtf16Pages) MarkUtf16();
    if (options_.disarmChecksOfLocalTargets) {
      for (const TargetCheck& check : page.checks) {
        if (!tagsWithLocalLinks.count(check.tagOffset)) continue;
        if (check.integrityValue && check.integrityValue->length > 0) {
          AddEdit(check.integrityValue->offset, check.integrityValue->length,
                  check.integrityQuote ? "" : "\"\"");
          ++result_.checksDisarmed;
        }
        if (check.crossoriginName) {
          AddEdit(check.crossoriginName->offset, check.crossoriginName->length, "data-crossorigin");
          ++result_.checksDisarmed;
        }
      }
    }
    return Finish();
  }

  LinkConversion Css() {
    for (const PageLink& link : ExtractStylesheetLinksOfText(bytes_, url_, decoded_.encoding()))
      Convert(link);
    return Finish();
  }

 private:
  // Rewrites one link; true when it now names a local file.
  bool Convert(const PageLink& link) {
    const std::optional<std::string> target =
        lookup_ ? lookup_(link.url.HrefWithoutFragment()) : std::nullopt;
    std::string text;
    if (target) {
      ++result_.linksToLocal;
      if (*target == localPath_ && link.url.fragment)
        text = '#' + *link.url.fragment;
      else
        text = RelativeLocalLink(localPath_, *target) +
               (link.url.fragment ? '#' + *link.url.fragment : std::string());
    } else {
      ++result_.linksToWeb;
      text = link.url.Href();
    }
    text = EscapedForSyntax(std::move(text), link.syntax, link.innerQuote);
    if (link.inAttribute)
      text = EscapedForAttribute(text, link.attributeQuote, link.syntax == LinkSyntax::Attribute);
    if (link.inSrcdoc) text = EscapedForAttribute(text, link.srcdocQuote, false);
    if (bytes_.substr(link.offset, link.length) != text) {
      std::size_t offset = link.offset;
      if (link.inAttribute && !link.inSrcdoc) {
        const std::size_t open = OpenReferenceBefore(bytes_, link.offset);
        if (open != std::string_view::npos && open >= editedUpTo_) {
          text = ClosedText(bytes_, open, link.offset, link.attributeQuote) + text;
          offset = open;
        }
      }
      AddEdit(offset, link.offset + link.length - offset, std::move(text));
      editedUpTo_ = link.offset + link.length;
      ++result_.linksChanged;
    }
    return target.has_value();
  }

  void MarkUtf16() {
    const Encoding encoding = decoded_.encoding();
    if (encoding != Encoding::Utf16Le && encoding != Encoding::Utf16Be) return;
    if (ByteOrderMarkOf(decoded_.bytes())) return;
    byteOrderMark_ = encoding == Encoding::Utf16Le ? "\xFF\xFE" : "\xFE\xFF";
    result_.byteOrderMarkAdded = true;
  }

  void AddEdit(std::size_t offset, std::size_t length, std::string replacement) {
    result_.edits.push_back({offset, length, std::move(replacement)});
  }

  // The edits, made in the text, as edits of the bytes: their spans mapped back, what replaces
  // them (ASCII) in the file's encoding.
  LinkConversion Finish() {
    std::sort(result_.edits.begin(), result_.edits.end(),
              [](const LinkEdit& a, const LinkEdit& b) { return a.offset < b.offset; });
    const std::string_view raw = decoded_.bytes();
    const bool sameBytes = raw.data() == bytes_.data() && raw.size() == bytes_.size();
    std::size_t grown = 0;
    for (LinkEdit& edit : result_.edits) {
      if (!sameBytes) {
        const std::size_t begin = decoded_.ByteOffset(edit.offset);
        edit.length = decoded_.ByteOffset(edit.offset + edit.length) - begin;
        edit.offset = begin;
        edit.replacement = EncodedAscii(edit.replacement, decoded_.encoding());
      }
      grown += edit.replacement.size();
    }
    // The byte order mark goes before the first byte, which is no character's.
    if (!byteOrderMark_.empty())
      result_.edits.insert(result_.edits.begin(), {0, 0, byteOrderMark_});
    result_.bytes.reserve(raw.size() + grown + byteOrderMark_.size());
    std::size_t copied = 0;
    for (const LinkEdit& edit : result_.edits) {
      result_.bytes.append(raw.substr(copied, edit.offset - copied));
      result_.bytes += edit.replacement;
      copied = edit.offset + edit.length;
    }
    result_.bytes.append(raw.substr(copied));
    return std::move(result_);
  }

  const DecodedText decoded_;
  std::string_view bytes_;  // the text, in which links are found
  const WebUrl& url_;
  std::string localPath_;
  const StoredPathLookup& lookup_;
  const ConversionOptions& options_;
  LinkConversion result_;
  std::size_t editedUpTo_ = 0;  // the end of the last link edit
  std::string byteOrderMark_;   // to be put before the bytes
};

}  // namespace

LinkConversion ConvertLinks(std::string_view bytes, StoredKind kind, const WebUrl& url,
                            std::string_view localPath, const StoredPathLookup& lookup,
                            const ConversionOptions& options) {
  Converter converter(bytes, url, localPath, lookup, options);
  if (IsPageKind(kind)) return converter.Html();
  if (kind == StoredKind::Stylesheet) return converter.Css();
  LinkConversion unchanged;
  unchanged.bytes = std::string(bytes);
  return unchanged;
}
