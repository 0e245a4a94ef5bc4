#pragma once

#include <chrono>
#include <ctime>
#include <string>
#include <string_view>

#include "engine/context/crawl_settings.h"
#include "engine/context/retrieval_outcome.h"

// The longest a Retry-After is waited for before a try: one that asks for more waits this long.
inline constexpr std::chrono::seconds kMaxRetryAfter{600};

// The most tries of a request (PaceSettings::tries); the runner's --tries 0 and inf ask for it.
inline constexpr int kMaxTries = 1000;

// How a try of a request ended, as far as trying again goes.
struct TryEnd {
  RetrievalOutcome outcome = RetrievalOutcome::Stored;
  int status = 0;          // the answer's status code; 0 for none
  std::string retryAfter;  // the answer's Retry-After value; empty for none
};

// When a failed request is made again, and after how long (PaceSettings: --tries, --waitretry,
// --retry-on-http-error): a network failure (a look-up, a connect, a time-out, a reset, a header
// that never came, a body cut short) and an answer 5xx or 429, or of a code the run names, are
// tried again while tries are left; nothing else is (a TLS certificate that fails its check, a
// file that cannot be written, STOP, any other answer).
class RetryPolicy {
 public:
  explicit RetryPolicy(const PaceSettings& pace) : pace_(pace) {}

  int tries() const { return pace_.tries; }
  // Whether the request is made once more after its `tryNumber`-th try ended so.
  bool TriesAgain(const TryEnd& end, int tryNumber) const;
  // The wait before try `nextTry` (2 or more): as wget's linear back-off, nextTry - 1 seconds,
  // at most the --waitretry; a Retry-After of the answer (delay seconds, or an HTTP-date read
  // against `now`, the clock's time) that asks for longer is waited instead, up to
  // kMaxRetryAfter. A Retry-After that reads as neither is passed over.
  std::chrono::milliseconds WaitBefore(int nextTry, std::string_view retryAfter,
                                       std::time_t now) const;

 private:
  bool RetriesStatus(int status) const;

  const PaceSettings& pace_;
};

// The line that says a request is tried again: "Retrying (2 of 3) after 1 s".
std::string RetryLine(int nextTry, int tries, std::chrono::milliseconds wait);
