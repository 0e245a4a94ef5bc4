#pragma once

#include <string>
#include <vector>

// The exit statuses of quorrel-vask; a stopped run ends with kStoppedExitStatus
// (cli/stop_signals.h).
inline constexpr int kRanExitStatus = 0;
inline constexpr int kFailedExitStatus = 1;
inline constexpr int kUsageExitStatus = 2;

// The whole of quorrel-vask for the arguments after the program name: reads them, prints the
// usage, version or complaint they call for, or sets the run up in the current directory and
// runs it, with the progress line and the summary on stderr. Returns the exit status.
int RunVask(const std::vector<std::string>& arguments);
