#include "cli/run_setup.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/text_util.h"
#include "cli/input_file.h"
#include "engine/context/https_retrieval.h"
#include "engine/context/stop_flag.h"
#include "engine/lists/list_files.h"
#include "engine/lists/url_entry.h"
#include "log/activity_log.h"

namespace {

// Adds each URL as Add URL would, without its list file. Stops at the first refused URL.
void AddUrlArguments(ControlSurface& window, const std::vector<std::string>& urls, bool https,
                     RunSetup& setup) {
  for (std::string url : urls) {
    const UrlEntryVerdict verdict = CheckUrlEntry(url, https);
    if (verdict != UrlEntryVerdict::Accepted) {
      setup.refusal = EntryNotice{UrlEntryComplaint(verdict), url};
      return;
    }
    if (window.ListFindExact(IDC_PAGE_LIST, url) != -1) {
      setup.duplicates.push_back({kDuplicateUrlComplaint, url});
      continue;
    }
    window.ListAdd(IDC_PAGE_LIST, url);
  }
}

// Adds each extension as Add Ext would. The window's extension field turns letters into
// lower case as they are typed, so the same happens here.
void AddExtensionArguments(ControlSurface& window, const std::vector<std::string>& extensions,
                           RunSetup& setup) {
  for (const std::string& typed : extensions) {
    const std::string extension = LowerCopy(typed);
    const ExtensionEntryVerdict verdict = CheckExtensionEntry(window, extension);
    if (verdict == ExtensionEntryVerdict::Empty) continue;
    if (verdict == ExtensionEntryVerdict::NoDot) {
      setup.refusal = EntryNotice{ExtensionEntryComplaint(verdict), typed};
      return;
    }
    if (verdict == ExtensionEntryVerdict::Duplicate) {
      setup.duplicates.push_back({ExtensionEntryComplaint(verdict), extension});
      continue;
    }
    window.ListAdd(IDC_EXT_LIST, extension);
  }
}

void ApplySettings(MemorySurface& window, const RunnerOptions& options) {
  window.SetTicked(IDC_KEEP_SOURCES, options.keepSources);
  window.SetTicked(IDC_KEEP_IMAGES, options.keepImages);
  window.SetTicked(IDC_SITE_TREE, options.siteTree);
  window.SetTicked(IDM_FETCH_HTTPS, options.https);
  window.SetTicked(IDM_OFFLINE_COPY, options.offlineCopy);
  // As typed: the crawl run applies its own range rule to the field's text.
  window.SetControlText(IDC_DEPTH, options.depth);
}

// Adds the URLs of --input-file after those of the arguments, each checked as they are; a
// refused one is named with its line. A file that cannot be read, or that holds no URL while no
// argument gave one, refuses the run.
void AddInputFileUrls(ControlSurface& window, const RunnerOptions& options, RunSetup& setup) {
  std::vector<InputUrl> urls;
  std::string complaint;
  if (!ReadInputFile(options.inputFile, urls, complaint)) {
    setup.refusal = EntryNotice{"--input-file", complaint};
    return;
  }
  if (urls.empty() && options.urls.empty()) {
    setup.refusal = EntryNotice{"--input-file", "no URLs found in " + options.inputFile};
    return;
  }
  for (const InputUrl& input : urls) {
    AddUrlArguments(window, {input.url}, options.https, setup);
    if (setup.refusal) {
      setup.refusal->text +=
          " (" + options.inputFile + ", line " + std::to_string(input.line) + ")";
      return;
    }
  }
}

void FillPageList(ControlSurface& window, const RunnerOptions& options, RunSetup& setup) {
  if (options.urls.empty() && options.inputFile.empty()) {
    LoadListFromFile(window, IDC_PAGE_LIST, kPageListFile);
    return;
  }
  AddUrlArguments(window, options.urls, options.https, setup);
  if (!setup.refusal && !options.inputFile.empty()) AddInputFileUrls(window, options, setup);
}

void FillExtensionList(ControlSurface& window, const RunnerOptions& options, RunSetup& setup) {
  if (!options.extensions.empty()) {
    AddExtensionArguments(window, options.extensions, setup);
    return;
  }
  LoadListFromFile(window, IDC_EXT_LIST, kExtListFile);
  if (window.ListCount(IDC_EXT_LIST) == 0) RestoreDefaultExtensions(window, /*saveToFile=*/false);
}

// The pace, the tries and the time-outs of the run: unset time-outs stay the window's.
void ApplyPaceSettings(const RunnerOptions& options, CrawlSettings& settings) {
  PaceSettings& pace = settings.pace;
  pace.wait = std::chrono::milliseconds(options.waitMs);
  pace.randomWait = options.randomWait;
  pace.limitRateBytes = options.limitRate;
  pace.tries = options.tries;
  pace.waitRetry = std::chrono::milliseconds(options.waitRetryMs);
  pace.retryOnHttpError = options.retryOnHttpError;
  if (options.connectTimeoutMs) settings.net.connectMs = *options.connectTimeoutMs;
  if (options.readTimeoutMs) settings.net.receiveMs = *options.readTimeoutMs;
}

// The settings of the run; a CA file that cannot be read refuses the run. The TLS settings are
// tried out only where TLS may be used, and without the system's trusted certificates, which
// take about 5 MB and some tens of milliseconds to load: the run loads them once, at its first
// https URL, and a run of http alone never.
void ApplyRunSettings(const RunnerOptions& options, RunSetup& setup) {
  CrawlSettings& settings = setup.settings;
  settings.pacing.mode = options.noPauses ? PacingMode::SkipFixedPauses : PacingMode::Real;
  settings.retrieval.maxBodyBytes = options.maxFileSize;
  settings.limits.maxQueuedEntries = options.maxUrls;
  settings.limits.quotaBytes = options.quota;
  settings.fetch.jobs = options.jobs;
  settings.retrieval.updateMode = options.update;
  settings.scope = options.scope;
  settings.files = FileSettings{options.continueFiles, options.noClobber, options.spider};
  settings.tls = TlsSettings{options.caCertificate, !options.noCheckCertificate};
  if (options.inet4Only) settings.address.families = AddressFamilies::Inet4Only;
  if (options.inet6Only) settings.address.families = AddressFamilies::Inet6Only;
  ApplyPaceSettings(options, settings);
  settings.render.enabled = options.render;
  if (const char* browser = std::getenv("QUORREL_CHROMIUM"); browser && *browser)
    settings.render.browser = browser;
  if (!options.warcFile.empty())
    settings.archive = ArchiveSettings{options.warcFile + ".warc.gz", options.warcCdx,
                                       SoftwareName(), options.arguments};
  std::string error;
  const bool mayUseTls = options.https || !options.caCertificate.empty();
  if (mayUseTls && !CheckTlsSettings(settings.tls, error))
    setup.refusal = EntryNotice{"--ca-certificate", error};
}

// What the run presents to servers. Cookies are kept whenever a cookie option is given; logins
// are answered whenever a login option is; the netrc is the user's ~/.netrc.
void ApplySessionSettings(const RunnerOptions& options, const EnvironmentLookup& environment,
                          RunSetup& setup) {
  SessionSettings& session = setup.settings.session;
  session.identity = IdentitySettings{options.userAgent, options.headers};
  CookieSettings& cookies = session.cookies;
  cookies.loadFile = options.loadCookies;
  cookies.saveFile = options.saveCookies;
  cookies.keepSessionCookies = options.keepSessionCookies;
  cookies.refused = options.noCookies;
  cookies.enabled =
      !options.loadCookies.empty() || !options.saveCookies.empty() || options.keepSessionCookies;
  LoginSettings& login = session.login;
  login.userGiven = options.user.has_value();
  login.passwordGiven = options.password.has_value();
  login.user = options.user.value_or("");
  login.password = options.password.value_or("");
  session.loginsEnabled = login.userGiven || login.passwordGiven;
  const char* home = environment("HOME");
  if (!options.noNetrc && home && *home) login.netrcFile = std::string(home) + "/.netrc";
  if (options.noProxy) return;
  std::string complaint;
  if (!ProxiesFromEnvironment(environment, session.proxy, complaint))
    setup.refusal = EntryNotice{"proxy", complaint};
}

// A file name of an option made absolute against the current directory; an empty one stays
// empty. false, with what went wrong in `complaint`, when it cannot be.
bool MadeAbsolute(std::string& name, const char* option, std::string& complaint) {
  if (name.empty()) return true;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(name, error);
  if (error) {
    complaint = std::string("cannot find ") + option + " " + name + ": " + error.message();
    return false;
  }
  name = absolute.string();
  return true;
}

}  // namespace

