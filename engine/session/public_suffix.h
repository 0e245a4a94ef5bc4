#pragma once

#include <string_view>

// The Public Suffix List, through libpsl (the list Debian keeps up to date in the package
// publicsuffix, or the copy built into the library): the domains under which anyone may
// register a name of their own ("com", "co.uk", "github.io"), so that no cookie may be set
// for all of them.

// Whether a cookie set by `host` may name `domain` in its Domain attribute: the domain is the
// host itself, or one of its parents that is no public suffix. Both in lower case.
bool IsCookieDomainAcceptable(std::string_view host, std::string_view domain);

// Whether `domain` is itself a public suffix (a name nobody owns alone).
bool IsPublicSuffix(std::string_view domain);
