/*
 * Counts queued entries and body bytes against the run's limits; a limit of zero or less switches
 * its count off, and each one latches when reached, so its line is logged once.
 */
#include "engine/context/run_limits.h"

#include <string>

#include "engine/context/stop_flag.h"
#include "log/activity_log.h"

bool RunLimits::AdmitEntry() {
  if (settings_.maxQueuedEntries <= 0) return true;
  if (queueClosed_) return false;
  if (entriesQueued_ < settings_.maxQueuedEntries) {
    ++entriesQueued_;
    return true;
  }
  queueClosed_ = true;
  LogMessage("URL limit of " + std::to_string(settings_.maxQueuedEntries) +
                 " entries reached: no further entries are queued",
             0);
  return false;
}

bool RunLimits::CountBodyBytes(std::size_t bytes) {
  if (settings_.quotaBytes <= 0 || quotaReached_) return false;
  // fetch_add returns the total before the addition: with 900 counted and a quota of 1000, 150
  // more bytes give 1050.
  const long long counted =
      bodyBytes_.fetch_add(static_cast<long long>(bytes)) + static_cast<long long>(bytes);
  if (counted < settings_.quotaBytes) return false;
  quotaReached_ = true;
  LogMessage("Quota of " + std::to_string(settings_.quotaBytes) + " bytes reached: the run stops",
             0);
  int none = 0;
  g_bStop.compare_exchange_strong(none, kStopByRunLimit);  // a STOP pressed already stays one
  return true;
}
