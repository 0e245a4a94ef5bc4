#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "browse/encoding.h"
#include "browse/web_url.h"

// The links of a page or a stylesheet: every URL a browser would load to show the page or follow
// from it, each with what it is for and the exact bytes that write it, so that a copy can fetch
// what it needs and rewrite each link in place.

enum class LinkRole {
  Page,        // a document to go to: <a>, <area>, <meta http-equiv=refresh>
  Frame,       // a document shown inside the page: <iframe>, <frame>
  Stylesheet,  // <link rel=stylesheet> (also rel=preload as=style), @import
  Resource,    // what the page needs to show itself: images, scripts, fonts, media, icons, ...
  Reference,   // named by the page, never loaded by a browser by itself: rel=canonical,
               // alternate, next, prev, <form action>, cite=, a srcset candidate a browser drops
};

// How the bytes of a link are written, which decides how a replacement must be escaped.
enum class LinkSyntax {
  Attribute,  // a whole attribute value (href, src, ...)
  Srcset,     // one candidate URL inside srcset
  Refresh,    // the URL inside a refresh content value
  CssString,  // the contents of a CSS string
  CssUrl,     // the contents of an unquoted CSS url()
};

struct PageLink {
  LinkRole role = LinkRole::Resource;
  WebUrl url;              // resolved against the document's base URL, fragment kept
  std::size_t offset = 0;  // the raw bytes in the document that write the link
  std::size_t length = 0;
  LinkSyntax syntax = LinkSyntax::Attribute;
  // Inside an attribute value (also CSS of a style attribute, srcset and refresh): the value's
  // quote, '"' or '\'', or 0 for an unquoted value. Links in <style> text and stylesheets are not
  // in an attribute.
  bool inAttribute = false;
  char attributeQuote = 0;
  // The quote of the CSS string or of the refresh URL the link is written in, 0 for none.
  char innerQuote = 0;
  // Where it was found: element and attribute ("img", "srcset"); "" and "style" for a style
  // attribute, "style" and "" for <style> text, "" and "" in a stylesheet.
  std::string_view element;
  std::string_view attribute;
  // The offset of the start tag the link is in, for links in attributes.
  std::size_t tagOffset = 0;
  // A link of the document an <iframe srcdoc> holds: its bytes are inside the srcdoc value, so
  // what replaces them is escaped for the link's own place in that document and then once more
  // for the srcdoc value's quote (0 for an unquoted value).
  bool inSrcdoc = false;
  char srcdocQuote = 0;
};

struct ByteSpan {
  std::size_t offset = 0;
  std::size_t length = 0;
};

// An attribute of a tag that holds links and that a local copy of the link's target would trip
// over: integrity= (the copy of a stylesheet is changed by its conversion, and a file: URL is
// never eligible for the check) and crossorigin= (a file: URL cannot be fetched in CORS mode).
struct TargetCheck {
  std::size_t tagOffset = 0;
  std::optional<ByteSpan> integrityValue;  // the raw value of integrity=
  char integrityQuote = 0;
  std::optional<ByteSpan> crossoriginName;  // the name of crossorigin=
};

struct PageLinks {
  std::vector<PageLink> links;  // in document order; their byte spans never overlap
  // The URL the page's relative links are resolved against: the first <base href> that parses,
  // or else the document's own URL.
  WebUrl base;
  // The value of the <base href> that set the base, as written, for a copy to neutralise;
  // nothing when no <base href> with a value that parses set it.
  std::optional<ByteSpan> baseHref;
  char baseHrefQuote = 0;
  std::vector<TargetCheck> checks;  // tags with links and integrity= or crossorigin=
  // The <base href> values of the documents of srcdoc attributes, which set the base of their
  // links, each with its own quote and its srcdoc value's.
  struct SrcdocBase {
    ByteSpan href;
    char quote = 0;
    char srcdocQuote = 0;
  };
  std::vector<SrcdocBase> srcdocBases;
};

// The links of an HTML document fetched from `documentUrl` (after redirects), whose bytes are in
// `encoding` (SniffHtmlEncoding tells a page's; a byte order mark wins over it). The bytes are
// decoded, the links read in the text and their spans given in the bytes; a link's path is
// percent-encoded as UTF-8 and its query in the document's encoding, as browsers write them.
// Only links that resolve to http or https URLs are given; empty values and values that are only
// a fragment ("#top", which stay within the document) are not links here. Comments and script
// text yield nothing. What a browser fetches as it reads the tag (images, scripts, stylesheets,
// frames, a refresh) is resolved against the base URL in force there, which is the document's
// own URL before the first <base href>; what waits to be followed (a, area, a form's action,
// cite=, rel=canonical and the like) against the document's base URL. The document of an
// <iframe srcdoc> is read as well, its links against the page's base.
PageLinks ExtractPageLinks(std::string_view html, const WebUrl& documentUrl,
                           Encoding encoding = Encoding::Utf8);

// The links of a stylesheet fetched from `stylesheetUrl`, whose bytes are in `encoding`
// (SniffStylesheetEncoding): @import as Stylesheet, every other url() as Resource, resolved
// against the stylesheet's own URL, queries in the stylesheet's encoding as browsers write them.
std::vector<PageLink> ExtractStylesheetLinks(std::string_view css, const WebUrl& stylesheetUrl,
                                             Encoding encoding = Encoding::Utf8);

// The same over text decoded already (DecodedText, browse/text_codec.h), every span an offset of
// the text; `encoding` is that of the bytes it was decoded from, for the queries of its URLs.
PageLinks ExtractPageLinksOfText(std::string_view text, const WebUrl& documentUrl,
                                 Encoding encoding);
std::vector<PageLink> ExtractStylesheetLinksOfText(std::string_view text,
                                                   const WebUrl& stylesheetUrl, Encoding encoding);
