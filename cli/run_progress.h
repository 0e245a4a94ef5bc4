#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "engine/context/crawl_observer.h"

// Where a crawl run stands, as the engine told it to the runner.
struct RunCounts {
  int levelsBegun = 0;
  int levelsRun = 0;   // levels in which an entry was taken
  unsigned level = 0;  // the level under way; 0 before the first
  unsigned maximumLevel = 0;
  int pagesTaken = 0;    // page entries taken so far, the one in hand included
  int objectsTaken = 0;  // object entries likewise
  // Of the entry in hand, and then of its retrieval (the target once a redirect is followed);
  // empty before the first entry.
  std::string host;
  std::string path;
  long long retrievalBytes = 0;  // body bytes of the current retrieval
  long long bytesReceived = 0;   // body bytes of every retrieval of the run
  int filesSaved = 0;            // retrievals stored with a body of at least one byte
  int filesKept = 0;             // earlier copies kept: a 304, --no-clobber, a 416 to --continue
  int linksChecked = 0;          // retrievals of entries that ended, but for those STOP ended
  int brokenLinks = 0;           // with --spider, the entries told as broken links
  FailureCounts failures;        // retrievals that failed, by class
  bool quotaReached = false;     // the run's --quota stopped it
  int storageError = 0;          // the errno that stopped the run for want of storage; 0: none
};

// The runner's observer of its crawl run: it keeps the counts of the summary and the progress
// line. Told by the crawl thread, read by any thread.
class RunProgress : public CrawlObserver {
 public:
  void LevelBegun(unsigned level, unsigned maximumLevel) override;
  void EntryTaken(ControlId list, int index, const std::string& url) override;
  void RetrievalBegun(const std::string& host, const std::string& path) override;
  void BodyReceived(std::size_t bytes) override;
  void RetrievalEnded(RetrievalOutcome outcome) override;
  void LinkBroken(const BrokenLink& link) override;
  void QuotaReached() override;
  void StorageFailed(int error) override;

  RunCounts Counts() const;
  // With --spider, the broken links in the order their retrievals ended.
  std::vector<BrokenLink> BrokenLinks() const;

 private:
  mutable std::mutex mutex_;
  RunCounts counts_;
  std::vector<BrokenLink> brokenLinks_;
  unsigned levelOfLastEntry_ = 0;
};
