#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "engine/scope/scope_settings.h"
#include "engine/session/session_settings.h"
#include "net/address_families.h"
#include "net/socket_io.h"
#include "net/tls_settings.h"

// Whether the pauses of a run are slept (engine/context/pacing.h).
enum class PacingMode {
  Real,             // fixed pauses are slept in full
  SkipFixedPauses,  // fixed pauses are left out; waits for the clock still happen
  NoWaits,          // nothing waits (tests; they drive the clock themselves)
};

// The waits of a run beside its fixed pauses, by what they are for.
enum class PacedWait {
  BetweenRetrievals,  // --wait (and --random-wait) before a request
  BeforeRetry,        // before a failed request is tried again (--waitretry, Retry-After)
  RateLimit,          // after a receive that brought bytes sooner than --limit-rate allows
};

struct PacingSettings {
  PacingMode mode = PacingMode::Real;
  // Told the length of every fixed pause asked for, whatever the mode, on the crawl thread;
  // empty for none. For tests and the bench, which count the pauses of a run.
  std::function<void(int milliseconds)> pauseObserver;
  // Told every wait asked of the pacing point (Wait, engine/context/pacing.h: --wait, a retry's
  // wait, the rate limit's) with its kind and length, whatever the mode, on the thread that
  // waits (a worker's own with fetching ahead); empty for none.
  std::function<void(PacedWait kind, std::chrono::microseconds length)> waitObserver;
  // The time those waits are measured by; empty for the steady clock. Tests give a time that
  // only their observer moves on, so that no wait is slept and none depends on the machine.
  std::function<std::chrono::steady_clock::time_point()> now;
};

// A body is received in blocks of at most this many bytes.
inline constexpr std::size_t kMaxReceiveSize = 65536;

// Limits on what one run takes in, the runner's --max-urls and --quota; none in the window.
struct RunLimitSettings {
  // Entries tag analysis (or the offline copy) may queue in the run, pages, objects and
  // directories together (the start pages are not counted); past it one line is logged and
  // nothing more is queued. 0 for no limit.
  long long maxQueuedEntries = 0;
  // Body bytes the run may receive; the chunk that reaches the quota is stored, and then the run
  // stops as at STOP. 0 for no limit.
  long long quotaBytes = 0;
};

// The pace of a run and how it meets failures: the runner's --wait, --random-wait,
// --limit-rate, --tries, --waitretry and --retry-on-http-error, and the window's Download Options
// (the first four). The defaults change nothing: no wait, no limit, one try.
struct PaceSettings {
  // Before every request of the run but its first (a redirect followed and robots.txt among
  // them, a retry not), at least this long after the request before it began or ended,
  // whichever came later; with `randomWait`, 0.5 to 1.5 times it, drawn for each request.
  std::chrono::milliseconds wait{0};
  bool randomWait = false;
  // The body bytes the whole run may receive in a second, every job together; 0 for no limit.
  long long limitRateBytes = 0;
  // How often a request is made before its failure stands: a network failure (look-up,
  // connect, time-out, reset, a body cut short), an answer 5xx or 429, or one of
  // `retryOnHttpError`. 1 tries once, as ever.
  int tries = 1;
  // The wait before the n-th try is n - 1 seconds, at most this long; a Retry-After of the
  // answer makes it longer, up to kMaxRetryAfter (engine/retrieval/retry_policy.h).
  std::chrono::milliseconds waitRetry{10000};
  std::vector<int> retryOnHttpError;  // further status codes tried again
};

struct RetrievalSettings {
  // The most body bytes one receive asks for, 1 to kMaxReceiveSize.
  std::size_t receiveSize = kMaxReceiveSize;
  // A body that goes on past this many bytes is ended there; 0 for no limit.
  long long maxBodyBytes = 0;
  // Update mode, the runner's --update and the window's "Update An Earlier Copy": a URL whose file
  // is there already is asked for with If-Modified-Since, a 304 keeps the file (and reads a
  // page's links from it), a 200 replaces it, and stored files get the server's Last-Modified
  // time (engine/update/update_mode.h). Off, every request and file is as ever.
  bool updateMode = false;
};

// The most retrievals a run fetches at once.
inline constexpr int kMaxJobs = 16;

// How a run's retrievals use the network. The defaults are the window's run as ever: one
// retrieval at a time, each on a connection of its own with an HTTP/1.0 request.
struct FetchSettings {
  // Retrievals fetched at once, 1 to kMaxJobs: the runner's --jobs, 5 with the window's "Fetch
  // Without Pauses, Five At Once". With more than one, the entries that come next are fetched
  // ahead of their turn while each is still committed in its turn, as with one: every status
  // text, check-box read, store, log line and observer call in the same order
  // (engine/ahead/prefetch.h).
  int jobs = 1;
  // HTTP/1.1 on connections kept open per scheme, host and port, at most `jobs` to one host,
  // closed at the run's end: on whenever jobs is above 1, and for the offline copy.
  bool keepConnections = false;
  // The body bytes fetched ahead and waiting for their turn that are held in memory, in all;
  // beyond it they wait in unnamed temporary files in the run's directory.
  std::size_t spoolMemoryBytes = std::size_t{16} << 20;
  // The bytes those files may hold, in all (at least one receive block's room, kept for the
  // retrieval in its turn); beyond it the workers wait before they receive more.
  std::size_t spoolFileBytes = std::size_t{256} << 20;
};

