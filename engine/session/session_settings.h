#pragma once

#include <optional>
#include <string>
#include <vector>

// What a run presents to servers beside its requests' own lines: the runner's identity options,
// its cookies, its logins and the proxies it goes through (engine/session/). The defaults change
// nothing: every request stays as it is without them.

// -U/--user-agent and --header.
struct IdentitySettings {
  // In place of "Quorrel 1.0 Beta"; empty for no User-Agent line at all (as wget's -U "").
  std::optional<std::string> userAgent;
  std::vector<std::string> headers;  // "Name: value" each, checked; sent in the order given
};

// --load-cookies, --save-cookies, --keep-session-cookies.
struct CookieSettings {
  // The run keeps the cookies servers set and sends them back where they belong. Always so in
  // the offline copy, with more than one job and in update mode (RunSession decides), and
  // whenever a cookie option is given (the runner sets it then).
  bool enabled = false;
  std::string loadFile;             // a cookies.txt read at the start; empty for none
  std::string saveFile;             // the cookies.txt written at the end; empty for none
  bool keepSessionCookies = false;  // saved too, those without an expiry
  bool refused = false;             // --no-cookies: none kept, in any run
};

// --user/--password (--http-user/--http-password) and ~/.netrc.
struct LoginSettings {
  std::string user;
  std::string password;
  bool userGiven = false;
  bool passwordGiven = false;
  // The netrc file read for hosts without a login of their own; empty for none (--no-netrc, or no
  // home directory).
  std::string netrcFile;
};

// A proxy a run's requests go through: http_proxy, https_proxy.
struct ProxyServer {
  std::string host;  // empty: none
  unsigned short port = 0;
  std::string user, password;  // from the proxy URL; sent as Proxy-Authorization: Basic
  bool loginGiven = false;
};

// The proxies of the run, from the environment (http_proxy, https_proxy, no_proxy), unless
// --no-proxy or -e use_proxy=off.
struct ProxySettings {
  ProxyServer http;   // for http URLs, the request in absolute form
  ProxyServer https;  // for https URLs, a tunnel made with CONNECT
  // no_proxy: host names (and their subdomains), addresses, or "*" for every host, reached
  // without a proxy.
  std::vector<std::string> noProxy;
  // Why a proxy variable was left out (it names no proxy this client can use), for the run to
  // log at its start; empty for none. The runner refuses such a run instead; the window goes
  // without the proxy.
  std::string unusable;
};

struct SessionSettings {
  IdentitySettings identity;
  CookieSettings cookies;
  LoginSettings login;
  ProxySettings proxy;
  // A login option was given (--user, --password, their --http- forms): the run answers a
  // server's challenge with the logins it has. Also on wherever cookies are.
  bool loginsEnabled = false;
};
