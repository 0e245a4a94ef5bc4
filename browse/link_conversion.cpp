#include "browse/link_conversion.h"

#include <algorithm>
#include <set>
#include <vector>

#include "base/text_util.h"
#include "browse/char_refs.h"
#include "browse/html_links.h"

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

// The text from `begin` ('&') to `end` in an attribute value written out with nothing left open:
// what it stands for (read with the byte at `end` after it, as it was read) with '&', the
// quote, CR and NUL as references.
std::string ClosedText(std::string_view bytes, std::size_t begin, std::size_t end, char quote) {
  const std::string_view raw = bytes.substr(begin, end - begin + (end < bytes.size() ? 1 : 0));
  std::string decoded;
  std::vector<std::size_t> rawStarts;
  DecodeAttributeValue(raw, decoded, &rawStarts);
  std::string out;
  for (std::size_t i = 0; i < decoded.size() && rawStarts[i] < end - begin; ++i) {
    const char c = decoded[i];
    if (c == '&')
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

class Converter {
 public:
  Converter(std::string_view bytes, const WebUrl& url, std::string_view localPath,
            const StoredPathLookup& lookup, const ConversionOptions& options)
      : bytes_(bytes), url_(url), localPath_(localPath), lookup_(lookup), options_(options) {}

  LinkConversion Html() {
    PageLinks page = ExtractPageLinks(bytes_, url_);
    std::set<std::size_t> tagsWithLocalLinks;
    for (const PageLink& link : page.links)
      if (Convert(link)) tagsWithLocalLinks.insert(link.tagOffset);

    if (page.baseHref) {
      const std::string self = LinkComponent(FileNameOf(localPath_));
      AddEdit(page.baseHref->offset, page.baseHref->length,
              EscapedForAttribute(self, page.baseHrefQuote, true));
      result_.baseNeutralised = true;
    }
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
    for (const PageLink& link : ExtractStylesheetLinks(bytes_, url_)) Convert(link);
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
    if (bytes_.substr(link.offset, link.length) != text) {
      std::size_t offset = link.offset;
      if (link.inAttribute) {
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

  void AddEdit(std::size_t offset, std::size_t length, std::string replacement) {
    result_.edits.push_back({offset, length, std::move(replacement)});
  }

  LinkConversion Finish() {
    std::sort(result_.edits.begin(), result_.edits.end(),
              [](const LinkEdit& a, const LinkEdit& b) { return a.offset < b.offset; });
    std::size_t grown = 0;
    for (const LinkEdit& edit : result_.edits) grown += edit.replacement.size();
    result_.bytes.reserve(bytes_.size() + grown);
    std::size_t copied = 0;
    for (const LinkEdit& edit : result_.edits) {
      result_.bytes.append(bytes_.substr(copied, edit.offset - copied));
      result_.bytes += edit.replacement;
      copied = edit.offset + edit.length;
    }
    result_.bytes.append(bytes_.substr(copied));
    return std::move(result_);
  }

  std::string_view bytes_;
  const WebUrl& url_;
  std::string localPath_;
  const StoredPathLookup& lookup_;
  const ConversionOptions& options_;
  LinkConversion result_;
  std::size_t editedUpTo_ = 0;  // the end of the last link edit
};

}  // namespace

LinkConversion ConvertLinks(std::string_view bytes, StoredKind kind, const WebUrl& url,
                            std::string_view localPath, const StoredPathLookup& lookup,
                            const ConversionOptions& options) {
  Converter converter(bytes, url, localPath, lookup, options);
  if (kind == StoredKind::Page) return converter.Html();
  if (kind == StoredKind::Stylesheet) return converter.Css();
  LinkConversion unchanged;
  unchanged.bytes = std::string(bytes);
  return unchanged;
}