// What a run does with the files it finds there from before, and whether it stores any: the
// runner's --continue, --no-clobber and --spider (the window has none of them). All off, every
// request, file and log line is as ever.
struct FileSettings {
  // --continue: a non-empty file there is asked for from its end on ("Range: bytes=N-"); a 206
  // that continues it there is appended to it, a 200 replaces it, a 416 keeps it. In update mode
  // only a file marked as holding a body that did not come whole is asked for so
  // (engine/retrieval/resume.h).
  bool continueFiles = false;
  // --no-clobber: a file there is neither asked for nor changed; a page's links are read from it.
  bool noClobber = false;
  // --spider: nothing is stored; pages are read for their links as ever, the bodies of other
  // files are not read at all, and every broken link is told to the observer with the page it
  // was found on (CrawlObserver::LinkBroken).
  bool spider = false;
};

// A web archive of the run, the runner's --warc-file and --warc-cdx (engine/archive/): every
// request as sent and every response as it came, in WARC 1.1, with an index beside it when asked.
// Without a file name nothing is recorded and no request, file or log line differs.
struct ArchiveSettings {
  // The archive's file, NAME.warc.gz (relative to the run's directory); empty for none.
  std::string warcFile;
  // The CDXJ index beside it, NAME.cdxj in place of NAME.warc.gz.
  bool cdx = false;
  // What the archive's warcinfo record names as its maker ("quorrel-vask/1.0"; "quorrel" when
  // empty) and the command line the run was started with, each argument as given.
  std::string software;
  std::vector<std::string> arguments;
};

// The offline copy's pages rendered with their scripts run, the runner's --render and the
// window's "Run Page Scripts" (engine/render/): off, nothing of it runs and no request, file or
// log line differs. On, each page the copy stores is loaded in a headless browser, settled,
// scrolled to its end and stored as it then stood, and what it asked for and links to joins
// the crawl.
struct RenderSettings {
  bool enabled = false;
  // The browser, Chromium or a build of it, looked for on PATH when the name has no slash.
  std::string browser = "chromium";
  // A page is stored as far as it got after this many milliseconds.
  int pageBoundMs = 10000;
  // Settled: this many milliseconds without a request in flight after its load event, and
  // after it was scrolled to its end.
  int quietMs = 500;
  int quietAfterScrollMs = 300;
};

// Which address families the run reaches hosts over, the runner's -4 (--inet4-only) and -6
// (--inet6-only). By default a host is looked up for both and its connects raced, IPv4 first
// (net/connection.h); a host of IPv4 alone is reached as it always was.
struct AddressSettings {
  AddressFamilies families = AddressFamilies::Both;
};

// Whether the run's connections are kept open for more than one request.
inline bool KeepsConnections(const FetchSettings& fetch) {
  return fetch.jobs > 1 || fetch.keepConnections;
}

// Everything about a crawl run that whoever starts it decides, beside what the window's controls
// hold: the run is handed one value (CrawlThreadProc) and keeps it unchanged to its end, carried
// to every retrieval in the run's context (engine/context/crawl_context.h). A default value is the
// window's run: real pauses, the default time-outs, the system's trusted certificates, whole
// bodies. The runner sets its options here; tests set what they need and no waits.
//
// Each capability that a run may be given gets a member (or a group of members) here, with a
// default that leaves every file, log line and request as they are without it, and a comment
// that says what it does and who switches it on. The window sets here what its menu's switches
// and Download Options ask of the runs Start begins (SettingsOfStartedRun, app/crawler_dlg.h);
// opt-ins it switches during a run (https) are read through the control surface instead.
struct CrawlSettings {
  NetTimeouts net;              // connect and receive time-outs
  PacingSettings pacing;        // the fixed pauses and the waits for the clock
  TlsSettings tls;              // how https peers are checked (--ca-certificate and so on)
  RetrievalSettings retrieval;  // receive size and the body size limit (--max-file-size)
  RunLimitSettings limits;  // entries queued and bytes received in the run (--max-urls, --quota)
  FetchSettings fetch;      // retrievals at once (--jobs) and connections kept open
  PaceSettings pace;        // waits, the rate limit and tries (--wait, --limit-rate, --tries)
  ScopeSettings scope;      // what the run may queue and store (-np, -A, -R, -H, -D, --robots)
  FileSettings files;       // files there from before and storing at all (-c, -nc, --spider)
  ArchiveSettings archive;  // the web archive of the run's requests and responses (--warc-file)
  AddressSettings address;  // IPv4 or IPv6 alone (-4, -6)
  // What the run presents to servers: -U, --header, the cookie options, --user, ~/.netrc and
  // the proxies of the environment (engine/session/session_settings.h).
  SessionSettings session;
  RenderSettings render;  // the offline copy's pages rendered with their scripts (--render)
};
