#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>

#include "engine/context/crawl_settings.h"

// The wait between the requests of a run (PaceSettings::wait and randomWait, the runner's --wait
// and --random-wait), kept across every thread that makes requests: each request but the run's
// first begins at least the wait after the request before it began, and after the latest request
// that has ended, whichever is later; with a random wait each request draws its own, 0.5 to 1.5
// times the wait. So one job waits the whole wait between a request's end and the next one's
// start, as wget does, and the workers that fetch ahead send no more requests than one job
// would in the same time (a request that takes longer than the wait may overlap the next one).
// Every wait goes through the pacing point (Wait). Safe for several threads.
class RequestSpacing {
 public:
  RequestSpacing(const PaceSettings& pace, const PacingSettings& pacing);

  // Whether the run waits between its requests at all; without it nothing here is to be called.
  bool Spaces() const { return wait_.count() > 0; }

  // Before a request: waits for its turn, true once it may begin; false when *cancel ended the
  // wait. A request that is not `spaced` (a retry, which has waited its own wait) begins at once
  // and counts as begun.
  bool BeforeRequest(bool spaced, const std::atomic<int>* cancel);
  // A request that began has ended.
  void AfterRequest();

 private:
  // The wait of the next request: the wait, or with a random wait one drawn for it.
  std::chrono::steady_clock::duration NextWait();

  const std::chrono::milliseconds wait_;
  const bool randomWait_;
  const PacingSettings& pacing_;
  std::mutex mutex_;
  bool first_ = true;
  // The later of the last request's start (or the start it has been given) and the last end.
  std::chrono::steady_clock::time_point mark_{};
  std::mt19937_64 random_;
};
