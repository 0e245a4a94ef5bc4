/*
 * Turns the runner's arguments into a ParsedCommandLine and words its usage and version texts. The
 * table kOptions drives the work: the option lists for getopt_long, the function that stores a
 * value, the complaints about option names and the usage text are derived from its rows.
 * ParseCommandLine takes one code at a time from getopt_long, finds its row and calls the row's
 * `take`, which writes into the options or returns a complaint; an empty string means success.
 * Rules between several options are checked once the whole line is read. The first complaint ends
 * the parsing and drops what was gathered.
 */
#include "cli/options.h"

#include <getopt.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string_view>

#include "base/text_util.h"
#include "engine/context/crawl_settings.h"
#include "engine/options/option_values.h"
#include "engine/scope/url_regex.h"

#ifndef QUORREL_VERSION
#error "QUORREL_VERSION is set by the build: the project's version"
#endif

namespace {

// The unit of a size's last letter (K, M, G in either case), 1 when it has none.
long long SizeUnit(std::string_view text) {
  // back() on an empty view is undefined, so empty text must leave before the switch.
  if (text.empty()) return 1;
  switch (text.back()) {
    case 'k':
    case 'K':
      return 1LL << 10;
    case 'm':
    case 'M':
      return 1LL << 20;
    case 'g':
    case 'G':
      return 1LL << 30;
  }
  return 1;
}

// "5M" has the unit 1048576 and the count 5, which makes 5242880 bytes. `bytes` is written only
// after a successful reading, so the caller's value outlives a bad one.
NumberReading ReadSize(std::string_view text, long long& bytes) {
  const long long unit = SizeUnit(text);
  if (unit != 1) text.remove_suffix(1);
  long long count = 0;
  // The limit is divided by the unit before the count is read, so the product below can neither
  // pass kLargestByteSize nor overflow. With G the largest count is kLargestByteSize / 1073741824.
  const NumberReading reading = ReadCount(text, kLargestByteSize / unit, count);
  if (reading == NumberReading::Read) bytes = count * unit;
  return reading;
}

std::string Quoted(const char* value) { return "\"" + std::string(value) + "\""; }

// ----- what each option does --------------------------------------------------------------------
// Each takes the option, with its value where it has one, into the parsed command line and
// returns what was wrong with it, or nothing.

std::string TakeDepth(ParsedCommandLine& parsed, const char* value) {
  parsed.options.depth = value;  // as typed: the crawl run applies its own range rule
  return "";
}

std::string TakeExtensions(ParsedCommandLine& parsed, const char* value) {
  // A later --ext replaces the list of an earlier one, while -A, -R and --domains add to theirs.
  parsed.options.extensions = SplitCommaList(value);
  if (parsed.options.extensions.empty()) return "option --ext needs at least one extension";
  return "";
}

std::string TakeCaCertificate(ParsedCommandLine& parsed, const char* value) {
  if (*value == '\0') return "option --ca-certificate needs a file";
  parsed.options.caCertificate = value;
  return "";
}

// A size of bytes for the option `name` (--max-file-size, --quota).
std::string TakeSize(const char* name, long long& bytes, const char* value) {
  // The shift by 30 in the second message divides by 1073741824, so the limit is shown in bytes
  // and in G alike. The size itself goes straight into the field the caller passed.
  switch (ReadSize(value, bytes)) {
    case NumberReading::Read:
      return "";
    case NumberReading::TooLarge:
      return std::string("option --") + name + " takes at most " +
             std::to_string(kLargestByteSize) + " bytes (" +
             std::to_string(kLargestByteSize >> 30) + "G), not " + Quoted(value);
    // Leaves for the return after the switch. With the cases named and no default, a compiler can
    // warn when NumberReading gains a value that is not handled here.
    case NumberReading::NotANumber:
      break;
  }
  return std::string("option --") + name + " needs a size of bytes: N, NK, NM or NG, not " +
         Quoted(value);
}

// The name is passed without its dashes because TakeSize puts them in front; it has to match the
// name in kOptions, or the complaint would speak of an option that does not exist.
std::string TakeMaxFileSize(ParsedCommandLine& parsed, const char* value) {
  return TakeSize("max-file-size", parsed.options.maxFileSize, value);
}

std::string TakeQuota(ParsedCommandLine& parsed, const char* value) {
  return TakeSize("quota", parsed.options.quota, value);
}

std::string TakeMaxUrls(ParsedCommandLine& parsed, const char* value) {
  // The count is read straight into the option's field. Nothing has to be restored after a
  // failure, since ParseCommandLine answers a complaint with a fresh ParsedCommandLine.
  switch (ReadCount(value, kLargestUrlLimit, parsed.options.maxUrls)) {
    case NumberReading::Read:
      return "";
    case NumberReading::TooLarge:
      return "option --max-urls takes at most " + std::to_string(kLargestUrlLimit) +
             " entries, not " + Quoted(value);
    case NumberReading::NotANumber:
      break;
  }
  return "option --max-urls needs a whole number of entries, not " + Quoted(value);
}

std::string TakeMaxTime(ParsedCommandLine& parsed, const char* value) {
  // Asked for once and used both as the bound and in the message, so the two cannot differ.
  const long long largest = LargestTimeLimitSeconds();
  switch (ReadCount(value, largest, parsed.options.maxTimeSeconds)) {
    case NumberReading::Read:
      return "";
    case NumberReading::TooLarge:
      return "option --max-time takes at most " + std::to_string(largest) + " seconds, not " +
             Quoted(value);
    case NumberReading::NotANumber:
      break;
  }
  return "option --max-time needs a whole number of seconds, not " + Quoted(value);
}

std::string TakeJobs(ParsedCommandLine& parsed, const char* value) {
  // ReadCount writes a long long, while the option is an int. The cast follows only a successful
  // reading, whose bound was kMaxJobs, so no digits are lost.
  long long jobs = 0;
  switch (ReadCount(value, kMaxJobs, jobs)) {
    case NumberReading::Read:
      parsed.options.jobs = static_cast<int>(jobs);
      return "";
    case NumberReading::TooLarge:
      return "option --jobs takes at most " + std::to_string(kMaxJobs) + " jobs, not " +
             Quoted(value);
    case NumberReading::NotANumber:
      break;
  }
  return "option --jobs needs a number of jobs from 1 to " + std::to_string(kMaxJobs) + ", not " +
         Quoted(value);
}

// A time for the option `name` (--wait, --waitretry, the time-outs).
std::string TakeTime(const char* name, long long& milliseconds, const char* value) {
  // TimeComplaint supplies the middle of the sentence from the kind of failure; the option's name
  // goes before it and the quoted value after it, the same for each option that takes a time.
  const NumberReading reading = ReadTimeMs(value, milliseconds);
  if (reading == NumberReading::Read) return "";
  return std::string("option --") + name + " " + TimeComplaint(reading) + ", not " + Quoted(value);
}

std::string TakeWait(ParsedCommandLine& parsed, const char* value) {
  return TakeTime("wait", parsed.options.waitMs, value);
}

std::string TakeWaitRetry(ParsedCommandLine& parsed, const char* value) {
  return TakeTime("waitretry", parsed.options.waitRetryMs, value);
}

// A time-out for `name`, 0 for none, into each of `into`.
std::string TakeTimeouts(const char* name, std::initializer_list<std::optional<int>*> into,
                         const char* value) {
  // The time is read into a local first, so a bad value leaves the targets untouched and a good
  // one reaches them all alike.
  long long milliseconds = 0;
  std::string complaint = TakeTime(name, milliseconds, value);
  if (!complaint.empty()) return complaint;
  // A time of 0 is stored as kNoTimeoutMs and not as 0, so "never" has its own value and cannot be
  // taken for a time-out that ends at once.
  for (std::optional<int>* timeout : into)
    *timeout = milliseconds == 0 ? kNoTimeoutMs : static_cast<int>(milliseconds);
  return "";
}

// Writes both fields, so the order on the command line counts: "--timeout 10 --read-timeout 5"
// gives 10 s for the connect and 5 s for reading, while the reverse order gives 10 s for both.
std::string TakeTimeout(ParsedCommandLine& parsed, const char* value) {
  RunnerOptions& options = parsed.options;
  return TakeTimeouts("timeout", {&options.connectTimeoutMs, &options.readTimeoutMs}, value);
}

std::string TakeConnectTimeout(ParsedCommandLine& parsed, const char* value) {
  return TakeTimeouts("connect-timeout", {&parsed.options.connectTimeoutMs}, value);
}

std::string TakeReadTimeout(ParsedCommandLine& parsed, const char* value) {
  return TakeTimeouts("read-timeout", {&parsed.options.readTimeoutMs}, value);
}

std::string TakeLimitRate(ParsedCommandLine& parsed, const char* value) {
  const NumberReading reading = ReadRate(value, parsed.options.limitRate);
  if (reading == NumberReading::Read) return "";
  return "option --limit-rate " + RateComplaint(reading) + ", not " + Quoted(value);
}

std::string TakeTries(ParsedCommandLine& parsed, const char* value) {
  // Which forms count as a number of tries is decided by ReadTries alone. Here its complaint only
  // gets the option's name and the quoted value around it.
  const NumberReading reading = ReadTries(value, parsed.options.tries);
  if (reading == NumberReading::Read) return "";
  return "option --tries " + TriesComplaint(reading) + ", not " + Quoted(value);
}

// Status codes, three digits each from 100 to 599, comma-separated.
std::string TakeRetryOnHttpError(ParsedCommandLine& parsed, const char* value) {
  // Gathered apart and moved into the options once the whole list has passed, so the list of a
  // later option replaces that of an earlier one.
  std::vector<int> codes;
  for (const std::string& item : SplitCommaList(value)) {
    long long code = 0;
    // The length is tested as well as the number, so that "0404" is refused whatever a number
    // reader makes of leading zeros. The bound of 599 refuses "600" and the last test refuses
    // "099", while "404" passes.
    if (item.size() != 3 || ReadCount(item, 599, code) != NumberReading::Read || code < 100)
      return "option --retry-on-http-error needs status codes from 100 to 599, comma-separated, "
             "not " +
             Quoted(value);
    codes.push_back(static_cast<int>(code));
  }
  if (codes.empty()) return "option --retry-on-http-error needs at least one status code";
  parsed.options.retryOnHttpError = std::move(codes);
  return "";
}

std::string TakeWarcFile(ParsedCommandLine& parsed, const char* value) {
  // An empty warcFile stands for an option that was not given, which is how the --warc-cdx check
  // in ParseCommandLine reads it; an empty name must therefore not get through.
  if (*value == '\0') return "option --warc-file needs a file name";
  parsed.options.warcFile = value;
  return "";
}

std::string TakeWarcCdx(ParsedCommandLine& parsed, const char*) {
  parsed.options.warcCdx = true;
  return "";
}

std::string TakeDirectory(ParsedCommandLine& parsed, const char* value) {
  if (*value == '\0') return "option --directory-prefix needs a directory";
  parsed.options.directory = value;
  return "";
}

std::string TakeInet4Only(ParsedCommandLine& parsed, const char*) {
  parsed.options.inet4Only = true;
  return "";
}
std::string TakeInet6Only(ParsedCommandLine& parsed, const char*) {
  parsed.options.inet6Only = true;
  return "";
}

std::string TakeNoSources(ParsedCommandLine& parsed, const char*) {
  // The field says what is kept, so the option clears it. --no-images and --flat work the same
  // way, while most other switches here set their field to true.
  parsed.options.keepSources = false;
  return "";
}
std::string TakeNoImages(ParsedCommandLine& parsed, const char*) {
  parsed.options.keepImages = false;
  return "";
}
std::string TakeFlat(ParsedCommandLine& parsed, const char*) {
  parsed.options.siteTree = false;
  return "";
}
std::string TakeNoPauses(ParsedCommandLine& parsed, const char*) {
  parsed.options.noPauses = true;
  return "";
}
std::string TakeUpdate(ParsedCommandLine& parsed, const char*) {
  parsed.options.update = true;
  return "";
}
std::string TakeContinue(ParsedCommandLine& parsed, const char*) {
  parsed.options.continueFiles = true;
  return "";
}
std::string TakeNoClobber(ParsedCommandLine& parsed, const char*) {
  parsed.options.noClobber = true;
  return "";
}
std::string TakeInputFile(ParsedCommandLine& parsed, const char* value) {
  if (*value == '\0') return "option --input-file needs a file";
  parsed.options.inputFile = value;
  return "";
}
std::string TakeSpider(ParsedCommandLine& parsed, const char*) {
  parsed.options.spider = true;
  return "";
}
std::string TakeHttps(ParsedCommandLine& parsed, const char*) {
  parsed.options.https = true;
  return "";
}
std::string TakeNoCheckCertificate(ParsedCommandLine& parsed, const char*) {
  parsed.options.noCheckCertificate = true;
  return "";
}
std::string TakeRandomWait(ParsedCommandLine& parsed, const char*) {
  parsed.options.randomWait = true;
  return "";
}
std::string TakeRender(ParsedCommandLine& parsed, const char*) {
  parsed.options.render = true;
  return "";
}
std::string TakeOfflineCopy(ParsedCommandLine& parsed, const char*) {
  parsed.options.offlineCopy = true;
  return "";
}
// ----- what the run presents to servers, as wget's options -----------------------------------

std::string TakeUserAgent(ParsedCommandLine& parsed, const char* value) {
  // An empty value passes, since it asks for no User-Agent at all. A line break is refused because
  // in a request it would end the header line and begin another.
  if (HoldsLineBreak(value))
    return "option --user-agent: " + Quoted(value) + " " + kLineBreakComplaint;
  parsed.options.userAgent = value;
  return "";
}

// "Name: value", the name a token; "" clears the lines given before, as in wget.
std::string TakeHeader(ParsedCommandLine& parsed, const char* value) {
  const std::string_view line = value;
  // Options act in the order given: "A: 1", then "", then "B: 2" leaves only "B: 2". Without this
  // early return the empty value would be refused further down for having no name.
  if (line.empty()) {
    parsed.options.headers.clear();
    return "";
  }
  if (HoldsLineBreak(line)) return "option --header: " + Quoted(value) + " " + kLineBreakComplaint;
  const std::size_t colon = line.find(':');
  // A line without a colon gets an empty name and so fails the same test as ": x". Only the first
  // colon counts, so a value may hold more of them.
  const std::string_view name = colon == std::string_view::npos ? "" : line.substr(0, colon);
  // all_of is true for an empty range, so the empty name needs its own test. The characters are
  // those HTTP allows in a token: "X-Y: 1" passes, while the space in "X Y: 1" fails.
  const bool token = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return IsAsciiAlphanumeric(c) ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  });
  if (!token) return "option --header needs \"Name: value\", not " + Quoted(value);
  // The line is kept whole, name, colon and value together and in the order given; the name was
  // split off only for the check.
  parsed.options.headers.emplace_back(line);
  return "";
}

