/*
 * Takes URLs and paths apart as plain text, without decoding them, so that scope rules can compare
 * hosts, folders and file names. SplitScopeUrl yields the lower-cased host and the path; FolderOf
 * and FileNameOf cut a path at its last '/', and IsInDomain tests a host against a domain.
 */
#include "engine/scope/scope_url.h"

#include <algorithm>

#include "base/text_util.h"

namespace {

std::string_view HostOfAuthority(std::string_view authority) {
  // The user part goes before the port is looked for, since the ':' in "me:pw@host" would
  // otherwise end the host.
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (BeginsWith(authority, "[")) {  // an IPv6 address keeps its brackets and colons
    const std::size_t close = authority.find(']');
    return close == std::string_view::npos ? authority : authority.substr(0, close + 1);
  }
  return authority.substr(0, authority.find(':'));
}

}  // namespace

ScopeUrl SplitScopeUrl(std::string_view url) {
  url = url.substr(0, url.find('#'));
  ScopeUrl parts;
  std::string_view rest = url;
  if (const std::size_t scheme = url.find("://"); scheme != std::string_view::npos) {
    rest = url.substr(scheme + 3);
    const std::size_t authorityEnd = std::min(rest.find_first_of("/?"), rest.size());
    parts.host = LowerCopy(HostOfAuthority(rest.substr(0, authorityEnd)));
    rest.remove_prefix(authorityEnd);
  }
  // A view into the caller's text, which must outlive the result.
  parts.path = rest.substr(0, rest.find('?'));
  if (parts.path.empty()) parts.path = "/";
  return parts;
}

std::string_view FileNameOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view FolderOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view("/") : path.substr(0, slash + 1);
}

bool IsInDomain(std::string_view host, std::string_view domain) {
  if (domain.empty()) return false;
  if (domain.front() == '.') return host.ends_with(domain);
  if (host == domain) return true;
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}
