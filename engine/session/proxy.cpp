/*
 * Reads proxy settings through a lookup of environment variables and picks the proxy for a host.
 * ProxiesFromEnvironment parses each proxy value with ReadProxyUrl and the exceptions with
 * ReadNoProxy; ProxyFor later tests a host against those exceptions through BypassesProxy.
 * ReadProxyUrl and ProxiesFromEnvironment both fill a local result and hand it over only on
 * success, so a failure leaves the caller's settings as they were.
 */
#include "engine/session/proxy.h"

#include "base/text_util.h"
#include "base/url_userinfo.h"

namespace {

// A variable set to an empty string counts as unset, so the upper-case form is still tried after
// it.
const char* FirstSet(const EnvironmentLookup& lookup, const char* lower, const char* upper) {
  const char* value = lookup(lower);
  if ((!value || !*value) && upper) value = lookup(upper);
  return value && *value ? value : nullptr;
}

bool ReadPort(std::string_view digits, unsigned short& port) {
  // At most five digits keep the sum at 99999 or below, so it cannot overflow before the range
  // test.
  if (digits.empty() || digits.size() > 5) return false;
  unsigned value = 0;
  for (char c : digits) {
    if (!IsAsciiDigit(c)) return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return false;
  port = static_cast<unsigned short>(value);
  return true;
}

bool TakeProxy(const char* name, const char* value, ProxyServer& proxy, std::string& complaint) {
  // An unset variable is no error: the proxy keeps its empty host, which ProxyFor takes as none.
  if (!value) return true;
  if (ReadProxyUrl(value, proxy)) return true;
  complaint = std::string(name) + " is no http proxy URL this client can use: \"" +
              HideUserInfoPasswords(value) + "\"";
  return false;
}

}  // namespace

bool ReadProxyUrl(std::string_view url, ProxyServer& proxy) {
  std::string text(TrimBlanks(url));
  if (text.find("://") == std::string::npos) text = "http://" + text;
  if (!LowerCopy(text.substr(0, 7)).starts_with("http://")) return false;
  const UserInfoSplit split = SplitUserInfo(text);
  std::string_view rest = std::string_view(split.url).substr(7);
  rest = rest.substr(0, rest.find('/'));
  ProxyServer read;
  read.port = 80;
  const std::size_t bracket = rest.find(']');
  const std::size_t colon = rest.rfind(':');
  // A colon starts a port only after the bracket. In "[::1]:3128" the last colon is at 5 and the
  // bracket at 4; in "[::1]" the last colon, at 2, belongs to the address.
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    if (!ReadPort(rest.substr(colon + 1), read.port)) return false;
    rest = rest.substr(0, colon);
  }
  if (rest.empty()) return false;
  read.host = LowerCopy(std::string(rest));
  read.loginGiven = split.given;
  read.user = split.user;
  read.password = split.password;
  proxy = read;
  return true;
}

bool ProxiesFromEnvironment(const EnvironmentLookup& lookup, ProxySettings& proxies,
                            std::string& complaint) {
  ProxySettings read;
  if (!TakeProxy("http_proxy", FirstSet(lookup, "http_proxy", nullptr), read.http, complaint) ||
      !TakeProxy("https_proxy", FirstSet(lookup, "https_proxy", "HTTPS_PROXY"), read.https,
                 complaint))
    return false;
  if (const char* noProxy = FirstSet(lookup, "no_proxy", "NO_PROXY"))
    read.noProxy = ReadNoProxy(noProxy);
  proxies = std::move(read);
  return true;
}

std::vector<std::string> ReadNoProxy(std::string_view value) {
  std::vector<std::string> items;
  std::size_t at = 0;
  while (at < value.size()) {
    const std::size_t end = value.find_first_of(", \t", at);
    const std::string_view item = value.substr(at, end == std::string_view::npos ? end : end - at);
    // In "a, b" the comma and the blank enclose an empty item, which is dropped here.
    if (!item.empty()) items.push_back(LowerCopy(std::string(item)));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return items;
}

bool BypassesProxy(const std::vector<std::string>& noProxy, std::string_view host) {
  std::string name = LowerCopy(std::string(host));
  if (name.size() > 1 && name.front() == '[' && name.back() == ']')
    name = name.substr(1, name.size() - 2);
  // Only the host is lowered above, so the items must already be in lower case, as ReadNoProxy
  // leaves them.
  for (std::string_view item : noProxy) {
    if (item == "*") return true;
    if (item.starts_with("*.")) item.remove_prefix(1);
    if (item.starts_with(".")) item.remove_prefix(1);
    if (item.size() > 1 && item.front() == '[' && item.back() == ']')
      item = item.substr(1, item.size() - 2);
    if (item.empty()) continue;
    if (name == item) return true;
    if (name.size() > item.size() && name.ends_with(item) &&
        name[name.size() - item.size() - 1] == '.')
      return true;
  }
  return false;
}

const ProxyServer* ProxyFor(const ProxySettings& proxies, bool https, std::string_view host) {
  const ProxyServer& proxy = https ? proxies.https : proxies.http;
  if (proxy.host.empty() || BypassesProxy(proxies.noProxy, host)) return nullptr;
  // Points into `proxies`, which must outlive the use of the result.
  return &proxy;
}