std::string TakeFileName(const char* name, std::string& file, const char* value) {
  if (*value == '\0') return std::string("option --") + name + " needs a file";
  file = value;
  return "";
}
std::string TakeLoadCookies(ParsedCommandLine& parsed, const char* value) {
  return TakeFileName("load-cookies", parsed.options.loadCookies, value);
}
std::string TakeSaveCookies(ParsedCommandLine& parsed, const char* value) {
  return TakeFileName("save-cookies", parsed.options.saveCookies, value);
}
std::string TakeKeepSessionCookies(ParsedCommandLine& parsed, const char*) {
  parsed.options.keepSessionCookies = true;
  return "";
}
std::string TakeNoCookies(ParsedCommandLine& parsed, const char*) {
  parsed.options.noCookies = true;
  return "";
}
std::string TakeUser(ParsedCommandLine& parsed, const char* value) {
  // --http-user shares this function, so of the two spellings the later one on the command line
  // counts.
  if (HoldsLineBreak(value))
    return std::string("option --user: the user name ") + kLineBreakComplaint;
  parsed.options.user = value;
  return "";
}
std::string TakePassword(ParsedCommandLine& parsed, const char* value) {
  // The complaint does not quote the value, as most others do, so that a password is not printed.
  if (HoldsLineBreak(value))
    return std::string("option --password: the password ") + kLineBreakComplaint;
  parsed.options.password = value;
  return "";
}
std::string TakeNoNetrc(ParsedCommandLine& parsed, const char*) {
  parsed.options.noNetrc = true;
  return "";
}
std::string TakeNoProxy(ParsedCommandLine& parsed, const char*) {
  parsed.options.noProxy = true;
  return "";
}

