#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "browse/web_url.h"

// The names the files of an offline copy are stored under, and the relative links between them.
//
// A local path has the form the engine's BuildLocalPath gives (the host's directory, then the
// path's segments, '\'-separated, "index.html" for a directory URL) with these rules of its own:
// - The host's directory names the whole origin: the host alone for https on port 443, "+http"
//   after it for http, and "+" and the port when the port is not the scheme's default:
//   "example.com", "example.com+http", "example.com+8443", "127.0.0.1+http+8080". A '+' in a host
//   is written "%2B" (a host holds no '%'), and the hosts "." and ".." are "%2E" and "%2E%2E".
// - Names are a URL's path and query decoded as a browser saving the page names its files: the
//   segment "a%20b" is the file "a b", "caf%C3%A9" is "café". An escape is decoded where it
//   stands for a printable character: printable ASCII, or UTF-8 of a character from U+00A0 on.
//   What stays escaped as the URL has it: control bytes (and C1 controls), bytes that are no
//   UTF-8, and the four that would change what a name says: '/' and '\' (separators of a local
//   path), '?' (which begins the query in a name) and '#' (the naming's own mark, below); a
//   segment that decodes to "." or ".." is "%2E" or "%2E%2E", so it never climbs. A link to a
//   name encodes it again ("a%20b"), which a browser decodes back to the name.
// - A page whose name does not end in .html or .htm gets ".html", an XHTML page whose name does
//   not end in .xhtml or .xht gets ".xhtml", a stylesheet whose name does not end in .css gets
//   ".css"; a directory URL is "index.html" ("index.xhtml", "index.css").
// - A query is kept in the name after a '?' ("page.php?id=2"), and the name then always ends in
//   an extension a browser opening the file can go by: ".html" for a page (".xhtml" for XHTML),
//   ".css" for a stylesheet, and for anything else the extension of the name before the query, if
//   it has one
//   ("app.js?v=3.js").
// - '#' never occurs in a URL's path or query (nor in a name, where "%23" stays), so it marks
//   what the naming itself writes: an empty segment ("a//b") is the directory "#", a '\' or '/'
//   in a query is "#5C" or "#2F", and a name longer than 255 bytes keeps its first bytes and its
//   extension around "#" and a 64-bit hash of the whole name in lower-case hexadecimal
//   (ShortenedName, base/name_shortening.h).
// Distinct URLs therefore get distinct names, except for what the rules above mean to join: a
// directory URL and its "index.html", a page "/a" and "/a.html" (a stylesheet "/s" and "/s.css"),
// a path that is stored as different kinds for different queries whose names happen to meet, and
// URLs that differ only in escaping what the decoding reads the same ("/a%40" and "/a@"), which a
// server reads as one path too.

enum class StoredKind {
  Page,        // HTML (text/html)
  XhtmlPage,   // XHTML (application/xhtml+xml), which a browser reads as XML
  Stylesheet,  // CSS (text/css)
  Other,       // anything else
};

// Whether a file of the kind is a page, HTML or XHTML: read for its links and converted.
inline bool IsPageKind(StoredKind kind) {
  return kind == StoredKind::Page || kind == StoredKind::XhtmlPage;
}

// The local path `url` is stored under (its fragment and credentials play no part).
std::string OfflineLocalPath(const WebUrl& url, StoredKind kind);

// The directory of the url's origin, as the first component of OfflineLocalPath.
std::string OriginDirectory(const WebUrl& url);

// The relative URL from the stored file `fromLocalPath` to the stored file `toLocalPath` (both
// '\'-separated local paths below the same run directory): "../css/site.css". Each component is
// percent-encoded, every byte but letters, digits and "-._~!$*+;=@" (so a '%', '?' or '#' in a
// name cannot end or change the path).
std::string RelativeLocalLink(std::string_view fromLocalPath, std::string_view toLocalPath);

// One component of a local path, percent-encoded for a link as RelativeLocalLink encodes it.
std::string LinkComponent(std::string_view component);

// The local path with "~n" before the extension of its last component, for a second file that
// would get a name already taken: "a\b.html" and 2 give "a\b~2.html".
std::string WithCollisionSuffix(std::string_view localPath, unsigned n);
