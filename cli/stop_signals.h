#pragma once

#include "cli/exit_status.h"

// Ctrl-C (SIGINT), SIGTERM and SIGHUP (the terminal gone) as the window's "STOP !": the first
// sets the engine's stop flag g_bStop, which the crawl run notices at its next safe point; the
// second ends the process at once with exit status 130. A SIGHUP that was ignored when the
// program started (nohup) stays ignored. The handler does nothing but async-signal-safe stores;
// the disabling of IDC_STOP that goes with a stop is left to the main thread (StopRequested).

// Blocks the stop signals in the calling thread, so a thread started afterwards inherits the
// block and its blocking calls are never interrupted by them.
void BlockStopSignals();

// Installs the handler for the stop signals and unblocks them in the calling thread.
void InstallStopHandlers();

// Whether a stop signal has arrived.
bool StopRequested();

// Whether a second signal should end a progress line with a newline before the process ends.
void SetEndLineOnAbort(bool endLine);

// A reader of stdout or stderr that has gone (a closed pipe) makes the writes to it fail with
// EPIPE instead of ending the process with SIGPIPE: what the run would still print there is
// dropped, and the exit status stays the run's.
void IgnoreBrokenPipe();