std::string TakeServe(ParsedCommandLine& parsed, const char* value) {
  // ServeComplaint takes an empty serveDirectory to mean that --serve was not given, so an empty
  // value cannot be let through as a directory.
  if (*value == '\0') return "option --serve needs a directory";
  parsed.options.serveDirectory = value;
  return "";
}
std::string TakePort(ParsedCommandLine& parsed, const char* value) {
  long long port = 0;
  // One message serves both failures, a value that is no number and one above 65535, because it
  // names the whole range anyway.
  if (ReadCount(value, 65535, port) != NumberReading::Read)
    return "option --port needs a port from 1 to 65535, not " + Quoted(value);
  // Assigned only after a good reading. That servePort holds a value is what tells ServeComplaint
  // that --port was given.
  parsed.options.servePort = static_cast<int>(port);
  return "";
}

// ----- the scope options, as wget's
// ----------------------------------------------------------------

std::string TakeNoParent(ParsedCommandLine& parsed, const char*) {
  parsed.options.scope.noParent = true;
  return "";
}
std::string TakeSpanHosts(ParsedCommandLine& parsed, const char*) {
  parsed.options.scope.spanHosts = true;
  return "";
}

// The items of -A or -R, added to those given before (as wget adds them); each pattern must be
// well formed.
std::string TakeNameList(const char* name, std::vector<std::string>& list, const char* value) {
  // The items are checked as a whole before the first is added, so a list with one malformed
  // pattern adds nothing. "-A jpg -A *.png", with the star kept from the shell, leaves both in the
  // list.
  const std::vector<std::string> items = SplitCommaList(value);
  if (items.empty()) return std::string("option --") + name + " " + kEmptyNameListComplaint;
  const std::string complaint = NamePatternListComplaint(items);
  if (!complaint.empty()) return std::string("option --") + name + ": " + complaint;
  list.insert(list.end(), items.begin(), items.end());
  return "";
}
std::string TakeAccept(ParsedCommandLine& parsed, const char* value) {
  return TakeNameList("accept", parsed.options.scope.accept, value);
}
std::string TakeReject(ParsedCommandLine& parsed, const char* value) {
  return TakeNameList("reject", parsed.options.scope.reject, value);
}

