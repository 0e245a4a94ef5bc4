/*
 * Plays a scripted list of steps back, one receive or peek at a time. Give, Answer and Fail append
 * steps. Receive and Peek both go through Take, which reads the step at next_, moves next_ on once
 * that step is used up, and records the call. Nothing here is locked, so one stream must not be
 * used from two threads at once.
 */
#include "tests/support/scripted_stream.h"

#include <cstring>
#include <utility>

ScriptedStream& ScriptedStream::Give(std::string bytes) {
  if (!bytes.empty()) steps_.push_back({std::move(bytes), ReceiveOutcome::Data, {}});
  return *this;
}

ScriptedStream& ScriptedStream::Answer(ReceiveOutcome outcome) {
  steps_.push_back({"", outcome, {}});
  return *this;
}

ScriptedStream& ScriptedStream::Fail(ReceiveFailure failure, int error) {
  steps_.push_back({"", ReceiveOutcome::Failed, std::move(failure), error});
  return *this;
}

ReceiveResult ScriptedStream::Receive(char* buffer, std::size_t size,
                                      const std::atomic<int>* cancel) {
  return Take(buffer, size, cancel, /*peek=*/false);
}

ReceiveResult ScriptedStream::Peek(char* buffer, std::size_t size, const std::atomic<int>* cancel) {
  return Take(buffer, size, cancel, /*peek=*/true);
}

ReceiveResult ScriptedStream::Take(char* buffer, std::size_t size, const std::atomic<int>* cancel,
                                   bool peek) {
  ReceiveResult result{ReceiveOutcome::Closed, 0};
  const bool waits = next_ < steps_.size() && (steps_[next_].outcome == ReceiveOutcome::TimedOut ||
                                               steps_[next_].outcome == ReceiveOutcome::Cancelled);
  if (cancel && cancel->load() && waits) {
    result.outcome = ReceiveOutcome::Cancelled;
    // The cancelled wait is used up, so a TimedOut step met with the flag set is not played again.
    ++next_;
  } else if (next_ < steps_.size()) {
    Step& step = steps_[next_];
    result.outcome = step.outcome;
    if (step.outcome != ReceiveOutcome::Data) {
      if (step.outcome == ReceiveOutcome::Failed) {
        lastFailure_ = step.failure;
        result.error = step.error;
      }
      ++next_;
    } else {
      // With "abcdef" given and size 4, the first receive takes "abcd" and next_ stays; the second
      // takes "ef" and moves on.
      result.bytes = size < step.bytes.size() ? size : step.bytes.size();
      std::memcpy(buffer, step.bytes.data(), result.bytes);
      if (!peek) {
        step.bytes.erase(0, result.bytes);
        if (step.bytes.empty()) ++next_;
      }
    }
  }
  calls_.push_back({peek, size, result.outcome, result.bytes});
  return result;
}

std::string ScriptedStream::Unread() const {
  std::string unread;
  // Outcome steps hold no bytes, and a partly received piece counts only with the rest that Take
  // left in it.
  for (std::size_t i = next_; i < steps_.size(); ++i) unread += steps_[i].bytes;
  return unread;
}
