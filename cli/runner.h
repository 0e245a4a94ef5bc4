#pragma once

#include <string>
#include <vector>

#include "cli/exit_status.h"

// The whole of quorrel-vask for the arguments after the program name: reads them, prints the
// usage, version or complaint they call for, or enters the run's directory (-P), sets the run
// up there and runs it, with the progress line and the summary on stderr. Returns the exit
// status (cli/exit_status.h).
int RunVask(const std::vector<std::string>& arguments);
