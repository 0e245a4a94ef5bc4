#pragma once

#include <atomic>
#include <chrono>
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

// A wait the run's options ask for (--wait, a retry's, the rate limit's): told to the wait
// observer, then slept, in Real and SkipFixedPauses modes alike (it is no fixed pause), in
// slices that end as soon as *cancel is non-zero (STOP, or a job no longer wanted); with
// PacingMode::NoWaits not at all. False when the cancel ended it, or was set before it began.
bool Wait(const PacingSettings& pacing, PacedWait kind, std::chrono::microseconds length,
          const std::atomic<int>* cancel);

// The time the waits are measured by: PacingSettings::now, else the steady clock.
std::chrono::steady_clock::time_point PacingNow(const PacingSettings& pacing);
