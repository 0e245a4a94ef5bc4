#pragma once

#include <cstddef>
#include <string>

#include "engine/context/crawl_observer.h"
#include "engine/context/link_referrers.h"

// With --spider, the run's observer: every call is passed on to the observer the run was given,
// and an entry whose retrieval failed (by a server's status, the network, a certificate or any
// other failure; not STOP) is told to it as well as a broken link (CrawlObserver::LinkBroken),
// with the page it was found on and what failed. Tells `referrers` of each entry taken, so that
// what its reading queues is known as found there. On the crawl thread, as every observer call.
class LinkChecker final : public CrawlObserver {
 public:
  LinkChecker(CrawlObserver& observer, LinkReferrers& referrers)
      : observer_(observer), referrers_(referrers) {}

  void LevelBegun(unsigned level, unsigned maximumLevel) override {
    observer_.LevelBegun(level, maximumLevel);
  }
  void EntryTaken(ControlId list, int index, const std::string& url) override;
  void RetrievalBegun(const std::string& host, const std::string& path) override;
  void StatusLineRead(const std::string& statusLine) override;
  void BodyReceived(std::size_t bytes) override { observer_.BodyReceived(bytes); }
  void RetrievalEnded(RetrievalOutcome outcome) override;
  void LinkBroken(const BrokenLink& link) override { observer_.LinkBroken(link); }
  void QuotaReached() override { observer_.QuotaReached(); }
  void StorageFailed(int error) override { observer_.StorageFailed(error); }

 private:
  CrawlObserver& observer_;
  LinkReferrers& referrers_;
  std::string entry_;       // the entry taken last
  std::string statusLine_;  // of the hop under way; empty before its header has come
};

// What failed, as a broken link's report says it: a server's status by the code and reason of its
// status line ("404 Not Found", made safe as a log line's text), any other failure by its class
// ("network failure", "TLS verification failure", "other failure"); empty for an outcome that is
// no failure.
std::string FailureOf(RetrievalOutcome outcome, const std::string& statusLine);
