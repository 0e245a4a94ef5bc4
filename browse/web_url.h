#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class QueryTextEncoder;

// URLs of the web as browsers read them (the WHATWG URL standard), for the two schemes the
// program fetches: http and https. Every other scheme (mailto:, javascript:, data:, ftp:, tel:,
// about:, file:, ...) is recognised and reported as not fetchable.
//
// Input is taken as bytes: bytes from 0x80 up are percent-encoded as they are, which is what a
// browser does for UTF-8 text. The query of a link in a document of another encoding is written
// in that encoding's bytes (a QueryTextEncoder, browse/text_codec.h); its path and fragment are
// UTF-8 whatever the document's encoding. A host that is not ASCII after percent-decoding is read
// as UTF-8 and mapped to its ASCII form by UTS 46 (base/idna.h): "bücher.example" is
// "xn--bcher-kva.example"; one that UTS 46 refuses is invalid.

enum class WebScheme : std::uint8_t { Http, Https };

struct WebUrl {
  WebScheme scheme = WebScheme::Http;
  std::string username;  // percent-encoded, as serialised
  std::string password;
  // The serialised host: a domain in ASCII lower case (an international name in its "xn--"
  // form), an IPv4 address in dotted decimal or an IPv6 address in its canonical form within
  // brackets.
  std::string host;
  std::optional<std::uint16_t> port;    // only a port that is not the scheme's default
  std::string path = "/";               // starts with '/', dot segments removed
  std::optional<std::string> query;     // without '?'
  std::optional<std::string> fragment;  // without '#'

  // "http" or "https".
  std::string_view SchemeName() const;
  // The scheme's default port when none other is named.
  std::uint16_t EffectivePort() const;
  bool HasCredentials() const { return !username.empty() || !password.empty(); }

  // The whole URL as browsers serialise it (an <a>'s href property).
  std::string Href() const;
  // The URL without its fragment: what is fetched and what names a stored file.
  std::string HrefWithoutFragment() const;
  // "scheme://host" and ":port" when it is not the default: the origin.
  std::string Origin() const;
  // What a request names: the path and, when there is one, '?' and the query.
  std::string PathAndQuery() const;
  // The same URL without user name and password.
  WebUrl WithoutCredentials() const;

  bool operator==(const WebUrl&) const = default;
};

enum class UrlParseStatus {
  Ok,       // an http or https URL
  NotHttp,  // a URL of another scheme: valid or not, nothing to fetch
  Invalid,  // not a URL: a relative one without a usable base, a bad host, a bad port, ...
};

struct UrlParseResult {
  UrlParseStatus status = UrlParseStatus::Invalid;
  WebUrl url;          // when Ok
  std::string scheme;  // when NotHttp: the scheme in lower case
};

// Parses `input` as a URL, relative to `base` when there is one (an http or https base; a page's
// base URL). Leading and trailing C0 controls and spaces are trimmed and tabs and newlines
// removed first; '\' counts as '/'; "//host/x" takes the base's scheme; dot segments ("." and
// "..", also as "%2e") are removed; the host is folded to lower case, IPv4 addresses in any of
// their number forms become dotted decimal and IPv6 addresses are canonicalised; the scheme's
// default port is dropped; path, query and fragment get the percent-encoding of their sets.
// With `queryEncoder` (a link of a document whose encoding is not UTF-8; `input` is then UTF-8
// text) the query's characters are written in the document's encoding.
UrlParseResult ParseWebUrl(std::string_view input, const WebUrl* base = nullptr,
                           const QueryTextEncoder* queryEncoder = nullptr);

// The same, for a caller that only wants http and https URLs.
std::optional<WebUrl> ParseHttpUrl(std::string_view input, const WebUrl* base = nullptr,
                                   const QueryTextEncoder* queryEncoder = nullptr);
