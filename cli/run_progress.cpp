/*
 * Folds the crawl's events into one set of counts and hands out copies, all under one mutex, so a
 * reader never sees half an event. An entry sets the host and path first, and its retrieval then
 * overwrites them. Body bytes go both to the current retrieval, which starts again from zero, and
 * to the run's total, which does not.
 */
#include "cli/run_progress.h"

#include <cstdint>

#include "engine/links/url_split.h"

void RunProgress::LevelBegun(unsigned level, unsigned maximumLevel) {
  std::lock_guard lock(mutex_);
  ++counts_.levelsBegun;
  counts_.level = level;
  counts_.maximumLevel = maximumLevel;
}

void RunProgress::EntryTaken(ControlId list, int index, const std::string& url) {
  // Where the entry points, shown until its retrieval begins; an entry that is no http URL is
  // shown as it stands.
  int kind = 0;
  std::string host, path;
  std::uint16_t port = 0;
  if (!SplitUrl(url, kind, host, path, port) || kind != kHttpKind) {
    host.clear();
    path = url;
  } else if (path.empty()) {
    path.push_back('/');
  }
  std::lock_guard lock(mutex_);
  // Counts a level at its first entry only: entries in levels 1, 1 and 3 make levelsRun 2, though
  // levelsBegun may be 3.
  if (counts_.level != levelOfLastEntry_) {
    levelOfLastEntry_ = counts_.level;
    ++counts_.levelsRun;
  }
  if (list == IDC_PAGE_LIST) counts_.pagesTaken = index + 1;
  if (list == IDC_TOKEN_LIST) counts_.objectsTaken = index + 1;
  counts_.host = std::move(host);
  counts_.path = std::move(path);
  counts_.retrievalBytes = 0;
}

void RunProgress::RetrievalBegun(const std::string& host, const std::string& path) {
  std::lock_guard lock(mutex_);
  counts_.host = host;
  counts_.path = path;
  counts_.retrievalBytes = 0;
}

void RunProgress::BodyReceived(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  counts_.retrievalBytes += static_cast<long long>(bytes);
  counts_.bytesReceived += static_cast<long long>(bytes);
}

void RunProgress::RetrievalEnded(RetrievalOutcome outcome) {
  std::lock_guard lock(mutex_);
  // Needs retrievalBytes as BodyReceived left it: a stored but empty body adds no file, yet still
  // counts as a link checked below.
  if (outcome == RetrievalOutcome::Stored && counts_.retrievalBytes > 0) ++counts_.filesSaved;
  if (outcome == RetrievalOutcome::Kept) ++counts_.filesKept;
  if (outcome != RetrievalOutcome::Stopped) ++counts_.linksChecked;
  counts_.failures.Count(outcome);
}

void RunProgress::LinkBroken(const BrokenLink& link) {
  std::lock_guard lock(mutex_);
  ++counts_.brokenLinks;
  brokenLinks_.push_back(link);
}

std::vector<BrokenLink> RunProgress::BrokenLinks() const {
  std::lock_guard lock(mutex_);
  return brokenLinks_;
}

void RunProgress::QuotaReached() {
  std::lock_guard lock(mutex_);
  counts_.quotaReached = true;
}

void RunProgress::StorageFailed(int error) {
  std::lock_guard lock(mutex_);
  counts_.storageError = error;
}

RunCounts RunProgress::Counts() const {
  std::lock_guard lock(mutex_);
  return counts_;
}
