#pragma once

#include <ctime>

// What every crawl test needs around it: no real waits, a clock that moves one second a reading
// (so names made from it differ), no stop request and no pause observer; all put back at the end.
class EngineTestScope {
 public:
  EngineTestScope();
  ~EngineTestScope();
  EngineTestScope(const EngineTestScope&) = delete;
  EngineTestScope& operator=(const EngineTestScope&) = delete;
};
