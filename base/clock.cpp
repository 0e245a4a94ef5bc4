/*
 * Gives the time from a replaceable function, loaded once so a concurrent reset cannot null it
 * mid-call.
 */
#include "base/clock.h"

#include <atomic>

namespace {
std::atomic<ClockFunction> g_clock{nullptr};
}

std::time_t ClockNow() {
  ClockFunction clock = g_clock.load(std::memory_order_acquire);
  return clock ? clock() : std::time(nullptr);
}

void SetClock(ClockFunction clock) { g_clock.store(clock, std::memory_order_release); }
