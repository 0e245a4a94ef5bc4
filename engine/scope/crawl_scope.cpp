/*
 * Judges by a URL's text whether it may be queued and whether its body is stored. Admit asks
 * Allows and logs refusals, while Stores applies the file name lists alone, so a page can be read
 * for its links and yet not be kept. Start pages supply the folders for the parent rule, and the
 * set grows as they redirect.
 */
#include "engine/scope/crawl_scope.h"

#include <algorithm>

#include "base/text_util.h"
#include "engine/scope/scope_url.h"
#include "log/activity_log.h"

namespace {

// A compiled expression, or nothing for none; one that does not compile (which the runner
// refuses before a run) is left out.
std::optional<UrlRegex> CompiledOrNone(const std::string& expression) {
  if (expression.empty()) return std::nullopt;
  return UrlRegex::Compile(expression);
}

// A name that a page is stored under: the links of such a page lead on, so -A and -R do not
// keep it from being read.
bool NamesAPage(std::string_view fileName) {
  const std::string lowered = LowerCopy(fileName);
  return lowered.ends_with(".html") || lowered.ends_with(".htm");
}

}  // namespace

std::string_view JudgedFileName(std::string_view path) {
  // The query and fragment go first, so that a slash or an extension inside them is not taken for
  // the file name.
  const std::string_view name = FileNameOf(path.substr(0, path.find_first_of("?#")));
  return name.empty() ? std::string_view("index.html") : name;
}

CrawlScope::CrawlScope(const ScopeSettings& settings, const std::vector<std::string>& startPages)
    : noParent_(settings.noParent),
      spanHosts_(settings.spanHosts),
      robots_(settings.robots),
      accept_(settings.accept),
      reject_(settings.reject),
      domains_(settings.domains),
      acceptRegex_(CompiledOrNone(settings.acceptRegex)),
      rejectRegex_(CompiledOrNone(settings.rejectRegex)) {
  for (const std::string& page : startPages) AddStartPage(page);
}

void CrawlScope::AddStartPage(std::string_view url) {
  // A start page given twice adds its folder once.
  if (!startPages_.emplace(url).second) return;
  const ScopeUrl parts = SplitScopeUrl(url);
  folders_.push_back({parts.host, std::string(FolderOf(parts.path))});
}

void CrawlScope::Redirected(std::string_view from, std::string_view to) {
  // The target becomes a start page itself, so a chain of redirects from one is followed through,
  // provided each step is told in order.
  if (startPages_.count(std::string(from)) != 0) AddStartPage(to);
}

bool CrawlScope::RegexesAllow(std::string_view url) const {
  if (acceptRegex_ && !acceptRegex_->Matches(url)) return false;
  return !(rejectRegex_ && rejectRegex_->Matches(url));
}

bool CrawlScope::InDomains(std::string_view host) const {
  if (domains_.empty()) return true;
  return std::any_of(domains_.begin(), domains_.end(),
                     [host](const std::string& domain) { return IsInDomain(host, domain); });
}

bool CrawlScope::BelowStartFolder(std::string_view host, std::string_view path) const {
  bool hostHasStartPage = false;
  // One matching folder is enough: with start folders /a/ and /b/ on a host, /b/x.html passes and
  // /c/x.html does not. A host without a start page is not held back by this rule.
  for (const StartFolder& start : folders_) {
    if (start.host != host) continue;
    if (path.starts_with(start.folder)) return true;
    hostHasStartPage = true;
  }
  return !hostHasStartPage;
}

bool CrawlScope::NameAllowed(std::string_view fileName) const {
  // An empty accept list admits every name, and a name on both lists is refused.
  if (!accept_.empty() && !accept_.Matches(fileName)) return false;
  return !reject_.Matches(fileName);
}

bool CrawlScope::Allows(std::string_view url, ScopeRole role, bool leaf) const {
  if (!RegexesAllow(url)) return false;
  const ScopeUrl parts = SplitScopeUrl(url);
  // Requisites skip the domain and parent rules, but the expressions and the name lists still bind
  // them.
  if (role != ScopeRole::Requisite) {
    if (!InDomains(parts.host)) return false;
    if (noParent_ && !BelowStartFolder(parts.host, parts.path)) return false;
  }
  const std::string_view name = JudgedFileName(parts.path);
  if (NameAllowed(name)) return true;
  // When only png names are accepted, a.html still passes as a page so its links can be read; as a
  // leaf it is refused.
  return role == ScopeRole::Page && !leaf && NamesAPage(name);
}

bool CrawlScope::Admit(std::string_view url, ScopeRole role, bool leaf) {
  if (Allows(url, role, leaf)) return true;
  // The set remembers refused URLs, so one met again is refused without a second log line.
  if (refused_.emplace(url).second) LogMessage("**Not In Scope " + LogSafeText(url), 2);
  return false;
}

bool CrawlScope::Stores(std::string_view path) const { return NameAllowed(JudgedFileName(path)); }

bool StoresBody(const CrawlScope* scope, std::string_view path, std::string_view url) {
  // With no scope set, every body is stored.
  if (!scope || scope->Stores(path)) return true;
  LogMessage("**Read For Links, Not Stored " + LogSafeText(url), 2);
  return false;
}
