#include "engine/retrieval/retrieval_plan.h"

#include <cstdint>

#include "engine/links/redirect_location.h"
#include "engine/links/url_split.h"

bool PlanHop(const std::string& target, int redirects, HopTarget& hop) {
  int kind = 0;
  std::string host, path;
  std::uint16_t port = 0;
  if (!SplitUrl(target, kind, host, path, port, true)) return false;
  if (path.empty()) path.push_back('/');
  hop =
      HopTarget{target, kind, AsciiHostName(std::move(host)), port, std::move(path), redirects, {}};
  return true;
}

std::optional<std::string> FollowedLocation(const HopTarget& hop, int status,
                                            const std::string& location) {
  if (status != 302 || location.size() <= 6 || hop.redirects >= kMaxRedirects) return std::nullopt;
  std::string next = ResolveLocation(hop.url, hop.path, location);
  if (IsUrlTooLong(WithoutFragment(next))) return std::nullopt;
  return next;
}
