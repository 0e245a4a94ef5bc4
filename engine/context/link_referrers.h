#pragma once

#include <string>
#include <unordered_map>

// With --spider (FileSettings::spider), the page each entry of the run was queued from, for the
// report of broken links. Kept in the run's context, made only with --spider (a run without it
// has none, and its tag analysis and offline copy make no call here); used on the crawl thread
// only. An entry is queued once in a run, so it has one page: the first that linked it.
class LinkReferrers {
 public:
  struct Referrer {
    std::string page;        // the entry whose reading queued it
    bool directory = false;  // the directory of a link there (AddDirectoryHref), not a link
  };

  // The entry `url` is being retrieved: every entry queued from now on was found on it.
  void Reading(const std::string& url) { reading_ = url; }
  // `url` was queued (its text as the list holds it) from the entry being read.
  void Queued(const std::string& url, bool directory = false) {
    referrers_.try_emplace(url, Referrer{reading_, directory});
  }
  // The page `url` was queued from; null for an entry that was there when the run began.
  const Referrer* Of(const std::string& url) const {
    const auto found = referrers_.find(url);
    return found == referrers_.end() ? nullptr : &found->second;
  }

 private:
  std::string reading_;
  std::unordered_map<std::string, Referrer> referrers_;
};
