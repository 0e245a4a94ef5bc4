/*
 * Defines the stop flag the threads share, 0 until a stop is requested.
 */
#include "engine/context/stop_flag.h"

std::atomic<int> g_bStop{0};
