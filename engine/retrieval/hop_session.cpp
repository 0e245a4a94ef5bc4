#include "engine/retrieval/hop_session.h"

#include <ctime>

#include "base/clock.h"
#include "base/text_util.h"
#include "engine/links/url_split.h"
#include "engine/retrieval/retrieval_plan.h"
#include "engine/session/http_auth.h"
#include "engine/session/proxy.h"

CookieRequest CookieRequestOf(const HopTarget& hop) {
  return CookieRequest{LowerCopy(hop.host), hop.path, hop.kind == kHttpsKind};
}

namespace {

std::time_t TimeOf(SessionClock clock) {
  return clock == SessionClock::Run ? ClockNow() : std::time(nullptr);
}

}  // namespace

void PrepareSessionLines(const CrawlContext& context, HopTarget& hop, const CookieJar* jar,
                         SessionClock clock) {
  const RunSession& session = context.session();
  if (!jar) jar = session.cookies();
  hop.cookie =
      jar && jar->size() > 0 ? jar->CookieLine(CookieRequestOf(hop), TimeOf(clock)) : std::string();
  if (hop.answersChallenge || !session.AnswersChallenges()) return;
  const HopLogin login = session.LoginFor(OriginOf(hop), hop.login);
  hop.authorization = session.PreemptiveAuthorization(OriginOf(hop), login);
  hop.basic = !hop.authorization.empty();
}

std::string SessionLinesOf(const HopTarget& hop) { return hop.cookie + "\n" + hop.authorization; }

void StoreCookies(CrawlContext& context, const HopTarget& hop, const HeaderFacts& facts,
                  CookieJar* jar, SessionClock clock) {
  if (!jar) jar = context.session().cookies();
  if (jar && !facts.setCookies.empty())
    jar->Store(facts.setCookies, CookieRequestOf(hop), TimeOf(clock));
}

const ProxyServer* ProxyOf(const CrawlContext& context, const HopTarget& hop) {
  return ProxyFor(context.session().proxies(), hop.kind == kHttpsKind, hop.host);
}

std::string ProxyAuthorizationLine(const ProxyServer& proxy) {
  if (!proxy.loginGiven) return "";
  return "Proxy-Authorization: " + BasicAuthorization(proxy.user, proxy.password);
}

RequestExtras RequestExtrasOf(const CrawlContext& context, const HopTarget& hop,
                              const ProxyServer* proxy) {
  const IdentitySettings& identity = context.session().identity();
  RequestExtras extras;
  extras.userAgent = identity.userAgent;
  // The run's own lines come before the user's, so that a --header of the same name follows
  // them, as wget sends it.
  if (!hop.cookie.empty()) extras.lines.push_back("Cookie: " + hop.cookie);
  if (!hop.authorization.empty()) extras.lines.push_back("Authorization: " + hop.authorization);
  if (proxy && hop.kind != kHttpsKind) {
    const bool portShown = hop.port != 0 && hop.port != kDefaultHttpPort;
    extras.absoluteTarget =
        "http://" + hop.host + (portShown ? ":" + std::to_string(hop.port) : "") + hop.path;
    if (const std::string line = ProxyAuthorizationLine(*proxy); !line.empty())
      extras.lines.push_back(line);
  }
  extras.lines.insert(extras.lines.end(), identity.headers.begin(), identity.headers.end());
  return extras;
}