bool EnterRunDirectory(RunnerOptions& options, std::string& complaint) {
  namespace fs = std::filesystem;
  if (options.directory.empty()) return true;
  if (!MadeAbsolute(options.caCertificate, "--ca-certificate", complaint) ||
      !MadeAbsolute(options.warcFile, "--warc-file", complaint) ||
      !MadeAbsolute(options.loadCookies, "--load-cookies", complaint) ||
      !MadeAbsolute(options.saveCookies, "--save-cookies", complaint) ||
      (options.inputFile != "-" && !MadeAbsolute(options.inputFile, "--input-file", complaint)))
    return false;
  std::error_code error;
  const std::string& directory = options.directory;
  fs::create_directories(directory, error);
  if (error) {
    complaint = "cannot make the directory " + directory + ": " + error.message();
    return false;
  }
  if (::chdir(directory.c_str()) != 0) {
    complaint =
        "cannot enter the directory " + directory + ": " + std::generic_category().message(errno);
    return false;
  }
  return true;
}

RunSetup PrepareRun(MemorySurface& window, const RunnerOptions& options,
                    const EnvironmentLookup& environment) {
  RunSetup setup;
  g_bStop = 0;
  DeleteLogFile();  // a missing or undeletable log is no reason to stop
  window.EnableControl(IDC_STOP, false);
  ApplySettings(window, options);
  ApplyRunSettings(options, setup);
  if (setup.refusal) return setup;
  ApplySessionSettings(options, environment, setup);
  if (setup.refusal) return setup;
  FillPageList(window, options, setup);
  if (setup.refusal) return setup;
  FillExtensionList(window, options, setup);
  if (setup.refusal) return setup;
  if (options.noCheckCertificate) LogMessage(kUncheckedCertificatesLine, 0);
  return setup;
}
