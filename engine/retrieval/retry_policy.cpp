/*
 * Decides whether a failed request is made again and how long to wait first. TriesAgain sorts the
 * outcome of a finished try, asking RetriesStatus where a status code matters, and WaitBefore
 * weighs the linear back-off against the server's Retry-After. The policy holds only a reference
 * to its pace settings, so those must outlive it.
 */
#include "engine/retrieval/retry_policy.h"

#include <algorithm>
#include <optional>

#include "base/text_util.h"
#include "engine/update/http_date.h"
#include "net/socket_io.h"

namespace {

// The seconds a Retry-After asks for, at most kMaxRetryAfter; nothing when it reads as neither
// delay seconds nor an HTTP-date.
std::optional<long long> RetryAfterSeconds(std::string_view value, std::time_t now) {
  const std::string_view text = TrimBlanks(value);
  const long long most = kMaxRetryAfter.count();
  if (!text.empty() && std::all_of(text.begin(), text.end(), IsAsciiDigit)) {
    long long seconds = 0;
    for (char c : text) {
      seconds = seconds * 10 + (c - '0');
      // Leaving at the first excess keeps the sum at 6009 or less, so a digit string of any length
      // cannot overflow.
      if (seconds > most) return most;
    }
    return seconds;
  }
  const std::optional<std::time_t> when = ParseHttpDate(text);
  if (!when) return std::nullopt;
  // A date already past asks for no wait, which leaves the back-off in force.
  if (*when <= now) return 0;
  return std::min<long long>(static_cast<long long>(*when - now), most);
}

}  // namespace

bool RetryPolicy::RetriesStatus(int status) const {
  if ((status >= 500 && status <= 599) || status == 429) return true;
  const std::vector<int>& named = pace_.retryOnHttpError;
  return std::find(named.begin(), named.end(), status) != named.end();
}

bool RetryPolicy::TriesAgain(const TryEnd& end, int tryNumber) const {
  // tryNumber counts the try just ended: with 3 tries, the second may be followed by another and
  // the third may not.
  if (tryNumber >= std::min(pace_.tries, kMaxTries)) return false;
  switch (end.outcome) {
    case RetrievalOutcome::NetworkFailure:
      return true;
    case RetrievalOutcome::ServerError:
    case RetrievalOutcome::AuthFailure:  // a 401 or 407 only where the user names it
      return RetriesStatus(end.status);
    case RetrievalOutcome::Stored:
    case RetrievalOutcome::TlsVerificationFailure:
    case RetrievalOutcome::OtherFailure:
    case RetrievalOutcome::Stopped:
    case RetrievalOutcome::Kept:
    case RetrievalOutcome::Refused:
      break;
  }
  return false;
}

std::chrono::milliseconds RetryPolicy::WaitBefore(int nextTry, std::string_view retryAfter,
                                                  std::time_t now) const {
  const std::chrono::milliseconds backOff = std::min<std::chrono::milliseconds>(
      std::chrono::seconds(std::max(nextTry - 1, 0)), pace_.waitRetry);
  if (retryAfter.empty()) return backOff;
  const std::optional<long long> asked = RetryAfterSeconds(retryAfter, now);
  if (!asked) return backOff;
  // The longer wait wins, even beyond waitRetry: before try 3 the back-off is at most 2 s, so "1"
  // changes nothing when waitRetry allows those 2 s, while "120" makes it 120 s.
  return std::max<std::chrono::milliseconds>(backOff, std::chrono::seconds(*asked));
}

std::string RetryLine(int nextTry, int tries, std::chrono::milliseconds wait) {
  return "Retrying (" + std::to_string(nextTry) + " of " + std::to_string(tries) + ") after " +
         DescribeWait(static_cast<int>(wait.count()));
}
