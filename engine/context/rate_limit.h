#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>

#include "engine/context/crawl_settings.h"
#include "net/byte_stream.h"

// The run's limit on the body bytes it receives in a second (PaceSettings::limitRateBytes, the
// runner's --limit-rate), one for every thread that receives: the crawl thread and the workers
// that fetch ahead share it. It keeps the time by which every byte received so far is paid for;
// a receive that began at `began` and brought n bytes moves it to the later of itself and
// `began`, plus n / rate, and the receiver then waits until then (through the pacing point,
// Wait). A network slower than the limit is never waited for, and a pause between bodies gives
// no credit for a burst after it. Safe for several threads.
class RateLimit {
 public:
  RateLimit(const PaceSettings& pace, const PacingSettings& pacing);

  // Whether the run limits its rate at all; without it nothing here is to be called.
  bool Limits() const { return rate_ > 0; }
  // The most bytes one receive asks for under the limit: a quarter of a second's worth (at least
  // one byte), so that the waits stay short and even; never more than `asked`.
  std::size_t ReceiveSize(std::size_t asked) const;
  // The time receives are measured by (PacingNow).
  std::chrono::steady_clock::time_point Now() const;
  // A receive that began at `began` brought `bytes`: waits until they are paid for; false when
  // *cancel ended the wait (what came is the receiver's all the same).
  bool Received(std::size_t bytes, std::chrono::steady_clock::time_point began,
                const std::atomic<int>* cancel);

 private:
  const long long rate_;  // bytes a second
  const PacingSettings& pacing_;
  std::mutex mutex_;
  std::chrono::steady_clock::time_point paidUntil_{};
};

// A body's stream whose receives keep to the run's rate limit: each asks for no more than
// RateLimit::ReceiveSize and waits after it as RateLimit::Received says, its wait ended by the
// receive's own cancel flag. Everything else is the stream's below.
class RateLimitedStream final : public ByteStream {
 public:
  RateLimitedStream(ByteStream& below, RateLimit& limit) : below_(below), limit_(limit) {}

  ReceiveResult Receive(char* buffer, std::size_t size, const std::atomic<int>* cancel) override;
  ReceiveResult Peek(char* buffer, std::size_t size, const std::atomic<int>* cancel) override {
    return below_.Peek(buffer, size, cancel);
  }
  void Send(const std::string& data) override { below_.Send(data); }
  ReceiveFailure LastFailure() const override { return below_.LastFailure(); }
  bool DataWaiting() override { return below_.DataWaiting(); }

 private:
  ByteStream& below_;
  RateLimit& limit_;
};
