/*
 * Keeps what the requests of a run share: cookies, and logins by origin. LoginFor picks a login;
 * RememberUrlLogin and RememberBasic record what requests bring, for later calls of LoginFor and
 * PreemptiveAuthorization. The mutex guards these records and the netrc text, but the two on/off
 * flags are used without it, so TurnOn has to finish before other threads use the session.
 */
#include "engine/session/run_session.h"

#include <algorithm>

#include "base/clock.h"
#include "base/text_util.h"
#include "engine/session/http_auth.h"
#include "engine/session/netrc.h"

Origin OriginOf(bool https, const std::string& host, std::uint16_t port) {
  // With the default filled in, a URL without a port and one naming 80 for http give equal
  // origins, which the lookups below compare whole.
  if (port == 0) port = https ? 443 : 80;
  return Origin{https, LowerCopy(host), port};
}

RunSession::RunSession(const SessionSettings& settings, bool onWithoutOptions)
    : settings_(settings),
      cookiesOn_(!settings.cookies.refused && (onWithoutOptions || settings.cookies.enabled)),
      loginsOn_(onWithoutOptions || settings.cookies.enabled || settings.loginsEnabled) {}

void RunSession::TurnOn() {
  cookiesOn_ = !settings_.cookies.refused;
  loginsOn_ = true;
}

bool RunSession::LoadCookies(std::string& complaint) {
  if (settings_.cookies.loadFile.empty()) return true;
  return jar_.Load(settings_.cookies.loadFile, ClockNow(), complaint);
}

bool RunSession::SaveCookies(std::string& complaint) const {
  if (settings_.cookies.saveFile.empty()) return true;
  return jar_.Save(settings_.cookies.saveFile, settings_.cookies.keepSessionCookies, ClockNow(),
                   complaint);
}

void RunSession::SetStartOrigins(std::vector<Origin> origins) {
  std::lock_guard lock(mutex_);
  startOrigins_ = std::move(origins);
}

HopLogin RunSession::LoginFor(const Origin& origin, const HopLogin& fromUrl) const {
  if (!loginsOn_) return {};
  if (fromUrl.given) return fromUrl;
  {
    // This lock ends with its block, since std::mutex is not recursive and the steps below lock it
    // again.
    std::lock_guard lock(mutex_);
    if (const auto named = urlLogins_.find(origin); named != urlLogins_.end()) return named->second;
  }
  const LoginSettings& login = settings_.login;
  // Either option is enough; the other one is passed on as the settings hold it.
  if (login.userGiven || login.passwordGiven) {
    std::lock_guard lock(mutex_);
    if (std::find(startOrigins_.begin(), startOrigins_.end(), origin) != startOrigins_.end())
      return HopLogin{login.user, login.password, true, true};
  }
  if (login.netrcFile.empty()) return {};
  std::optional<NetrcLogin> netrc;
  {
    // Read once in a run, as wget reads it: every request asks, most of them with no challenge.
    std::lock_guard lock(mutex_);
    if (!netrcRead_) netrcText_ = ReadNetrcFile(login.netrcFile);
    // Set even after a failed read, so an unreadable file is not tried again.
    netrcRead_ = true;
    if (netrcText_) netrc = FindNetrcLogin(*netrcText_, origin.host);
  }
  if (!netrc) return {};
  // fromOptions stays false, so RememberBasic passes this login over.
  return HopLogin{netrc->login, netrc->password, true};
}

void RunSession::RememberUrlLogin(const Origin& origin, const HopLogin& login) {
  if (!loginsOn_ || !login.given) return;
  std::lock_guard lock(mutex_);
  urlLogins_[origin] = login;
}

void RunSession::RememberBasic(const Origin& origin, const HopLogin& login) {
  if (!login.fromOptions) return;
  std::lock_guard lock(mutex_);
  basicAccepted_.emplace(origin, login.user, login.password);
}

std::string RunSession::PreemptiveAuthorization(const Origin& origin, const HopLogin& login) const {
  if (!login.given || !login.fromOptions) return "";
  std::lock_guard lock(mutex_);
  // The key includes user and password, so acceptance of one login does not cover another on the
  // same origin.
  if (basicAccepted_.count({origin, login.user, login.password}) == 0) return "";
  return BasicAuthorization(login.user, login.password);
}