// A regular expression that regcomp takes; the last one given counts, as in wget.
std::string TakeRegex(const char* name, std::string& regex, const char* value) {
  if (*value == '\0') return std::string("option --") + name + " needs a regular expression";
  std::string error;
  // Compiled only to be tested: the result is dropped and the text is what the options keep. A bad
  // expression is thus reported with the command line instead of during the run.
  if (!UrlRegex::Compile(value, &error))
    return std::string("option --") + name + ": " + Quoted(value) +
           " is no POSIX extended regular expression: " + error;
  regex = value;
  return "";
}
std::string TakeAcceptRegex(ParsedCommandLine& parsed, const char* value) {
  return TakeRegex("accept-regex", parsed.options.scope.acceptRegex, value);
}
std::string TakeRejectRegex(ParsedCommandLine& parsed, const char* value) {
  return TakeRegex("reject-regex", parsed.options.scope.rejectRegex, value);
}

std::string TakeDomains(ParsedCommandLine& parsed, const char* value) {
  const std::vector<std::string> domains = SplitCommaList(value);
  if (domains.empty()) return "option --domains needs at least one domain";
  // Host names do not depend on letter case, so the domains are brought to lower case once here.
  // They join those of an earlier --domains.
  for (const std::string& domain : domains)
    parsed.options.scope.domains.push_back(LowerCopy(domain));
  return "";
}

// on or off, as a wgetrc switch is written (yes, no, 1, 0 too), in any letter case.
std::optional<bool> ReadSwitch(std::string_view value) {
  // Trimmed as well as lowered, so that a command with blanks around its '=', such as "robots =
  // off", is understood.
  const std::string lowered = LowerCopy(TrimBlanks(value));
  if (lowered == "on" || lowered == "yes" || lowered == "1") return true;
  if (lowered == "off" || lowered == "no" || lowered == "0") return false;
  // Neither word: an empty optional keeps this apart from "off", and the callers turn it into
  // their own complaint.
  return std::nullopt;
}
std::string TakeRobots(ParsedCommandLine& parsed, const char* value) {
  const std::optional<bool> robots = ReadSwitch(value);
  if (!robots) return "option --robots needs on or off, not " + Quoted(value);
  parsed.options.scope.robots = *robots;
  return "";
}
// wget's -e runs a wgetrc command; the switches people give it are the ones known here:
// robots, use_proxy and netrc, each on or off.
std::string TakeExecute(ParsedCommandLine& parsed, const char* value) {
  const std::string_view command = value;
  const std::size_t equals = command.find('=');
  // `on` says that a switch value could be read at all, and `value_on` which one it was.
  // "use_proxy=off" gives true and false, and so sets noProxy.
  bool on = false;
  bool value_on = false;
  if (equals != std::string_view::npos) {
    if (const std::optional<bool> given = ReadSwitch(command.substr(equals + 1))) {
      on = true;
      value_on = *given;
    }
  }
  // Without '=' the position is npos and the whole command becomes the name. `on` is then still
  // false, so the branches below are passed over and the command is refused, even a bare "robots".
  const std::string_view name = TrimBlanks(command.substr(0, equals));
  if (on && EqualsIgnoringAsciiCase(name, "robots")) {
    parsed.options.scope.robots = value_on;
  } else if (on && (EqualsIgnoringAsciiCase(name, "use_proxy") ||
                    EqualsIgnoringAsciiCase(name, "useproxy"))) {
    // The command speaks of using a proxy and the field of using none, hence the negation.
    // "use_proxy=on" also undoes a --no-proxy given earlier; netrc below works alike.
    parsed.options.noProxy = !value_on;
  } else if (on && EqualsIgnoringAsciiCase(name, "netrc")) {
    parsed.options.noNetrc = !value_on;
  } else {
    return "option --execute knows only robots, use_proxy and netrc, each =on or =off, not " +
           Quoted(value);
  }
  return "";
}

std::string TakeQuiet(ParsedCommandLine& parsed, const char*) {
  parsed.options.quiet = true;
  return "";
}
std::string TakeHelp(ParsedCommandLine& parsed, const char*) {
  // An action other than Run makes ParseCommandLine return at once: what follows on the line is
  // not read, and the rules between options are not checked.
  parsed.action = CommandLineAction::ShowHelp;
  return "";
}
std::string TakeVersion(ParsedCommandLine& parsed, const char*) {
  parsed.action = CommandLineAction::ShowVersion;
  return "";
}

// ----- the options ------------------------------------------------------------------------------

struct OptionRow {
  // getopt_long accepts a shortened name when no other begins with it, so a new row can make a
  // short form ambiguous that worked before. The row's place in the table also gives its code (see
  // RowOfCode).
  const char* name;       // the long option, without "--"
  char letter;            // the short option; 0 for none
  // Null or not, this also decides whether getopt_long demands a value; LongOptions and
  // ShortOptions both read it.
  const char* valueName;  // the value's name in the usage text; null for an option without one
  // Returns the complaint, or "" for success. `value` is null for a row whose valueName is null,
  // so a function that reads its value may only stand in a row that names one.
  std::string (*take)(ParsedCommandLine& parsed, const char* value);
  const char* help;  // the usage text's description; "\n" begins a further line
};

