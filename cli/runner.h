#pragma once

#include <string>
#include <vector>

#include "cli/exit_status.h"

// The whole of quorrel-vask for the arguments after the program name: reads them, prints the
// usage, version or complaint they call for, or enters the run's directory (-P), takes its
// lock (log/run_lock.h), sets the run up there and runs it, with the progress line and the
// summary on stderr. A directory that another run holds is refused at once, before qr.log is
// touched, with one line that names it and the holder's process where known, and status 2.
// SIGPIPE is ignored: a closed stderr loses what is printed there, not the status. With --serve
// no run is made at all: the copy is served (cli/copy_serving.h). Returns the exit status
// (cli/exit_status.h).
int RunVask(const std::vector<std::string>& arguments);
