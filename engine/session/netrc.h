#pragma once

#include <optional>
#include <string>
#include <string_view>

// A login of a netrc file.
struct NetrcLogin {
  std::string login;
  std::string password;
};

// The login a netrc text gives `host`, as ftp, curl and wget read the file: the first "machine"
// entry of that name (letter case aside), else the "default" entry, else none. Tokens are
// separated by blanks, tabs and line ends; a token may be written in double quotes, with a
// backslash before a quote or backslash inside; "macdef" skips its macro up to the first empty
// line; "account" is read and not used.
std::optional<NetrcLogin> FindNetrcLogin(std::string_view text, std::string_view host);

// The text of a netrc file; none when it cannot be read.
std::optional<std::string> ReadNetrcFile(const std::string& file);
// The same from a file; none when it cannot be read.
std::optional<NetrcLogin> FindNetrcLoginInFile(const std::string& file, std::string_view host);
