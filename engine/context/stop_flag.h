#pragma once

#include <atomic>

// Stop request: set by the window's STOP (and the runner's stop signal), read by the crawl
// thread at its safe points and by the waits of a retrieval, cleared when a run ends. Any value
// but 0 stops the run alike; what it says is why, for the run's closing lines.
extern std::atomic<int> g_bStop;

// STOP pressed, or what stands for it: the runner's stop signals and the end of its --max-time.
inline constexpr int kStopPressed = 1;
// A limit of the run's own reached (the runner's --quota), with no STOP pressed before it.
inline constexpr int kStopByRunLimit = 2;
// Files can no longer be stored (the disk is full, the run directory cannot be written), with no
// STOP pressed before it.
inline constexpr int kStopByStorageFailure = 3;
