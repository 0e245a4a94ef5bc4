#pragma once

#include <ctime>

#include "base/clock.h"

// What every crawl test needs around it: no real waits, a clock that moves one second a reading
// (so names made from it differ) unless the test gives a clock of its own, no stop request, no
// pause observer and the default retrieval settings; all put back at the end.
class EngineTestScope {
 public:
  explicit EngineTestScope(ClockFunction clock = nullptr);
  ~EngineTestScope();
  EngineTestScope(const EngineTestScope&) = delete;
  EngineTestScope& operator=(const EngineTestScope&) = delete;
};
