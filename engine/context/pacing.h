#pragma once

#include <ctime>

#include "engine/context/crawl_settings.h"

// The one pacing point of the engine: every pause of a crawl run goes through here, as the run's
// pacing settings say, so the window can use the real pauses while tests and the headless runner
// leave them out.

// A fixed pause of the crawl run (1000, 100, 1200 ms).
void Pause(const PacingSettings& pacing, int milliseconds);

// Waits until ClockNow() no longer reads `second`, for at most about 1.5 s of real time (not at
// all with PacingMode::NoWaits). Used where a name made from the clock must differ from the last
// one made.
void WaitForClockToLeave(const PacingSettings& pacing, std::time_t second);
