#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/options/option_values.h"
#include "engine/scope/scope_settings.h"

inline constexpr const char* kRunnerName = "quorrel-vask";

// What the command line asks of one headless crawl run. The defaults are the main window's
// start-up state: all three boxes ticked and a depth of 3.
struct RunnerOptions {
  std::string depth = "3";  // as typed into the depth field; the engine judges it
  bool keepSources = true;
  bool keepImages = true;
  bool siteTree = true;
  // The items of --ext, as typed, empty items left out; empty when --ext was not given (an
  // --ext without any item is a usage error).
  std::vector<std::string> extensions;
  bool noPauses = false;
  bool quiet = false;
  // A body is ended when it goes past this many bytes (--max-file-size); 0 for no limit.
  long long maxFileSize = 0;
  // The run is stopped as by Ctrl-C after this many seconds (--max-time); 0 for no limit.
  long long maxTimeSeconds = 0;
  // No entry is queued past this many in the run (--max-urls); 0 for no limit.
  long long maxUrls = 0;
  // The run stops once its bodies have brought this many bytes (--quota); 0 for no limit.
  long long quota = 0;
  // Retrievals fetched at once (--jobs), 1 to 16.
  int jobs = 1;
  // The web archive of the run's requests and responses (--warc-file NAME, written to
  // NAME.warc.gz; empty for none), its CDXJ index NAME.cdxj (--warc-cdx), and the arguments as
  // given, which the archive's warcinfo record lists.
  std::string warcFile;
  bool warcCdx = false;
  std::vector<std::string> arguments;
  // Update mode (--update): files there from an earlier run are asked for with
  // If-Modified-Since and kept on a 304.
  bool update = false;
  // --continue, --no-clobber and --spider: what becomes of the files there from before, and
  // whether anything is stored (FileSettings).
  bool continueFiles = false;
  bool noClobber = false;
  bool spider = false;
  // --input-file: the file of further start pages, one URL a line, "-" for the standard input;
  // empty for none. Its URLs follow those of the arguments.
  std::string inputFile;
  std::vector<std::string> urls;  // the URL arguments, in order, unchecked
  // https: the window's "Fetch https:// Pages" ticked; the CA file trusted beside the system's
  // certificates (empty for none); no certificate checked at all.
  bool https = false;
  std::string caCertificate;
  bool noCheckCertificate = false;
  // The directory the whole run happens in (-P); empty for the current one.
  std::string directory;
  // Hosts reached over IPv4 alone (-4) or IPv6 alone (-6); neither: both, raced.
  bool inet4Only = false;
  bool inet6Only = false;
  // The offline copy's pages rendered with their scripts run, as "Run Page Scripts" does
  // (--render; only with --offline-copy).
  bool render = false;
  // The window's "Make An Offline Copy" ticked (--offline-copy).
  bool offlineCopy = false;
  // --serve DIR: no crawl run, the offline copy in DIR served on 127.0.0.1 (serve/), at
  // --port N, or at a port the system picks when it is not given.
  std::string serveDirectory;
  std::optional<int> servePort;
  // The pace of the run and its tries, as wget's options: the wait before each request but the
  // first (-w), drawn anew 0.5 to 1.5 times for each (--random-wait); the body bytes received
  // in a second, all jobs together (--limit-rate, 0 for no limit); how often a failed request
  // is made (-t), the most wait between its tries (--waitretry) and further status codes tried
  // again (--retry-on-http-error); the time-outs of a connect and of a receive (-T,
  // --connect-timeout, --read-timeout), unset for the window's, kNoTimeoutMs for none.
  long long waitMs = 0;
  bool randomWait = false;
  long long limitRate = 0;
  int tries = 1;
  long long waitRetryMs = 10000;
  std::vector<int> retryOnHttpError;
  std::optional<int> connectTimeoutMs;
  std::optional<int> readTimeoutMs;
  // What the run may queue and store: -np, -A, -R, --accept-regex, --reject-regex, -H, -D and
  // --robots (-e robots=...), each checked as it is read.
  ScopeSettings scope;
  // What the run presents to servers, as wget's options: -U (unset for "Quorrel 1.0 Beta"; "" for
  // no User-Agent line), --header lines in order; --load-cookies, --save-cookies,
  // --keep-session-cookies, --no-cookies; --user and --password (--http-user,
  // --http-password), --no-netrc (-e netrc=off); --no-proxy (-e use_proxy=off).
  std::optional<std::string> userAgent;
  std::vector<std::string> headers;
  std::string loadCookies;
  std::string saveCookies;
  bool keepSessionCookies = false;
  bool noCookies = false;
  std::optional<std::string> user;
  std::optional<std::string> password;
  bool noNetrc = false;
  bool noProxy = false;
};

enum class CommandLineAction {
  Run,
  ShowHelp,
  ShowVersion,
  UsageError,
};

struct ParsedCommandLine {
  CommandLineAction action = CommandLineAction::Run;
  RunnerOptions options;
  std::string error;  // what was wrong, for UsageError: one line without its newline
};

// Reads the arguments after the program name as GNU programs do (getopt_long): short options
// may be joined and carry their value joined or as the next argument ("-qd2", "-d 2"), long
// options take theirs as "--name=VALUE" or the next argument and may be shortened to any
// unambiguous beginning ("--dep=2"); options and URLs may be mixed, and "--" ends the options,
// so a URL may then begin with '-'. wget's short options of two letters ("-nc") are "-n" with the
// second letter as its value, so they join as the others do ("-qnc"). Help, the version and the
// first error end the reading; options that cannot be given together are refused after it.
// Every numeric value is checked for its range before any arithmetic is done with it.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The largest --max-file-size and --quota, 2^62 bytes.
inline constexpr long long kLargestByteSize = 1LL << 62;

// The largest --max-urls: as many entries as a list box holds.
inline constexpr long long kLargestUrlLimit = 2147483647;

// A size of at least one byte: digits, then optionally K, M or G (either case) for KiB, MiB or
// GiB. nullopt for anything else, 0 and sizes beyond kLargestByteSize among it.
std::optional<long long> ReadByteSize(std::string_view text);

// The largest --max-time: the most whole seconds the steady clock's duration holds, so the time
// a run has taken can always be compared with it.
long long LargestTimeLimitSeconds();

// A time-out of 0 (wget's "none"): the longest wait a time-out can name, some 24 days.
inline constexpr int kNoTimeoutMs = 2147483647;

// The runner as a web archive names the software that wrote it: "quorrel-vask/VERSION".
std::string SoftwareName();

// The usage text, ending in a newline.
std::string UsageText();

// The text of --version in the manner of GNU programs: name and version, copyright, licence and
// warranty, ending in a newline.
std::string VersionText();

// The line after a usage error: "Try 'quorrel-vask --help' for more information.", with its
// newline.
std::string TryHelpLine();
