#pragma once

#include "engine/context/crawl_observer.h"
#include "engine/context/crawl_settings.h"
#include "engine/surface/control_surface.h"

inline constexpr unsigned kCrawlThreadExitCode = 61613;  // 0xF0AD
inline constexpr unsigned kMaxDepth = 25;

// One crawl run over the window's page and object lists, level by level to the depth in
// IDC_DEPTH. Runs on the crawl thread and returns the thread's exit code, 61613. Takes no further
// entry once g_bStop (engine/context/stop_flag.h) is set, and clears the flag when the run ends.
// The run keeps to `settings` from its start to its end (a copy of its own: the caller's value may
// go). The observer, when one is given, is told of the levels, entries and retrievals as they
// happen.
unsigned CrawlThreadProc(ControlSurface* window, const CrawlSettings& settings,
                         CrawlObserver* observer = nullptr);
