#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engine/session/session_settings.h"

// How the environment names a run's proxies, as curl reads it: http_proxy in lower case only
// (HTTP_PROXY is what a CGI program finds a request's "Proxy:" header in, so it is not
// trusted), https_proxy or HTTPS_PROXY, no_proxy or NO_PROXY; the lower-case form first.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// The proxies the environment names; false, with what was wrong in `complaint`, when one of
// them is no proxy URL this client can use ("http://[user:password@]host[:port][/]", the
// scheme optional; the port 80 where none is named).
bool ProxiesFromEnvironment(const EnvironmentLookup& lookup, ProxySettings& proxies,
                            std::string& complaint);

// Reads one proxy URL as above; false when it is none.
bool ReadProxyUrl(std::string_view url, ProxyServer& proxy);

// The items of a no_proxy value: comma- (or blank-) separated, each trimmed and lower-cased.
std::vector<std::string> ReadNoProxy(std::string_view value);

// Whether `host` is reached without a proxy by the no_proxy items: "*" takes every host; an
// item takes the host of its name and every host within it ("example.com" and ".example.com"
// both take "www.example.com"); an address takes that address.
bool BypassesProxy(const std::vector<std::string>& noProxy, std::string_view host);

// The proxy a request for `host` goes through: http's or https's, none when the host bypasses
// them or none is set (null).
const ProxyServer* ProxyFor(const ProxySettings& proxies, bool https, std::string_view host);
