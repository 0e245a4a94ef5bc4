#pragma once

#include <atomic>
#include <cstddef>

#include "engine/context/crawl_settings.h"

// What one run has taken in against its limits (RunLimitSettings): the entries tag analysis (or
// the offline copy) has queued and the body bytes handed on. Kept in the run's context; used on the
// crawl thread only, but for BodyBytesCounted. Without limits (the default) it counts and changes
// nothing.
class RunLimits {
 public:
  explicit RunLimits(const RunLimitSettings& settings) : settings_(settings) {}

  // Whether one more entry may be queued; counts it when it may. The first entry refused logs
  // "URL limit of N entries reached: no further entries are queued" at level 0.
  bool AdmitEntry();
  // Once an entry has been refused nothing more is queued in the run, and tag analysis need not
  // look for its links in the lists at all.
  bool QueueClosed() const { return queueClosed_; }

  // Counts body bytes handed on. The call that brings the run's total to the quota logs "Quota
  // of N bytes reached: the run stops" at level 0 and stops the run as STOP does (g_bStop, with
  // kStopByRunLimit unless a stop came first), and returns true; every other call false.
  bool CountBodyBytes(std::size_t bytes);
  // The body bytes counted so far (none without a quota), read from any thread: the workers that
  // fetch ahead keep what they hold within the quota by it.
  long long BodyBytesCounted() const { return bodyBytes_.load(std::memory_order_relaxed); }

 private:
  const RunLimitSettings settings_;
  long long entriesQueued_ = 0;
  bool queueClosed_ = false;
  std::atomic<long long> bodyBytes_{0};
  bool quotaReached_ = false;
};
