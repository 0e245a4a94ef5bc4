#pragma once

#include <string>
#include <string_view>

// The URL a redirect's Location points to, read against `url`, the URL that was fetched (up to a
// NUL, as URL splitting reads it), whose path (from its first '/' after the host, "/" when it
// named none) is `path`. White space around the value is not part of it.
// - An absolute URL of any scheme stays as it is, except that a scheme the engine fetches
//   (http, shttp, https) written in any letter case is given in lower case, as URL splitting
//   expects it: "HTTP://Host/X" is followed as "http://Host/X", host and path as sent.
// - "//host/x" takes the scheme of `url`; "/x" its scheme, host and port; any other value is
//   joined to the directory of `path`.
std::string ResolveLocation(const std::string& url, const std::string& path,
                            std::string_view location);
