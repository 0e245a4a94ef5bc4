/*
 * Holds receives to a byte rate by letting each block arrive and then sleeping off its cost.
 * RateLimitedStream::Receive notes the start, reads a capped block from the stream below and
 * charges it through RateLimit::Received, which moves the shared paidUntil_ on.
 */
#include "engine/context/rate_limit.h"

#include <algorithm>

#include "engine/context/pacing.h"

RateLimit::RateLimit(const PaceSettings& pace, const PacingSettings& pacing)
    : rate_(pace.limitRateBytes), pacing_(pacing) {}

std::size_t RateLimit::ReceiveSize(std::size_t asked) const {
  // At 3 bytes a second the quarter rounds down to 0, hence the floor of 1.
  const long long quarter = std::max<long long>(rate_ / 4, 1);
  return static_cast<unsigned long long>(quarter) < asked ? static_cast<std::size_t>(quarter)
                                                          : asked;
}

std::chrono::steady_clock::time_point RateLimit::Now() const { return PacingNow(pacing_); }

bool RateLimit::Received(std::size_t bytes, std::chrono::steady_clock::time_point began,
                         const std::atomic<int>* cancel) {
  // A block is at most a receive's 64 KiB and the rate at least a byte a second, so the
  // product stays far within 64 bits.
  const std::chrono::nanoseconds cost(static_cast<long long>(bytes) * 1000000000LL / rate_);
  std::chrono::steady_clock::duration wait{0};
  {
    // Held for the sum only: the wait comes after it, so other threads can charge their bytes
    // meanwhile.
    std::lock_guard lock(mutex_);
    // At 1000 bytes a second, 500 bytes begun at 2.0 s move a paidUntil_ of 1.2 s to 2.5 s.
    paidUntil_ = std::max(paidUntil_, began) +
                 std::chrono::duration_cast<std::chrono::steady_clock::duration>(cost);
    wait = paidUntil_ - PacingNow(pacing_);
  }
  if (wait.count() <= 0) return true;
  return Wait(pacing_, PacedWait::RateLimit, std::chrono::ceil<std::chrono::microseconds>(wait),
              cancel);
}

ReceiveResult RateLimitedStream::Receive(char* buffer, std::size_t size,
                                         const std::atomic<int>* cancel) {
  const auto began = limit_.Now();
  const ReceiveResult got = below_.Receive(buffer, limit_.ReceiveSize(size), cancel);
  if (got.outcome == ReceiveOutcome::Data) limit_.Received(got.bytes, began, cancel);
  return got;
}
