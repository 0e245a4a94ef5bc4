#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Names short enough for the file system: a component of a path may have at most 255 bytes
// (NAME_MAX), and a longer one cannot be made at all. Both the site tree and the offline copy
// shorten their names here, in one way, so the same long name always gets the same short one.

constexpr std::size_t kMaxNameBytes = 255;

// The extension of a name, with its '.': the ASCII letters and digits, one to ten of them, after
// the last '.' that is not the name's first byte. Empty when there is none.
std::string_view NameExtension(std::string_view name);

// `name` itself when it has at most kMaxNameBytes bytes. A longer one keeps its first bytes and
// its extension around '#' and the 64-bit FNV-1a hash of the whole name in 16 lower-case
// hexadecimal digits, kMaxNameBytes bytes in all, so two long names that differ only past the
// cut still differ. The cut never leaves part of a UTF-8 sequence: where it would fall inside
// one, the whole character goes and the name comes out a few bytes shorter.
std::string ShortenedName(std::string name);
