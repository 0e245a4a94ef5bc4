/*
 * Sets the process-wide clock and stop flag; the destructor restores defaults, not earlier values,
 * so scopes must not nest.
 */
#include "tests/support/engine_scope.h"

#include <atomic>

#include "engine/context/stop_flag.h"

namespace {
// No scope resets this, so times keep rising from test to test.
std::atomic<std::time_t> g_now{1100000000};
std::time_t AdvancingClock() { return g_now++; }
}  // namespace

EngineTestScope::EngineTestScope(ClockFunction clock) {
  g_bStop = 0;
  SetClock(clock ? clock : AdvancingClock);
}

EngineTestScope::~EngineTestScope() {
  g_bStop = 0;
  SetClock(nullptr);
}

CrawlSettings TestSettings() {
  CrawlSettings settings;
  settings.pacing.mode = PacingMode::NoWaits;
  return settings;
}
