#pragma once

#include <optional>
#include <string>
#include <string_view>

// International domain names, mapped to the ASCII form that DNS, the Host line and file names
// use, by UTS 46 (non-transitional processing, IDNA2008 rules) through libidn2, as wget2 maps
// them: "bücher.example" is asked for as "xn--bcher-kva.example".

// Whether a domain needs the mapping: it holds a byte beyond ASCII, or a label that begins with
// "xn--" in any letter case (an A-label, which must decode to a valid name). Any other ASCII
// name is left as it is, so a plain name costs nothing and is never refused here.
bool NeedsIdnaMapping(std::string_view domain);

// The ASCII form of a domain in UTF-8, in lower case ("Bücher.Example" gives
// "xn--bcher-kva.example"); nullopt when UTS 46 refuses it: bytes that are not UTF-8, a NUL,
// disallowed code points (U+FDD0, most symbols), bad punycode, hyphens where IDNA2008 forbids
// them, a label longer than 63 bytes. Safe to call from any thread.
std::optional<std::string> DomainToAscii(std::string_view domain);
