#include "tests/support/engine_scope.h"

#include <atomic>

#include "engine/pacing.h"
#include "engine/page_retrieval.h"
#include "engine/stop_flag.h"

namespace {
std::atomic<std::time_t> g_now{1100000000};
std::time_t AdvancingClock() { return g_now++; }

void Reset() {
  SetPacingMode(PacingMode::NoWaits);
  SetPauseObserver(nullptr);
  g_bStop = 0;
  SetRetrievalSettings({});
}
}  // namespace

EngineTestScope::EngineTestScope(ClockFunction clock) {
  Reset();
  SetClock(clock ? clock : AdvancingClock);
}

EngineTestScope::~EngineTestScope() {
  Reset();
  SetClock(nullptr);
}
