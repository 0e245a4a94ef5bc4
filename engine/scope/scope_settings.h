#pragma once

#include <string>
#include <vector>

// What a run may queue beyond what its depth and lists allow: the runner's -np, -A, -R,
// --accept-regex, --reject-regex, -H, -D and --robots, as wget has them, and the window's
// Download Options (-np, -A and -R). The defaults leave the run as it is: with none of them given
// (Any() false) no scope is made and nothing of engine/scope/ runs.
struct ScopeSettings {
  // -np: no page above the folder of a start page on its host is queued (CrawlScope).
  bool noParent = false;
  // -A and -R: suffixes or shell patterns of file names, as typed, empty items left out.
  std::vector<std::string> accept;
  std::vector<std::string> reject;
  // --accept-regex and --reject-regex: POSIX extended regular expressions on the whole URL;
  // empty for none.
  std::string acceptRegex;
  std::string rejectRegex;
  // -H: the offline copy follows pages on every host, not only on the start pages' hosts.
  bool spanHosts = false;
  // -D: pages are followed only on these domains and their subdomains, lower-cased.
  std::vector<std::string> domains;
  // --robots=off: the offline copy neither reads nor honours robots.txt.
  bool robots = true;

  bool Any() const {
    return noParent || !accept.empty() || !reject.empty() || !acceptRegex.empty() ||
           !rejectRegex.empty() || spanHosts || !domains.empty() || !robots;
  }
};
