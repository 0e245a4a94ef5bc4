#pragma once

#include "engine/context/retrieval_outcome.h"

// The exit statuses of quorrel-vask, those of wget where wget has one.
inline constexpr int kRanExitStatus = 0;              // every retrieval succeeded, or none was made
inline constexpr int kFailedExitStatus = 1;           // a failure of no class below
inline constexpr int kUsageExitStatus = 2;            // the command line, or an entry it gave
inline constexpr int kStorageExitStatus = 3;          // files could no longer be stored
inline constexpr int kNetworkFailureExitStatus = 4;   // look-up, connect, time-out, reset, ...
inline constexpr int kTlsVerificationExitStatus = 5;  // a peer's certificate did not pass
inline constexpr int kAuthFailureExitStatus = 6;      // a login asked for, not given or refused
inline constexpr int kServerErrorExitStatus = 8;      // an error status, a redirect not followed
inline constexpr int kStoppedExitStatus = 130;        // a stop signal or the end of --max-time

// The status a run ends with: 3 when files could no longer be stored (wget's file I/O error,
// whatever else happened, since the files are not what the run was to make); else 130 when it
// was stopped; else, as wget has it, the lowest of 4, 5, 6 and 8 whose class was met, else 1 when
// another failure was met, else 0.
int ExitStatusOf(const FailureCounts& failures, bool stopped, bool storageFailed = false);
