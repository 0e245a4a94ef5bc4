#pragma once

#include <atomic>

#include "engine/control_surface.h"

// Stop request: set by the window's STOP, read by the crawl thread, cleared when a run ends.
extern std::atomic<int> g_bStop;

inline constexpr unsigned kCrawlThreadExitCode = 61613;  // 0xF0AD
inline constexpr unsigned kMaxDepth = 25;

// One crawl run over the window's page and object lists, level by level to the depth in
// IDC_DEPTH. Runs on the crawl thread and returns the thread's exit code, 61613.
unsigned CrawlThreadProc(ControlSurface* window);
