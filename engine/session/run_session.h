#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/session/cookie_jar.h"
#include "engine/session/session_settings.h"

// Where a request goes, as a login belongs to it: the scheme, the host (lower case) and the
// port (the scheme's default where the URL names none).
struct Origin {
  bool https = false;
  std::string host;
  std::uint16_t port = 0;

  auto operator<=>(const Origin&) const = default;
};

// `port` as a URL split gives it: 0 for http's default.
Origin OriginOf(bool https, const std::string& host, std::uint16_t port);

// A user name and password a request may answer a server's challenge with.
struct HopLogin {
  std::string user, password;
  bool given = false;
  bool fromOptions = false;  // --user/--password's, not a URL's or the netrc's
};

// What one run presents to servers, for every thread of it: its identity lines, its cookies,
// the logins it answers challenges with and the proxies it goes through. Made with the run's
// context from its settings; the crawl run turns it on for a run that keeps cookies and
// answers challenges without an option for them (the offline copy; more than one job and
// update mode are on from the settings already).
class RunSession {
 public:
  RunSession(const SessionSettings& settings, bool onWithoutOptions);

  // The run keeps cookies and answers challenges from now on.
  void TurnOn();

  const IdentitySettings& identity() const { return settings_.identity; }
  const ProxySettings& proxies() const { return settings_.proxy; }

  // The run's cookies; null where it keeps none (the plain run without a cookie option).
  CookieJar* cookies() { return cookiesOn_ ? &jar_ : nullptr; }
  const CookieJar* cookies() const { return cookiesOn_ ? &jar_ : nullptr; }
  // Reads --load-cookies, when given, by the run's clock (ClockNow, read only then); false with
  // why when it cannot be read.
  bool LoadCookies(std::string& complaint);
  // Writes --save-cookies, when given, likewise; false with why when it cannot be written.
  bool SaveCookies(std::string& complaint) const;

  // Whether the run answers a server's 401 with a login: wherever cookies are kept, and
  // whenever a login option is given. Off, a URL's login is split off its host and never sent.
  bool AnswersChallenges() const { return loginsOn_; }
  // The origins of the start pages, the only ones --user and --password are sent to.
  void SetStartOrigins(std::vector<Origin> origins);
  // The login a request to `origin` may answer a challenge with: its own URL's (`fromUrl`),
  // else the last one a URL of the same origin named in the run (as wget's links keep the
  // login of the page they are on), else --user/--password for a start page's origin, else the
  // netrc's for the host; none where the run answers no challenge.
  HopLogin LoginFor(const Origin& origin, const HopLogin& fromUrl) const;
  // A request of the run's, in its turn, named this login in its URL for `origin`.
  void RememberUrlLogin(const Origin& origin, const HopLogin& login);

  // Basic was accepted for `login` on `origin`: where the login is --user/--password's, later
  // requests there send it without waiting for a challenge, as wget sends that login once Basic
  // was accepted (wget to every host; here to that origin alone). A URL's login and the
  // netrc's wait for each challenge, as in wget.
  void RememberBasic(const Origin& origin, const HopLogin& login);
  // "Basic ..." for a request to `origin` whose login Basic was accepted for there; empty else.
  std::string PreemptiveAuthorization(const Origin& origin, const HopLogin& login) const;

 private:
  const SessionSettings settings_;
  bool cookiesOn_;
  bool loginsOn_;
  CookieJar jar_;
  mutable std::mutex mutex_;  // the start origins, the Basic logins accepted and the netrc
  std::vector<Origin> startOrigins_;
  std::set<std::tuple<Origin, std::string, std::string>> basicAccepted_;
  std::map<Origin, HopLogin> urlLogins_;
  // The netrc file's text, read at the first login asked for; none when it cannot be read.
  mutable bool netrcRead_ = false;
  mutable std::optional<std::string> netrcText_;
};
