#include "engine/session/public_suffix.h"

#include <libpsl.h>

#include <string>

namespace {

// The newest list there is: the system's file where it is newer than the one built in. Loaded
// once; libpsl's context is read-only after that and safe for every thread.
const psl_ctx_t* List() {
  static const psl_ctx_t* const list = [] {
    const psl_ctx_t* latest = psl_latest(nullptr);
    return latest ? latest : psl_builtin();
  }();
  return list;
}

}  // namespace

bool IsCookieDomainAcceptable(std::string_view host, std::string_view domain) {
  const psl_ctx_t* list = List();
  if (!list) return host == domain;  // without a list only host-only cookies are safe
  const std::string hostText(host), domainText(domain);
  return psl_is_cookie_domain_acceptable(list, hostText.c_str(), domainText.c_str()) != 0;
}

bool IsPublicSuffix(std::string_view domain) {
  const psl_ctx_t* list = List();
  if (!list) return true;
  const std::string text(domain);
  return psl_is_public_suffix2(list, text.c_str(), PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE) != 0;
}
