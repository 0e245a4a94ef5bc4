/*
 * Gives out start times under one mutex. BeforeRequest reserves a slot by moving mark_ forward and
 * waits for it after releasing the lock, so threads line up behind one another's slots;
 * AfterRequest moves the same mark to the request's end.
 */
#include "engine/context/request_spacing.h"

#include <algorithm>

#include "engine/context/pacing.h"

RequestSpacing::RequestSpacing(const PaceSettings& pace, const PacingSettings& pacing)
    : wait_(pace.wait),
      randomWait_(pace.randomWait),
      pacing_(pacing),
      random_(std::random_device{}()) {}

std::chrono::steady_clock::duration RequestSpacing::NextWait() {
  if (!randomWait_) return wait_;
  std::uniform_real_distribution<double> factor(0.5, 1.5);
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double, std::milli>(static_cast<double>(wait_.count()) *
                                                factor(random_)));
}

bool RequestSpacing::BeforeRequest(bool spaced, const std::atomic<int>* cancel) {
  std::chrono::steady_clock::duration wait{0};
  {
    std::lock_guard lock(mutex_);
    const auto now = PacingNow(pacing_);
    // With a fixed wait of 1000 ms and mark_ 400 ms ago, the request begins 600 ms from now.
    const auto begins = first_ || !spaced ? now : std::max(now, mark_ + NextWait());
    first_ = false;
    // An unspaced request begins now and must not pull back a later start already reserved.
    mark_ = std::max(mark_, begins);
    wait = begins - now;
  }
  if (wait.count() <= 0) return true;
  return Wait(pacing_, PacedWait::BetweenRetrievals,
              std::chrono::ceil<std::chrono::microseconds>(wait), cancel);
}

void RequestSpacing::AfterRequest() {
  std::lock_guard lock(mutex_);
  mark_ = std::max(mark_, PacingNow(pacing_));
}
