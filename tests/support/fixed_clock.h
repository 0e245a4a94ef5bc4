#pragma once

#include <ctime>

// Thursday 6 March 1997, 14:05:09 UTC.
std::time_t FixedTime();

// While it lives, the log's clock stands at FixedTime() and local time is UTC, so every log line
// carries one known time text; afterwards the clock is the real one again (TZ stays UTC).
class FixedClockScope {
 public:
  FixedClockScope();
  ~FixedClockScope();
  FixedClockScope(const FixedClockScope&) = delete;
  FixedClockScope& operator=(const FixedClockScope&) = delete;
};