// Every option, in the order of the usage text. An option is one row here.
// clang-format off
constexpr OptionRow kOptions[] = {
    {"depth", 'd', "N", TakeDepth, "maximum recursion depth, as typed into the depth field (default 3);\na value outside 1 to 25 is logged and 1 is used"},
    {"no-sources", 0, nullptr, TakeNoSources, "\"Keep Web Page Sources\" unticked"},
    {"no-images", 0, nullptr, TakeNoImages, "\"Keep Images\" unticked"},
    {"flat", 0, nullptr, TakeFlat, "\"Save In Directory Tree By Site\" unticked: files go to \"DOWNLOADS\""},
    {"ext", 0, "LIST", TakeExtensions, "wanted extensions for this run, comma-separated (.gif,.jpg);\nelse \"extentions.ini\", else the default extensions"},
    {"directory-prefix", 'P', "DIR", TakeDirectory, "run in DIR (made if missing): the files, \"qr.log\" and the list files;\nrelative file names of other options are read from where you are"},
    {"inet4-only", '4', nullptr, TakeInet4Only, "reach hosts over IPv4 alone: no IPv6 address is looked up or\nconnected to, and an IPv6 host in brackets fails as a lookup"},
    {"inet6-only", '6', nullptr, TakeInet6Only, "reach hosts over IPv6 alone: no IPv4 address is looked up or\nconnected to, a dotted IPv4 host among them"},
    {"no-pauses", 0, nullptr, TakeNoPauses, "leave out the fixed pauses of the crawl run (names in \"DOWNLOADS\"\nstill stay unique)"},
    {"https", 0, nullptr, TakeHttps, "fetch https:// pages too, as \"Fetch https:// Pages\" does"},
    {"user-agent", 'U', "AGENT", TakeUserAgent, "send AGENT as the User-Agent in place of \"Quorrel 1.0 Beta\" (\"\" for\nnone)"},
    {"header", 0, "LINE", TakeHeader, "send LINE (\"Name: value\") with every request; give it again for\nmore; Accept, User-Agent or Host replace that line; \"\" clears them"},
    {"load-cookies", 0, "FILE", TakeLoadCookies, "start with the cookies of FILE (cookies.txt, as wget and curl write it)"},
    {"save-cookies", 0, "FILE", TakeSaveCookies, "write the run's cookies to FILE at its end, in that form"},
    {"keep-session-cookies", 0, nullptr, TakeKeepSessionCookies, "load and save the cookies that end with the session too"},
    {"no-cookies", 0, nullptr, TakeNoCookies, "keep no cookies (the offline copy, --jobs and --update keep them)"},
    {"user", 0, "USER", TakeUser, "answer a login asked for (Basic or Digest) by a start page's server\nwith USER; also --http-user"},
    {"password", 0, "PASSWORD", TakePassword, "and PASSWORD; also --http-password"},
    {"http-user", 0, "USER", TakeUser, "the same as --user"},
    {"http-password", 0, "PASSWORD", TakePassword, "the same as --password"},
    {"no-netrc", 0, nullptr, TakeNoNetrc, "read no login from ~/.netrc (also -e netrc=off)"},
    {"no-proxy", 0, nullptr, TakeNoProxy, "go through no proxy, whatever http_proxy and https_proxy say (also\n-e use_proxy=off)"},
    {"ca-certificate", 0, "FILE", TakeCaCertificate, "trust the certificates in FILE as well as the system's"},
    {"no-check-certificate", 0, nullptr, TakeNoCheckCertificate, "check no certificate and no host name (logged at the start)"},
    {"render", 0, nullptr, TakeRender, "with --offline-copy, run each page's scripts in a headless Chromium, as\n\"Run Page Scripts\" does: the page stored as it stood once settled and\nscrolled to its end, its scripts kept from running again, and its links\nand every URL it asked for followed as a page's links are"},
    {"offline-copy", 0, nullptr, TakeOfflineCopy, "make an offline copy, as \"Make An Offline Copy\" does: pages read as\na browser reads them, what they show fetched from any host, robots.txt\nhonoured, and the links of the stored pages converted at the end, so\nthat the copy opens from disk"},
    {"serve", 0, "DIR", TakeServe, "crawl nothing: serve the offline copy in DIR on 127.0.0.1 (never beyond\nloopback) until Ctrl-C, and print the URL of its start page; a browser\nreads it there as online, where a copy on disk cannot search or load\nmodule scripts and SVG sprites"},
    {"port", 0, "N", TakePort, "with --serve, listen on port N (1 to 65535; default: a free port)"},
    {"no-parent", 0, nullptr, TakeNoParent, "queue no page above the folder of a start page on its host (that of\nhttp://h/a/b.html is /a/); what a page shows is fetched wherever it is"},
    {"accept", 'A', "LIST", TakeAccept, "store only files whose names end in a suffix or match a shell pattern\nof the comma-separated LIST (jpg,*.png); pages are still read for links"},
    {"reject", 'R', "LIST", TakeReject, "store no file whose name ends in a suffix or matches a pattern of LIST"},
    {"accept-regex", 0, "REGEX", TakeAcceptRegex, "queue only links whose whole URL matches REGEX (POSIX extended)"},
    {"reject-regex", 0, "REGEX", TakeRejectRegex, "queue no link whose whole URL matches REGEX"},
    {"span-hosts", 'H', nullptr, TakeSpanHosts, "the offline copy follows pages on every host, not only on the start\npages' (the crawl's own reading of pages always does)"},
    {"domains", 'D', "LIST", TakeDomains, "follow links only to hosts in the comma-separated domains and their\nsubdomains; what a page shows comes from any host"},
    {"robots", 0, "on|off", TakeRobots, "off: the offline copy neither reads nor honours robots.txt (default\non; the crawl's own reading of pages never reads it)"},
    {"execute", 'e', "COMMAND", TakeExecute, "a wgetrc command, as wget's -e; robots, use_proxy and netrc =on|off\nare known"},
    {"max-file-size", 0, "SIZE", TakeMaxFileSize, "end a body that goes past SIZE bytes there (K, M, G for KiB, MiB,\nGiB), with a line in \"qr.log\"; the run goes on"},
    {"wait", 'w', "SECONDS", TakeWait, "wait SECONDS before each request but the first, a redirect and\nrobots.txt among them (decimals allowed; m, h, d for minutes, hours,\ndays)"},
    {"random-wait", 0, nullptr, TakeRandomWait, "wait 0.5 to 1.5 times the --wait instead, drawn for each request"},
    {"limit-rate", 0, "RATE", TakeLimitRate, "receive at most RATE bytes a second, all jobs together (K, M for\nKiB, MiB; decimals allowed)"},
    {"tries", 't', "N", TakeTries, "make a request up to N times (default 1; 0 or inf for 1000) when\nthe network fails or the answer is 5xx or 429"},
    {"waitretry", 0, "SECONDS", TakeWaitRetry, "wait 1, 2, ... seconds, at most SECONDS (default 10), before each\nnew try; an answer's Retry-After is waited up to 600 s"},
    {"retry-on-http-error", 0, "LIST", TakeRetryOnHttpError, "try answers with these status codes again too (comma-separated)"},
    {"timeout", 'T', "SECONDS", TakeTimeout, "set both --connect-timeout and --read-timeout"},
    {"connect-timeout", 0, "SECONDS", TakeConnectTimeout, "give a connect up after SECONDS (default 30; 0 for never)"},
    {"read-timeout", 0, "SECONDS", TakeReadTimeout, "give a header or body up after SECONDS without a byte (default\n60; 0 for never)"},
    {"max-time", 0, "SECONDS", TakeMaxTime, "stop the run after SECONDS, as Ctrl-C would"},
    {"max-urls", 0, "N", TakeMaxUrls, "queue no more than N entries in the run (pages, objects and\ndirectories; not the start pages), with a line in \"qr.log\""},
    {"quota", 0, "SIZE", TakeQuota, "stop the run, as Ctrl-C would, once its bodies have brought SIZE\nbytes (K, M, G as for --max-file-size), with a line in \"qr.log\""},
    {"jobs", 0, "N", TakeJobs, "fetch up to N retrievals at once (1 to 16, default 1) on connections\nkept open; the files and \"qr.log\" are those of one job"},
    {"warc-file", 0, "NAME", TakeWarcFile, "keep a web archive in NAME.warc.gz (WARC 1.1): every request as sent\nand every response as it came, redirects, errors and robots.txt too;\nNAME is relative to where you are"},
    {"warc-cdx", 0, nullptr, TakeWarcCdx, "with --warc-file, write its CDXJ index to NAME.cdxj as well"},
    {"update", 0, nullptr, TakeUpdate, "update an earlier copy: ask for a file that is there already only if\nit changed since (If-Modified-Since); a file not modified is kept and\na page's links read from it; stored files get the server's time"},
    {"continue", 'c', nullptr, TakeContinue, "complete the files that are there: ask for the rest of each from its\nsize on (Range), append what comes; one whole already is kept"},
    {"no-clobber", 0, nullptr, TakeNoClobber, "neither ask for nor change a file that is there; a page's links are\nread from it"},
    {"input-file", 'i', "FILE", TakeInputFile, "start pages from FILE too (\"-\" for stdin), one URL a line, after\nthose of the arguments; blank lines and lines beginning with # skipped"},
    {"spider", 0, nullptr, TakeSpider, "store nothing: walk the pages for their links, and at the end report\nevery broken link with the page that holds it"},
    {"quiet", 'q', nullptr, TakeQuiet, "no progress display and no summary"},
    {"help", 'h', nullptr, TakeHelp, "this text"},
    {"version", 0, nullptr, TakeVersion, "the version and the licence"},
};
// clang-format on

