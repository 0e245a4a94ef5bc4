#pragma once

#include <atomic>

// Stop request: set by the window's STOP (and the runner's stop signal), read by the crawl
// thread at its safe points and by the waits of a retrieval, cleared when a run ends.
extern std::atomic<int> g_bStop;
