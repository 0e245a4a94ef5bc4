/*
 * Pins the clock to one instant; tzset makes the new TZ take effect.
 */
#include "tests/support/fixed_clock.h"

#include <cstdlib>

#include "base/clock.h"

std::time_t FixedTime() { return 857657109; }

FixedClockScope::FixedClockScope() {
  setenv("TZ", "UTC", 1);
  tzset();
  SetClock(FixedTime);
}

FixedClockScope::~FixedClockScope() { SetClock(nullptr); }