// wget's options of two letters that begin with 'n' ("-np"): -n takes the letters after it as its
// value, each the short form of a long option without a value.
struct NLetterForm {
  // The letter that follows "-n", not a short option of its own: "-c" is --continue, while "-nc"
  // is --no-clobber.
  char letter;
  const char* name;  // the long option
};
// Each name has to be that of a row in kOptions, else TakeNLetters finds no row and refuses the
// letter. The row must take no value, because its function is called with null.
constexpr NLetterForm kNLetterForms[] = {
    {'p', "no-parent"},
    {'c', "no-clobber"},
};

// Taken from the table itself, so a new row extends the range of long codes and nothing else has
// to be counted.
constexpr std::size_t kOptionCount = std::size(kOptions);
// getopt_long's code for the long form of row i: beyond every character a short option can be.
constexpr int kLongCodeBase = 256;

// Long codes are row numbers moved up by 256: "depth" in row 0 has 256 and "no-sources" in row 1
// has 257. Smaller codes are the short letters, so 'd' leads to row 0 as well. The result is null
// for a code that no row has, 'n' among them.
const OptionRow* RowOfCode(int code) {
  if (code >= kLongCodeBase && code < kLongCodeBase + static_cast<int>(kOptionCount))
    return &kOptions[code - kLongCodeBase];
  // Rows without a short form have the letter 0, which must not match anything.
  for (const OptionRow& row : kOptions)
    if (row.letter != 0 && row.letter == code) return &row;
  return nullptr;
}

// The entries point at the names in kOptions, which live as long as the program. With a null flag,
// getopt_long returns the entry's last member, here 256 plus the row number, instead of storing it
// somewhere.
std::vector<option> LongOptions() {
  std::vector<option> options;
  for (std::size_t i = 0; i < kOptionCount; ++i)
    options.push_back({kOptions[i].name, kOptions[i].valueName ? required_argument : no_argument,
                       nullptr, kLongCodeBase + static_cast<int>(i)});
  // getopt_long gets no count of the entries; this one of zeros is where it stops.
  options.push_back({nullptr, 0, nullptr, 0});
  return options;
}

// The letter after -n of a long option, 0 for none.
char NLetterOf(std::string_view name) {
  // Serves the usage text, where "no-parent" is listed with "-np" in front of its long name.
  for (const NLetterForm& form : kNLetterForms)
    if (name == form.name) return form.letter;
  return 0;
}

// Takes -n with its letters ("-np"): each the option its form names.
std::string TakeNLetters(ParsedCommandLine& parsed, const char* letters) {
  // "-npc" arrives as the letters "pc" and acts as --no-parent followed by --no-clobber.
  for (const char* c = letters; *c != '\0'; ++c) {
    const OptionRow* row = nullptr;
    // The letter leads to a long name and the name to its row, so "-np" runs the very function
    // that --no-parent runs and the two cannot drift apart.
    for (const NLetterForm& form : kNLetterForms)
      for (const OptionRow& candidate : kOptions)
        if (form.letter == *c && std::string_view(candidate.name) == form.name) row = &candidate;
    // The complaint repeats the whole group, so "-npx" is named as '-npx'. The --no-parent already
    // taken from it does no harm, since a complaint discards the parsed options.
    if (!row) return "invalid option -- '-n" + std::string(letters) + "'";
    const std::string complaint = row->take(parsed, nullptr);
    if (!complaint.empty()) return complaint;
  }
  return "";
}

