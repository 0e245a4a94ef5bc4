#pragma once

#include <QString>

#include <string_view>

// The text the window shows for a byte string from the engine, a list file or a server: each
// valid UTF-8 sequence as its character, and each byte that is not part of one as the
// Windows-1252 character of that byte (the five bytes Windows-1252 leaves undefined as the
// control characters of the same number). A text in Latin-1 or Windows-1252 thus reads as
// written, where UTF-8 decoding would show replacement characters. The bytes themselves are
// kept as they are wherever they are stored.
QString DisplayText(std::string_view bytes);
