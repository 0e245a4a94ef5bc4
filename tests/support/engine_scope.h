#pragma once

#include <ctime>

#include "base/clock.h"
#include "engine/context/crawl_settings.h"

// What every crawl test needs around it of what is process-wide: a clock that moves one second a
// reading (so names made from it differ) unless the test gives a clock of its own, and no stop
// request; both put back at the end. Everything else a run is told comes with its settings.
class EngineTestScope {
 public:
  explicit EngineTestScope(ClockFunction clock = nullptr);
  ~EngineTestScope();
  EngineTestScope(const EngineTestScope&) = delete;
  EngineTestScope& operator=(const EngineTestScope&) = delete;
};

// The settings of a test's run: nothing waits (neither the fixed pauses nor the waits for the
// clock, which the test drives itself), and everything else as the window has it.
CrawlSettings TestSettings();
