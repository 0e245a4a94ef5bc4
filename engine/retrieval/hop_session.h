#pragma once

#include <string>

#include "engine/context/crawl_context.h"
#include "engine/retrieval/hop.h"
#include "engine/session/cookie_jar.h"
#include "engine/session/session_settings.h"
#include "net/http_header.h"

// What a hop's request carries of the run's session (engine/session/): the Cookie and
// Authorization lines it sends, its identity lines and the form a proxy takes it in.

// The request a cookie of the hop is set by or sent with.
CookieRequest CookieRequestOf(const HopTarget& hop);

// Where the time that decides whether a cookie has expired is read: the run's clock (ClockNow)
// in the turn, which reads it only where there is a cookie to judge; the system's on a worker,
// which never reads the run's clock (its turn compares what it sent with its own lines).
enum class SessionClock { Run, System };

// Sets the hop's cookie and authorization as the run would send them now: the Cookie line of
// `jar` (the run's cookies where null; none where the run keeps none) and, where the hop
// answers no challenge, Basic where it was accepted before on the hop's origin for its login.
void PrepareSessionLines(const CrawlContext& context, HopTarget& hop,
                         const CookieJar* jar = nullptr, SessionClock clock = SessionClock::Run);

// The lines of the hop's request that rest on the run's session state: a request fetched
// ahead is taken in its turn only when it sent these same lines.
std::string SessionLinesOf(const HopTarget& hop);

// Stores the Set-Cookie values of a response to the hop in `jar` (the run's cookies where
// null); nothing where the run keeps none or the response set none.
void StoreCookies(CrawlContext& context, const HopTarget& hop, const HeaderFacts& facts,
                  CookieJar* jar = nullptr, SessionClock clock = SessionClock::Run);

// The proxy the hop's connection goes to, null for none.
const ProxyServer* ProxyOf(const CrawlContext& context, const HopTarget& hop);

// The extras of the hop's request: the identity options, its cookie and authorization, and
// for an http request through a proxy the absolute form with the proxy's login. Empty where
// none of them is there.
RequestExtras RequestExtrasOf(const CrawlContext& context, const HopTarget& hop,
                              const ProxyServer* proxy);

// The Proxy-Authorization line of a proxy's login ("Proxy-Authorization: Basic ..."); empty
// for a proxy without one.
std::string ProxyAuthorizationLine(const ProxyServer& proxy);
