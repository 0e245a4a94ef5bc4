#include "base/url_userinfo.h"

#include "base/percent_decoding.h"
#include "base/text_util.h"

namespace {

// The index just past "://" when `text` from `at` on begins with a scheme (a letter, then
// letters, digits, '+', '-' or '.') and "://"; npos otherwise.
std::size_t AuthorityStart(std::string_view text, std::size_t at) {
  if (at >= text.size() || !IsAsciiAlpha(text[at])) return std::string_view::npos;
  std::size_t i = at + 1;
  while (i < text.size() && (IsAsciiAlpha(text[i]) || IsAsciiDigit(text[i]) || text[i] == '+' ||
                             text[i] == '-' || text[i] == '.'))
    ++i;
  if (text.substr(i, 3) != "://") return std::string_view::npos;
  return i + 3;
}

// The '@' that ends the userinfo of the authority beginning at `start`, npos for none.
std::size_t UserInfoEndFrom(std::string_view text, std::size_t start) {
  std::size_t end = text.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = text.size();
  const std::size_t at = text.substr(start, end - start).rfind('@');
  return at == std::string_view::npos ? std::string_view::npos : start + at;
}

}  // namespace

std::size_t UserInfoEnd(std::string_view url) {
  const std::size_t start = AuthorityStart(url, 0);
  if (start == std::string_view::npos) return std::string_view::npos;
  return UserInfoEndFrom(url, start);
}

UserInfoSplit SplitUserInfo(std::string_view url) {
  UserInfoSplit split;
  const std::size_t end = UserInfoEnd(url);
  if (end == std::string_view::npos) {
    split.url.assign(url);
    return split;
  }
  const std::size_t start = AuthorityStart(url, 0);
  const std::string_view info = url.substr(start, end - start);
  const std::size_t colon = info.find(':');
  split.given = true;
  split.user = PercentDecoded(info.substr(0, colon));
  if (colon != std::string_view::npos) {
    split.passwordGiven = true;
    split.password = PercentDecoded(info.substr(colon + 1));
  }
  split.url.assign(url.substr(0, start));
  split.url.append(url.substr(end + 1));
  return split;
}

std::string HideUserInfoPasswords(std::string_view text) {
  if (text.find("://") == std::string_view::npos) return std::string(text);
  std::string shown;
  shown.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t mark = text.find("://"); mark != std::string_view::npos;
       mark = text.find("://", mark + 3)) {
    const std::size_t start = mark + 3;
    if (start < copied) continue;
    const std::size_t end = UserInfoEndFrom(text, start);
    if (end == std::string_view::npos) continue;
    const std::size_t colon = text.substr(start, end - start).find(':');
    if (colon == std::string_view::npos) continue;
    shown.append(text.substr(copied, start + colon + 1 - copied));
    shown += "***";
    copied = end;
  }
  shown.append(text.substr(copied));
  return shown;
}
