#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "engine/context/crawl_settings.h"
#include "engine/session/proxy.h"
#include "engine/surface/memory_surface.h"

// A complaint about one typed entry, with the entry as typed (a URL after its "/" was added).
struct EntryNotice {
  std::string complaint;
  std::string text;
};

struct RunSetup {
  std::optional<EntryNotice> refusal;   // the first refused entry: the run must not start
  std::vector<EntryNotice> duplicates;  // entries given twice; each is listed once
  CrawlSettings settings;               // what the run is to be started with
};

// Makes the directory of -P where it is missing (with its parents) and makes it the current
// one, so the whole run, its files, "qr.log" and the list files, happens there. A relative file
// name of another option (--ca-certificate, --input-file, --warc-file) is first made absolute, so
// it is still read from the directory the program was started in. Without -P nothing changes.
// false, with what went wrong in `complaint`, when the directory cannot be made or entered.
bool EnterRunDirectory(RunnerOptions& options, std::string& complaint);

// The level-0 line that opens the log of a run that checks no certificate.
inline constexpr const char* kUncheckedCertificatesLine =
    "TLS certificates and host names are not checked (--no-check-certificate)";

// Brings the surface into the state the main window is in when "Start Vasking" is clicked:
// the stop flag cleared, "qr.log" deleted, the boxes and depth field set from the options, the
// page list from the URL arguments and then the URLs of --input-file (each checked as Add URL
// checks a typed URL; a file that cannot be read, or holds no URL while no argument gives one,
// is refused), or without either from "webpages.ini",
// and the extension list from --ext, "extentions.ini" or the defaults. Writes no list file.
// "Fetch https:// Pages" is ticked with --https, "Make An Offline Copy" with --offline-copy. The
// run's settings come from the options:
// --no-pauses leaves the fixed pauses out, --max-file-size limits each body, --max-urls the
// entries queued and --quota the bytes received in the run, --continue, --no-clobber and
// --spider what becomes of the files there, --warc-file the run's web archive (with --warc-cdx
// its index), --ca-certificate and --no-check-certificate say how TLS peers are checked, --wait,
// --random-wait, --limit-rate, --tries, --waitretry and --retry-on-http-error give the run's pace
// and tries, -T, --connect-timeout and --read-timeout its time-outs, and the scope options (-np,
// -A, -R, the regexes, -H, -D, --robots) go to the run as they were read; a CA file that cannot
// be read is refused before anything else is looked at.
// The page list's sideways extent, a pixel width of the window, is left alone: nothing here is
// drawn.
// What the run presents to servers comes from its options too (-U, --header, the cookie
// options, --user, --password), its logins also from ~/.netrc (without --no-netrc) and its
// proxies from `environment` (http_proxy, https_proxy, no_proxy; without --no-proxy); a proxy
// variable that names no proxy this client can use refuses the run.
RunSetup PrepareRun(MemorySurface& window, const RunnerOptions& options,
                    const EnvironmentLookup& environment = EnvironmentLookup(::getenv));
