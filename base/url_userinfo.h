#pragma once

#include <string>
#include <string_view>

// The user name and password a URL may carry before its host ("http://user:pw@host/"): what is
// split off before the host is looked up, and what is hidden wherever a URL is shown.

// Where the userinfo of `url` ends: the index of the '@' that ends it, or npos when the URL has
// none. A URL has userinfo when it begins with a scheme and "://" and an '@' stands in its
// authority, which ends at the first '/', '?' or '#'; the last '@' there ends the userinfo.
std::size_t UserInfoEnd(std::string_view url);

// A URL with its userinfo split off.
struct UserInfoSplit {
  std::string url;       // the URL without "user:pw@"; the URL as it was when it had none
  bool given = false;    // the URL had userinfo
  std::string user;      // percent-decoded
  std::string password;  // percent-decoded; empty when the userinfo had no ':'
  bool passwordGiven = false;
};

UserInfoSplit SplitUserInfo(std::string_view url);

// `text` with the password of every URL in it shown as "***": "http://user:***@host/". A URL
// with a user name and no password is left as it is.
std::string HideUserInfoPasswords(std::string_view text);
