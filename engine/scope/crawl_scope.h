#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/scope/name_patterns.h"
#include "engine/scope/scope_settings.h"
#include "engine/scope/url_regex.h"

// What a link leads to, as the scope tells links apart.
enum class ScopeRole {
  Page,       // read for its links: a page, or a directory the crawl queues as one
  File,       // a file a link leads to, fetched for itself (the crawl's href objects)
  Requisite,  // what a page shows: an image, a stylesheet, a script, a frame (src, and the
              // offline copy's requisites), fetched wherever it is
};

// The scope of one run: which links its scope options (ScopeSettings) let it queue, and which
// bodies it stores, as wget decides them. Made by the crawl run from its settings and its start
// pages (in the form the run's mode fetches them) when any option is given; the crawl's tag
// analysis and the offline copy ask it before they queue a link. Every decision is a function
// of the settings, the start pages and the URL alone:
// - --accept-regex and --reject-regex: a link whose whole URL the one does not match, or the
//   other matches, is refused, whatever it leads to. Start pages are never judged.
// - -D: a page or file on a host outside every domain is refused (the start pages' hosts too,
//   as in wget); requisites come from any host.
// - -np: a page or file on the host of a start page must lie below the folder of a start page
//   on that host (its path begins with it); hosts without a start page are not held to it, and
//   requisites lie anywhere.
// - -A and -R: a file name (the last component of the path; a directory's is "index.html", the
//   name it is stored under) must be taken by -A when it is given and not by -R. A page whose
//   name -A or -R refuses but which names a page (".html", ".htm", a directory) is still queued
//   when its links are read (`leaf` false), to be read for them and not stored (Stores); any
//   other link they refuse is refused.
// A start page redirected (Redirected) makes the URL it moved to a start page too, so that its
// folder counts for -np.
class CrawlScope {
 public:
  CrawlScope(const ScopeSettings& settings, const std::vector<std::string>& startPages);

  // Whether the link `url` may be queued as `role`; `leaf`: for a Page, that its links will not
  // be read (the depth ends with it).
  bool Allows(std::string_view url, ScopeRole role, bool leaf = false) const;
  // The same, and a link refused logs "**Not In Scope <url>" at level 2, once for each URL of
  // the run.
  bool Admit(std::string_view url, ScopeRole role, bool leaf = false);

  // Whether a body fetched from a URL with this path (its query may follow) is stored: -A and -R
  // on its file name, as above. A body not stored is still read for its links.
  bool Stores(std::string_view path) const;

  // A redirect from `from` to `to` was followed: when `from` is a start page, `to` becomes one.
  void Redirected(std::string_view from, std::string_view to);

  // -H: the offline copy follows pages on every host.
  bool SpansHosts() const { return spanHosts_; }
  // --robots: whether the offline copy reads and honours robots.txt.
  bool ReadsRobots() const { return robots_; }

 private:
  struct StartFolder {
    std::string host;
    std::string folder;
  };

  void AddStartPage(std::string_view url);
  bool RegexesAllow(std::string_view url) const;
  bool InDomains(std::string_view host) const;
  bool BelowStartFolder(std::string_view host, std::string_view path) const;
  bool NameAllowed(std::string_view fileName) const;

  const bool noParent_;
  const bool spanHosts_;
  const bool robots_;
  const NamePatterns accept_;
  const NamePatterns reject_;
  const std::vector<std::string> domains_;
  std::optional<UrlRegex> acceptRegex_;
  std::optional<UrlRegex> rejectRegex_;
  std::vector<StartFolder> folders_;
  std::unordered_set<std::string> startPages_;
  std::unordered_set<std::string> refused_;  // every URL logged as not in scope
};

// Whether a body fetched from `url`, whose path (and query) is `path`, is stored: always without
// a scope; one the scope does not store logs "**Read For Links, Not Stored <url>" at level 2.
bool StoresBody(const CrawlScope* scope, std::string_view path, std::string_view url);

// The file name -A and -R judge for a path (a query or fragment may follow it): its last
// component, "index.html" for a directory.
std::string_view JudgedFileName(std::string_view path);