// '-': every argument that is no option comes back in order, as code 1, whatever
// POSIXLY_CORRECT says; ':': a missing value is told apart from an unknown option.
std::string ShortOptions() {
  // The ':' after 'n' makes getopt_long hand over the rest of "-np" as a value. The rows then add
  // their letters, "d:" for one with a value and "4" for one without, so the result begins
  // "-:n:d:P:46U:".
  std::string letters = "-:n:";
  for (const OptionRow& row : kOptions) {
    // A letter that is there already is not added again. 'n' is among them from the start, so a
    // row with the letter 'n' would have no effect; it is reserved for the two-letter forms.
    if (row.letter == 0 || letters.find(row.letter) != std::string::npos) continue;
    letters += row.letter;
    if (row.valueName) letters += ':';
  }
  return letters;
}

// The complaint about a long option that getopt_long could not take, in its own words: none of
// the options begins with the name given, or several do.
std::string LongOptionComplaint(std::string_view argument) {
  // The argument must begin with "--", which holds for the one caller: getopt_long leaves the
  // option code at 0 only for a long option. What follows '=' is no part of the name, so "--max=5"
  // is looked up as "max".
  std::string_view name = argument.substr(2);
  name = name.substr(0, name.find('='));
  std::string possibilities;
  int matches = 0;
  for (const OptionRow& row : kOptions) {
    // The same comparison getopt_long makes: "--max" fits max-file-size, max-time and max-urls,
    // and all three are listed.
    if (std::string_view(row.name).substr(0, name.size()) != name) continue;
    ++matches;
    possibilities += " '--" + std::string(row.name) + "'";
  }
  // A single match is a valid short form and brings no complaint, so fewer than two means none
  // here.
  if (matches < 2) return "unrecognized option '" + std::string(argument) + "'";
  return "option '--" + std::string(name) + "' is ambiguous; possibilities:" + possibilities;
}

// The complaint for what getopt_long answered instead of an option.
std::string GetoptComplaint(int answer, int optionCode, const char* argument) {
  // `optionCode` is getopt's optopt: 0 for a long name that is unknown or ambiguous, otherwise the
  // letter or the long code concerned. A code from 256 up came out of LongOptions, so its row
  // exists and may be read below.
  const OptionRow* row = optionCode != 0 ? RowOfCode(optionCode) : nullptr;
  const bool longForm = optionCode >= kLongCodeBase;
  // A value is missing: "--depth" at the end of the line gives "option '--depth' requires an
  // argument", and "-d" there gives "option requires an argument -- 'd'".
  if (answer == ':') {
    if (longForm) return "option '--" + std::string(row->name) + "' requires an argument";
    return "option requires an argument -- '" + std::string(1, static_cast<char>(optionCode)) + "'";
  }
  // With the missing value dealt with, a known long option can only have been given a value it
  // does not take, as in "--flat=1".
  if (longForm) return "option '--" + std::string(row->name) + "' doesn't allow an argument";
  // A short letter that is not in the list, such as 'x' for "-x".
  if (optionCode != 0)
    return "invalid option -- '" + std::string(1, static_cast<char>(optionCode)) + "'";
  return LongOptionComplaint(argument);
}

// Starts from a new ParsedCommandLine, so the options taken before the mistake do not reach the
// caller.
ParsedCommandLine UsageError(std::string message) {
  ParsedCommandLine parsed;
  parsed.action = CommandLineAction::UsageError;
  parsed.error = std::move(message);
  return parsed;
}

// The complaint about options that cannot be given together, as wget has them: -nc keeps what
// -c and --update would change, and --spider stores nothing for any of them to work on.
std::string ConflictComplaint(const RunnerOptions& options) {
  // Each entry pairs two switches as the finished command line left them. A new conflict is one
  // more entry, and where several apply the first is reported: --spider, --continue and
  // --no-clobber together are answered with "--continue and --no-clobber".
  const struct {
    bool first, second;
    const char* names;
  } conflicts[] = {
      {options.continueFiles, options.noClobber, "--continue and --no-clobber"},
      {options.update, options.noClobber, "--update and --no-clobber"},
      {options.spider, options.continueFiles, "--spider and --continue"},
      {options.spider, options.noClobber, "--spider and --no-clobber"},
      {options.spider, options.update, "--spider and --update"},
      {options.inet4Only, options.inet6Only, "--inet4-only and --inet6-only"},
      {options.spider, options.render, "--spider and --render"},
  };
  for (const auto& conflict : conflicts)
    if (conflict.first && conflict.second)
      return std::string("options ") + conflict.names + " cannot be used together";
  return "";
}

// --port belongs to --serve, which crawls nothing and so takes no start page.
std::string ServeComplaint(const RunnerOptions& options) {
  // servePort is an optional, so a port that was given is told apart from none without setting a
  // number aside for it.
  if (options.servePort && options.serveDirectory.empty()) return "option --port needs --serve";
  // Start pages can come from the arguments or from --input-file, and both are refused.
  if (!options.serveDirectory.empty() && (!options.urls.empty() || !options.inputFile.empty()))
    return "option --serve crawls nothing and takes no URL";
  return "";
}

}  // namespace

// Gives other code the reading that --max-file-size and --quota use: "2G" is 2147483648. A
// malformed size and one that is too large both come back empty, so a caller that must tell them
// apart cannot use this.
std::optional<long long> ReadByteSize(std::string_view text) {
  long long bytes = 0;
  if (ReadSize(text, bytes) != NumberReading::Read) return std::nullopt;
  return bytes;
}

