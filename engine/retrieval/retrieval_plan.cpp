/*
 * Decides what a URL has requested and which redirect is followed, keeping no state between calls.
 * PlanHop fills a hop from a URL. That hop's scheme, host and port then settle whether
 * InheritLogin passes a login on, and its URL and path are what FollowedLocation resolves a
 * Location against.
 */
#include "engine/retrieval/retrieval_plan.h"

#include <cstdint>

#include "base/url_userinfo.h"
#include "engine/links/redirect_location.h"
#include "engine/links/url_split.h"

bool PlanHop(const std::string& target, int redirects, HopTarget& hop) {
  int kind = 0;
  std::string host, path;
  std::uint16_t port = 0;
  // A login before the host is no part of it: the host alone is looked up.
  const UserInfoSplit split = SplitUserInfo(target);
  if (!SplitUrl(split.url, kind, host, path, port, true)) return false;
  if (path.empty()) path.push_back('/');
  // Reached only after the split succeeded, so a refused URL leaves the caller's hop untouched.
  hop = HopTarget{};
  hop.url = target;
  hop.kind = kind;
  hop.host = AsciiHostName(std::move(host));
  hop.port = port;
  hop.path = std::move(path);
  hop.redirects = redirects;
  hop.login = HopLogin{split.user, split.password, split.given};
  return true;
}

Origin OriginOf(const HopTarget& hop) {
  return OriginOf(hop.kind == kHttpsKind, hop.host, hop.port);
}

void InheritLogin(const HopTarget& from, HopTarget& next) {
  if (!next.login.given && OriginOf(from) == OriginOf(next)) next.login = from.login;
}

std::optional<std::string> FollowedLocation(const HopTarget& hop, int status,
                                            const std::string& location) {
  if (status != 302 || location.size() <= 6 || hop.redirects >= kMaxRedirects) return std::nullopt;
  std::string next = ResolveLocation(hop.url, hop.path, location);
  // The fragment is left out of the length check but stays in the URL returned.
  if (IsUrlTooLong(WithoutFragment(next))) return std::nullopt;
  return next;
}
