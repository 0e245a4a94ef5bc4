#pragma once

#include "cli/options.h"

// quorrel-vask --serve DIR [--port N]: the offline copy in DIR served on 127.0.0.1
// (serve/copy_server.h) until a stop signal (Ctrl-C, SIGTERM, SIGHUP), with the URL of the
// copy's start page on stdout. No crawl run: no lock is taken and nothing in DIR is written or
// deleted, qr.log among it, so a copy can be served while a run is making it. Returns 0 once
// stopped, 2 for a DIR that is no directory, 1 when the port cannot be listened on.
int ServeOfflineCopy(const RunnerOptions& options);
