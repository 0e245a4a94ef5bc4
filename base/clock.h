#pragma once

#include <ctime>

// The one clock of the program: every time stamp of the log and every name made from the
// time reads it. Tests fix it with SetClock; nullptr restores the system clock.
using ClockFunction = std::time_t (*)();

std::time_t ClockNow();
void SetClock(ClockFunction clock);
