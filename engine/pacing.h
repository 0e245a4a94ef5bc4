#pragma once

#include <ctime>

// The one pacing point of the engine: every pause of a crawl run goes through here, so the
// window can use the real pauses while tests and the headless runner leave them out.
enum class PacingMode {
  Real,             // fixed pauses are slept in full
  SkipFixedPauses,  // fixed pauses are left out; waits for the clock still happen
  NoWaits,          // nothing waits (tests; they drive the clock themselves)
};

void SetPacingMode(PacingMode mode);
PacingMode GetPacingMode();

// Called with the length of every fixed pause requested, whatever the mode; nullptr for none.
using PauseObserver = void (*)(int milliseconds);
void SetPauseObserver(PauseObserver observer);

// A fixed pause of the crawl run (1000, 100, 1200 ms).
void Pause(int milliseconds);

// Waits until ClockNow() no longer reads `second`, for at most about 1.5 s of real time. Used
// where a name made from the clock must differ from the last one made.
void WaitForClockToLeave(std::time_t second);