// A longer limit could not be expressed as a duration of the steady clock. duration_cast rounds
// down, so turning the result back into clock ticks does not overflow; with 64-bit nanoseconds it
// is 9223372036 seconds.
long long LargestTimeLimitSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::steady_clock::duration::max())
      .count();
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  // getopt_long reads a C argument vector, with the program's name first; it may reorder it.
  std::vector<std::string> copies = {kRunnerName};
  // Copies, because getopt_long takes pointers to writable characters while `arguments` is const
  // and is still needed unchanged at the end.
  copies.insert(copies.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of `copies`, so nothing may be added to that vector from
  // here on: moving a short string would leave its pointer behind.
  for (std::string& copy : copies) argv.push_back(copy.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(copies.size());
  // Both lists are kept in variables for the whole loop, because each call of getopt_long reads
  // them again.
  const std::vector<option> longOptions = LongOptions();
  const std::string shortOptions = ShortOptions();

  ParsedCommandLine parsed;
  optind = 0;  // a reading from the start, with getopt's state made afresh
  opterr = 0;  // its complaints are ours to word and print
  for (;;) {
    // getopt_long keeps its place in global variables (optind, optarg, optopt), so two command
    // lines must not be parsed at the same time.
    const int code =
        getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr);
    // The end of the line, or a "--" that closes the options; the arguments after "--" are
    // collected below.
    if (code == -1) break;
    // A plain argument, which the leading '-' of ShortOptions makes getopt_long deliver in its
    // place. Start pages so keep their order, also when options stand between them.
    if (code == 1) {
      parsed.options.urls.push_back(optarg);
      continue;
    }
    // optind already points past the long option that failed, so the element before it is the one
    // to name. For short options GetoptComplaint relies on optopt and does not look at this
    // element.
    if (code == '?' || code == ':')
      return UsageError(GetoptComplaint(code, optopt, argv[static_cast<std::size_t>(optind - 1)]));
    // Null for 'n', which has no row; the test below sends that code to TakeNLetters before the
    // pointer is used. The other codes that get here come from rows, so their pointer is valid.
    const OptionRow* row = RowOfCode(code);
    const std::string complaint =
        code == 'n' ? TakeNLetters(parsed, optarg) : row->take(parsed, optarg);
    // The first mistake wins: options further on are not looked at.
    if (!complaint.empty()) return UsageError(complaint);
    // --help or --version: returned before the checks below, so "--port 80 --help" shows the help
    // and does not complain about a missing --serve.
    if (parsed.action != CommandLineAction::Run) return parsed;
  }
  // What follows "--" is a start page even if it begins with '-'. Without "--" the loop has taken
  // the arguments already and nothing is left here.
  for (int i = optind; i < argc; ++i)
    parsed.options.urls.push_back(argv[static_cast<std::size_t>(i)]);
  // These checks wait for the end of the line, so that the order of the options makes no
  // difference: --warc-cdx may stand before --warc-file, and --render before --offline-copy.
  if (const std::string conflict = ConflictComplaint(parsed.options); !conflict.empty())
    return UsageError(conflict);
  if (parsed.options.warcCdx && parsed.options.warcFile.empty())
    return UsageError("option --warc-cdx needs --warc-file");
  if (parsed.options.render && !parsed.options.offlineCopy)
    return UsageError("option --render needs --offline-copy");
  if (const std::string complaint = ServeComplaint(parsed.options); !complaint.empty())
    return UsageError(complaint);
  // The arguments as the caller gave them, without the program's name. They are set only on this
  // path, so a result for --help, --version or an error does not carry them.
  parsed.options.arguments = arguments;
  return parsed;
}

// The part in the middle is built from kOptions, row by row, so a new option appears here without
// further work. The text before and after it is fixed and has to be kept in step by hand, the exit
// statuses above all.
std::string UsageText() {
  constexpr std::size_t kHelpColumn = 20;
  std::string text =
      "Usage: quorrel-vask [options] [URL ...]\n"
      "Runs one crawl run in the current directory (or DIR of -P), as \"Start Vasking\" does\n"
      "in the window. Without URLs the start pages are read from \"webpages.ini\".\n"
      "\n"
      "Mandatory arguments to long options are mandatory for short options too; a long option\n"
      "may be shortened to any beginning that names no other one.\n"
      "\n";
  for (const OptionRow& row : kOptions) {
    std::string left = "  ";
    if (row.letter != 0) left += std::string("-") + row.letter + ", ";
    // Only --no-parent and --no-clobber get this extra form, as in "  -np, --no-parent".
    if (const char n = NLetterOf(row.name); n != 0) left += std::string("-n") + n + ", ";
    left += std::string("--") + row.name;
    if (row.valueName) left += std::string(" ") + row.valueName;
    text += left;
    // At least two blanks must separate an option from its description. "  -d, --depth N" has 15
    // characters and gets 5 blanks; "  -P, --directory-prefix DIR" has 28, so its description
    // starts on the next line. The test also keeps the unsigned subtraction from going below zero.
    if (left.size() + 2 <= kHelpColumn)
      text += std::string(kHelpColumn - left.size(), ' ');
    else
      text += "\n" + std::string(kHelpColumn, ' ');
    // Copied character by character so that each line break within the description is followed by
    // 20 blanks, which keeps further lines in the same column.
    for (const char* c = row.help; *c != '\0'; ++c) {
      text += *c;
      if (*c == '\n') text += std::string(kHelpColumn, ' ');
    }
    text += '\n';
  }
  text +=
      "\n"
      "Ctrl-C, SIGTERM, SIGHUP, the end of --max-time or the --quota reached stops the run at\n"
      "its next safe point; a second signal ends it at once. At the end a summary goes to\n"
      "stderr (not with -q).\n"
      "\n"
      "The proxies of http_proxy and https_proxy (or HTTPS_PROXY) are used for the hosts\n"
      "no_proxy (or NO_PROXY) does not name.\n"
      "\n"
      "Exit status: 0 when every retrieval succeeded (or there was none), 4 after a network\n"
      "failure, 5 after a TLS certificate that did not pass the check, 6 after a login asked\n"
      "for (401, 407) that could not be given or was refused, 8 after a server's error status\n"
      "or a redirect not followed, 1 after any other failure, 2 for a usage error or a refused\n"
      "URL, 130 when the run was stopped. When several of 4, 5, 6 and 8 are met the lowest\n"
      "wins, and each of them wins over 1.\n";
  return text;
}

// The version is the build's QUORREL_VERSION; without it the #error near the top stops
// compilation, so the text cannot appear with the version left out.
std::string VersionText() {
  return std::string(kRunnerName) + " (Quorrel) " + QUORREL_VERSION +
         "\n"
         "Copyright (C) 2026 The Quorrel developers\n"
         "License MIT: the MIT License <https://opensource.org/licenses/MIT>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

std::string SoftwareName() { return std::string(kRunnerName) + "/" + QUORREL_VERSION; }

// Ends with its own line break, as the usage and version texts do, so a caller prints it as it is.
std::string TryHelpLine() {
  return "Try '" + std::string(kRunnerName) + " --help' for more information.\n";
}
