#pragma once

#include <string_view>

// The Content-Type the copy's server sends for a file, by the extension of its name (as a
// browser opening it from disk would go by it): "index.html" is text/html, "app.js?v=3.js"
// text/javascript, "a.svg" image/svg+xml. No charset is named: a page's own bytes, its byte
// order mark or its <meta>, say how it is read, as they did from disk. A name without a known
// extension is application/octet-stream.
std::string_view ContentTypeOfName(std::string_view name);
