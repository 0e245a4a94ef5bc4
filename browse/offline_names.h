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
// - Names hold a URL's bytes in their percent-encoded form, as the URL serialises them: the
//   segment "a%20b" is the file "a%20b", so no decoding can make two URLs one name or make a
//   separator, a "..", or a byte no file name may hold. A link to it encodes the name again
//   ("a%2520b"), which a browser decodes back to the name.
// - A page whose name does not end in .html or .htm gets ".html", a stylesheet whose name does
//   not end in .css gets ".css"; a directory URL is "index.html" ("index.css" for a stylesheet).
// - A query is kept in the name after a '?' ("page.php?id=2"), and the name then always ends in
//   an extension a browser opening the file can go by: ".html" for a page, ".css" for a
//   stylesheet, and for anything else the extension of the name before the query, if it has one
//   ("app.js?v=3.js").
// - '#' never occurs in a URL's path or query, so it marks what the naming itself writes: an
//   empty segment ("a//b") is the directory "#", a '\' or '/' in a query is "#5C" or "#2F", and a
//   name longer than 255 bytes keeps its first bytes and its extension around "#" and a 64-bit
//   hash of the whole name in lower-case hexadecimal (ShortenedName, base/name_shortening.h).
// Distinct URLs therefore get distinct names, except for what the rules above mean to join: a
// directory URL and its "index.html", a page "/a" and "/a.html" (a stylesheet "/s" and "/s.css"),
// and a path that is stored as different kinds for different queries whose names happen to meet.

enum class StoredKind {
  Page,        // HTML (text/html, application/xhtml+xml)
  Stylesheet,  // CSS (text/css)
  Other,       // anything else
};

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
