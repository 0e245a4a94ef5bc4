// How the runner sets a run up on its surface before the crawl thread starts: the boxes and
// the depth field, the page and extension lists, the refused and repeated entries.

#include "cli/run_setup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli/options.h"
#include "engine/context/stop_flag.h"
#include "engine/lists/list_files.h"
#include "engine/run/crawl_run.h"
#include "engine/surface/memory_surface.h"
#include "log/activity_log.h"
#include "tests/support/engine_scope.h"
#include "tests/support/log_lines.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"

namespace {

namespace fs = std::filesystem;
using Entries = std::vector<std::string>;

RunnerOptions WithUrls(Entries urls) {
  RunnerOptions options;
  options.urls = std::move(urls);
  return options;
}

Entries DefaultExtensionEntries() {
  MemorySurface window;
  RestoreDefaultExtensions(window, /*saveToFile=*/false);
  return window.Entries(IDC_EXT_LIST);
}

// Start-up as the window does it: the stop flag cleared, the old log gone, STOP disabled.
TEST(PrepareRunTest, StartsAsTheWindowOpens) {
  EngineTestScope scope;
  ScopedTempDir directory;
  WriteFileBytes(directory.path() / kLogFileName, "an old log line\r\n");
  g_bStop = 1;
  MemorySurface window;
  window.EnableControl(IDC_STOP, true);
  const RunSetup setup = PrepareRun(window, WithUrls({"http://a.example/"}));
  EXPECT_FALSE(setup.refusal);
  EXPECT_TRUE(setup.duplicates.empty());
  EXPECT_EQ(g_bStop, 0);
  EXPECT_FALSE(window.IsControlEnabled(IDC_STOP));
  EXPECT_EQ(ListTree(directory.path()), "");
}

// The options set the boxes and the depth field, and the run's pacing and body size limit; the
// rest of the run's settings are the window's.
TEST(PrepareRunTest, OptionsSetTheBoxesTheDepthFieldAndTheRunsSettings) {
  const struct {
    const char* name;
    void (*change)(RunnerOptions&);
    bool keepSources, keepImages, siteTree;
    const char* depth;
    PacingMode pacing;
    long long maxBodyBytes;
    long long maxQueuedEntries = 0;
    long long quotaBytes = 0;
  } cases[] = {
      {"defaults", [](RunnerOptions&) {}, true, true, true, "3", PacingMode::Real, 0},
      {"--no-sources", [](RunnerOptions& o) { o.keepSources = false; }, false, true, true, "3",
       PacingMode::Real, 0},
      {"--no-images", [](RunnerOptions& o) { o.keepImages = false; }, true, false, true, "3",
       PacingMode::Real, 0},
      {"--flat", [](RunnerOptions& o) { o.siteTree = false; }, true, true, false, "3",
       PacingMode::Real, 0},
      {"-d 26", [](RunnerOptions& o) { o.depth = "26"; }, true, true, true, "26", PacingMode::Real,
       0},
      {"-d ' 2x'", [](RunnerOptions& o) { o.depth = " 2x"; }, true, true, true, " 2x",
       PacingMode::Real, 0},
      {"--no-pauses", [](RunnerOptions& o) { o.noPauses = true; }, true, true, true, "3",
       PacingMode::SkipFixedPauses, 0},
      {"--max-file-size 3k", [](RunnerOptions& o) { o.maxFileSize = 3072; }, true, true, true, "3",
       PacingMode::Real, 3072},
      {"--max-urls 20000 --quota 1k",
       [](RunnerOptions& o) {
         o.maxUrls = 20000;
         o.quota = 1024;
       },
       true, true, true, "3", PacingMode::Real, 0, 20000, 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir directory;
    RunnerOptions options = WithUrls({"http://a.example/"});
    c.change(options);
    MemorySurface window;
    const CrawlSettings settings = PrepareRun(window, options).settings;
    EXPECT_EQ(window.IsControlTicked(IDC_KEEP_SOURCES), c.keepSources);
    EXPECT_EQ(window.IsControlTicked(IDC_KEEP_IMAGES), c.keepImages);
    EXPECT_EQ(window.IsControlTicked(IDC_SITE_TREE), c.siteTree);
    EXPECT_EQ(window.ControlText(IDC_DEPTH), c.depth);
    EXPECT_EQ(settings.pacing.mode, c.pacing);
    EXPECT_FALSE(settings.pacing.pauseObserver);
    EXPECT_EQ(settings.retrieval.maxBodyBytes, c.maxBodyBytes);
    EXPECT_EQ(settings.limits.maxQueuedEntries, c.maxQueuedEntries);
    EXPECT_EQ(settings.limits.quotaBytes, c.quotaBytes);
    EXPECT_EQ(settings.retrieval.receiveSize, kMaxReceiveSize);
    EXPECT_EQ(settings.net.connectMs, NetTimeouts{}.connectMs);
    EXPECT_EQ(settings.net.receiveMs, NetTimeouts{}.receiveMs);
    EXPECT_EQ(settings.tls.caFile, "");
    EXPECT_TRUE(settings.tls.verifyPeer);
  }
}

// --jobs goes into the run's settings, with connections kept open; the pauses stay as
// --no-pauses says.
TEST(PrepareRunTest, TheJobsCountGoesIntoTheSettingsAndLeavesThePausesAlone) {
  ScopedTempDir directory;
  RunnerOptions options = WithUrls({"http://a.example/"});
  MemorySurface window;
  EXPECT_EQ(PrepareRun(window, options).settings.fetch.jobs, 1);
  EXPECT_FALSE(KeepsConnections(PrepareRun(window, options).settings.fetch));
  options.jobs = 5;
  const CrawlSettings settings = PrepareRun(window, options).settings;
  EXPECT_EQ(settings.fetch.jobs, 5);
  EXPECT_TRUE(KeepsConnections(settings.fetch));
  EXPECT_EQ(settings.pacing.mode, PacingMode::Real);
}

// The pace, the tries and the time-outs go into the run's settings; unset time-outs stay the
// window's.
TEST(PrepareRunTest, PaceTriesAndTimeOutsGoIntoTheSettings) {
  ScopedTempDir directory;
  RunnerOptions options = WithUrls({"http://a.example/"});
  MemorySurface window;
  const CrawlSettings plain = PrepareRun(window, options).settings;
  EXPECT_EQ(plain.pace.wait.count(), 0);
  EXPECT_EQ(plain.pace.limitRateBytes, 0);
  EXPECT_EQ(plain.pace.tries, 1);
  EXPECT_EQ(plain.net.connectMs, NetTimeouts{}.connectMs);
  EXPECT_EQ(plain.net.receiveMs, NetTimeouts{}.receiveMs);
  options.waitMs = 1500;
  options.randomWait = true;
  options.limitRate = 20480;
  options.tries = 4;
  options.waitRetryMs = 3000;
  options.retryOnHttpError = {404};
  options.readTimeoutMs = 5000;
  const CrawlSettings settings = PrepareRun(window, options).settings;
  EXPECT_EQ(settings.pace.wait, std::chrono::milliseconds(1500));
  EXPECT_TRUE(settings.pace.randomWait);
  EXPECT_EQ(settings.pace.limitRateBytes, 20480);
  EXPECT_EQ(settings.pace.tries, 4);
  EXPECT_EQ(settings.pace.waitRetry, std::chrono::milliseconds(3000));
  EXPECT_EQ(settings.pace.retryOnHttpError, std::vector<int>{404});
  EXPECT_EQ(settings.net.connectMs, NetTimeouts{}.connectMs);
  EXPECT_EQ(settings.net.receiveMs, 5000);
}

// --update goes into the run's settings; without it the run is no update.
TEST(PrepareRunTest, UpdateGoesIntoTheSettings) {
  ScopedTempDir directory;
  RunnerOptions options = WithUrls({"http://a.example/"});
  MemorySurface window;
  EXPECT_FALSE(PrepareRun(window, options).settings.retrieval.updateMode);
  options.update = true;
  EXPECT_TRUE(PrepareRun(window, options).settings.retrieval.updateMode);
}

TEST(PrepareRunTest, TheAddressFamilyGoesIntoTheSettings) {
  ScopedTempDir directory;
  RunnerOptions options = WithUrls({"http://[::1]:8080/"});
  MemorySurface window;
  EXPECT_EQ(PrepareRun(window, options).settings.address.families, AddressFamilies::Both);
  options.inet4Only = true;
  EXPECT_EQ(PrepareRun(window, options).settings.address.families, AddressFamilies::Inet4Only);
  options.inet4Only = false;
  options.inet6Only = true;
  EXPECT_EQ(PrepareRun(window, options).settings.address.families, AddressFamilies::Inet6Only);
}

// What the run presents to servers: nothing without options or variables; cookies kept with a
// cookie option, challenges answered with a login option, the netrc in $HOME unless
// --no-netrc, and the proxies of the environment unless --no-proxy.
TEST(PrepareRunTest, TheSessionComesFromTheOptionsAndTheEnvironment) {
  ScopedTempDir directory;
  MemorySurface window;
  std::map<std::string, std::string> environment;
  const auto lookup = [&environment](const char* name) -> const char* {
    const auto found = environment.find(name);
    return found == environment.end() ? nullptr : found->second.c_str();
  };
  RunnerOptions options = WithUrls({"http://a.example/"});
  SessionSettings none = PrepareRun(window, options, lookup).settings.session;
  EXPECT_FALSE(none.cookies.enabled || none.loginsEnabled || none.identity.userAgent);
  EXPECT_TRUE(none.login.netrcFile.empty() && none.proxy.http.host.empty());

  environment = {{"HOME", "/home/me"},
                 {"http_proxy", "http://p.test:3128"},
                 {"HTTPS_PROXY", "http://u:pw@s.test"},
                 {"no_proxy", "a.example"}};
  options.saveCookies = "c.txt";
  options.user = "me";
  SessionSettings given = PrepareRun(window, options, lookup).settings.session;
  EXPECT_TRUE(given.cookies.enabled && given.loginsEnabled);
  EXPECT_EQ(given.cookies.saveFile, "c.txt");
  EXPECT_EQ(given.login.netrcFile, "/home/me/.netrc");
  EXPECT_EQ(given.proxy.http.host + ":" + std::to_string(given.proxy.http.port), "p.test:3128");
  EXPECT_EQ(given.proxy.https.user + "@" + given.proxy.https.host, "u@s.test");
  EXPECT_EQ(given.proxy.noProxy, std::vector<std::string>{"a.example"});

  options.noNetrc = true;
  options.noProxy = true;
  given = PrepareRun(window, options, lookup).settings.session;
  EXPECT_TRUE(given.login.netrcFile.empty() && given.proxy.http.host.empty());

  options.noProxy = false;
  environment["http_proxy"] = "socks5://p.test:1080";
  const RunSetup refused = PrepareRun(window, options, lookup);
  ASSERT_TRUE(refused.refusal);
  EXPECT_EQ(refused.refusal->complaint, "proxy");
}

// --continue, --no-clobber and --spider go into the run's settings as they are given.
TEST(PrepareRunTest, WhatBecomesOfTheFilesGoesIntoTheSettings) {
  ScopedTempDir directory;
  RunnerOptions options = WithUrls({"http://a.example/"});
  MemorySurface window;
  const FileSettings none = PrepareRun(window, options).settings.files;
  EXPECT_FALSE(none.continueFiles || none.noClobber || none.spider);
  options.continueFiles = true;
  options.spider = true;
  const FileSettings given = PrepareRun(window, options).settings.files;
  EXPECT_TRUE(given.continueFiles && given.spider);
  EXPECT_FALSE(given.noClobber);
  options = WithUrls({"http://a.example/"});
  options.noClobber = true;
  EXPECT_TRUE(PrepareRun(window, options).settings.files.noClobber);
}

// The URLs of --input-file follow those of the arguments, one a line with the white space around
// it left out, blank lines and comments skipped, each checked and kept once as an argument is;
// "webpages.ini" is then not read.
TEST(PrepareRunTest, TheInputFileGivesStartPagesAfterTheArguments) {
  // clang-format off
  const struct { const char* name; std::string file; Entries urls; Entries pages; Entries noted; }
      cases[] = {
      {"lines, blanks and comments",
       "http://b/\n\n   \n  # a comment\n#http://no/\n\thttp://c/x  \r\nhttp://d\r\n", {"http://a/"},
       {"http://a/", "http://b/", "http://c/x", "http://d/"}, {}},
      {"no last line end", "http://b/x", {}, {"http://b/x"}, {}},
      {"a NUL ends its line", std::string("http://b/\0 junk\nhttp://c/\n", 26), {},
       {"http://b/", "http://c/"}, {}},
      {"given twice", "http://a/\nhttp://A/\n", {"http://a/"}, {"http://a/"},
       {"http://a/", "http://A/"}},
      {"nothing but comments, beside an argument", "# none\n", {"http://a/"}, {"http://a/"}, {}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir directory;
    WriteFileBytes(directory.path() / kPageListFile, "http://from-the-list-file/\n");
    WriteFileBytes(directory.path() / "urls.txt", c.file);
    RunnerOptions options = WithUrls(c.urls);
    options.inputFile = "urls.txt";
    MemorySurface window;
    const RunSetup setup = PrepareRun(window, options);
    EXPECT_FALSE(setup.refusal) << setup.refusal->text;
    EXPECT_EQ(window.Entries(IDC_PAGE_LIST), c.pages);
    Entries noted;
    for (const EntryNotice& notice : setup.duplicates) noted.push_back(notice.text);
    EXPECT_EQ(noted, c.noted);
  }
}

// A file that cannot be read, or that gives no URL where no argument does, refuses the run; a
// refused URL of the file is named with its line.
TEST(PrepareRunTest, AnInputFileIsRefusedLikeAnArgument) {
  // clang-format off
  const struct { const char* name; const char* inputFile; const char* bytes; const char* complaint;
                 const char* text; } cases[] = {
      {"missing", "missing.txt", nullptr, "--input-file",
       "cannot read missing.txt: No such file or directory"},
      {"a directory", "dir", nullptr, "--input-file", "cannot read dir: Is a directory"},
      {"no URL", "urls.txt", "\n# only a comment\n", "--input-file", "no URLs found in urls.txt"},
      {"a refused URL", "urls.txt", "http://a/\n\nftp://x/\n", "Error: URL's must begin with 'http://'",
       "ftp://x/ (urls.txt, line 3)"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir directory;
    fs::create_directory("dir");
    if (c.bytes) WriteFileBytes(directory.path() / c.inputFile, c.bytes);
    RunnerOptions options;
    options.inputFile = c.inputFile;
    MemorySurface window;
    const RunSetup setup = PrepareRun(window, options);
    ASSERT_TRUE(setup.refusal);
    EXPECT_EQ(setup.refusal->complaint, c.complaint);
    EXPECT_EQ(setup.refusal->text, c.text);
  }
}

// "-" reads the standard input; with -P a relative name is read from where the program started.
TEST(PrepareRunTest, TheInputFileIsStdinForADashAndReadFromTheStartingDirectory) {
  ScopedTempDir directory;
  WriteFileBytes(directory.path() / "urls.txt", "http://from-the-file/\n");
  WriteFileBytes(directory.path() / "stdin.txt", "http://from-stdin/\n");
  const int savedInput = ::dup(STDIN_FILENO);
  const int given = ::open("stdin.txt", O_RDONLY);
  ASSERT_GE(given, 0);
  ASSERT_EQ(::dup2(given, STDIN_FILENO), STDIN_FILENO);
  ::close(given);
  RunnerOptions fromStdin;
  fromStdin.inputFile = "-";
  MemorySurface window;
  const RunSetup setup = PrepareRun(window, fromStdin);
  ::dup2(savedInput, STDIN_FILENO);
  ::close(savedInput);
  EXPECT_FALSE(setup.refusal);
  EXPECT_EQ(window.Entries(IDC_PAGE_LIST), (Entries{"http://from-stdin/"}));

  RunnerOptions inRunDirectory;
  inRunDirectory.inputFile = "urls.txt";
  inRunDirectory.directory = "run";
  std::string complaint;
  ASSERT_TRUE(EnterRunDirectory(inRunDirectory, complaint)) << complaint;
  EXPECT_EQ(inRunDirectory.inputFile, (directory.path() / "urls.txt").string());
  MemorySurface other;
  EXPECT_FALSE(PrepareRun(other, inRunDirectory).refusal);
  EXPECT_EQ(other.Entries(IDC_PAGE_LIST), (Entries{"http://from-the-file/"}));
}

// The wanted extensions come from --ext, else from "extentions.ini", else the defaults; the
// start pages from the arguments, else from "webpages.ini". Neither file is ever written.
TEST(PrepareRunTest, ListsComeFromOptionsFilesOrDefaults) {
  const Entries defaults = DefaultExtensionEntries();
  const struct {
    const char* name;
    Entries extensions;    // --ext items
    const char* extFile;   // nullptr: none
    const char* pageFile;  // nullptr: none
    Entries urls;
    Entries expectedExtensions;
    Entries expectedPages;
    // clang-format off
  } cases[] = {
      {"defaults", {}, nullptr, nullptr, {"http://a/"}, defaults, {"http://a/"}},
      {"--ext in lower case", {".PNG", ".Gif"}, nullptr, nullptr, {"http://a/"}, {".gif", ".png"},
       {"http://a/"}},
      {"--ext over the file", {".gif"}, ".png\n", nullptr, {"http://a/"}, {".gif"}, {"http://a/"}},
      {"file", {}, ".png\n.gif\n", nullptr, {"http://a/"}, {".gif", ".png"}, {"http://a/"}},
      {"empty file", {}, "", nullptr, {"http://a/"}, defaults, {"http://a/"}},
      {"page file", {}, nullptr, "http://b/\nhttp://c/x\n", {}, defaults,
       {"http://b/", "http://c/x"}},
      {"arguments over the page file", {}, nullptr, "http://b/\n", {"http://a"}, defaults,
       {"http://a/"}},
      {"no page file", {}, nullptr, nullptr, {}, defaults, {}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir directory;
    if (c.extFile) WriteFileBytes(directory.path() / kExtListFile, c.extFile);
    if (c.pageFile) WriteFileBytes(directory.path() / kPageListFile, c.pageFile);
    const std::string treeBefore = ListTree(directory.path());
    RunnerOptions options = WithUrls(c.urls);
    options.extensions = c.extensions;
    MemorySurface window;
    const RunSetup setup = PrepareRun(window, options);
    EXPECT_FALSE(setup.refusal);
    EXPECT_EQ(window.Entries(IDC_EXT_LIST), c.expectedExtensions);
    EXPECT_EQ(window.Entries(IDC_PAGE_LIST), c.expectedPages);
    EXPECT_EQ(ListTree(directory.path()), treeBefore);
    if (c.extFile) {
      EXPECT_EQ(ReadFileBytes(directory.path() / kExtListFile), c.extFile);
    }
    if (c.pageFile) {
      EXPECT_EQ(ReadFileBytes(directory.path() / kPageListFile), c.pageFile);
    }
  }
}

// Arguments are checked as Add URL and Add Ext check a typed entry: the first refusal ends the
// set-up with the complaint and the entry as typed.
TEST(PrepareRunTest, TheFirstRefusedEntryIsReported) {
  const struct {
    Entries urls;
    Entries extensions;
    const char* complaint;
    const char* text;
    // clang-format off
  } cases[] = {
      {{"http://a/", "ftp://a/x"}, {}, "Error: URL's must begin with 'http://'", "ftp://a/x"},
      {{"HTTP://a/"}, {}, "Error: URL's must begin with 'http://'", "HTTP://a/"},
      {{"http://"}, {}, "Error: URL's must have a server name", "http://"},
      {{"http://[::1]/", "http://[::1/"}, {}, "Error: URL's must have a server name",
       "http://[::1/"},
      {{"http://a", "http://a", "http://", "ftp://a/"}, {},
       "Error: URL's must have a server name", "http://"},
      {{"http://a/"}, {".gif", "png"}, "Error: File extentions must begin with a '.'", "png"},
      {{"http://a/"}, {"GIF", "png"}, "Error: File extentions must begin with a '.'", "GIF"},
      // A refused URL comes first: the extensions are not looked at.
      {{"http://"}, {"png"}, "Error: URL's must have a server name", "http://"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ScopedTempDir directory;
    WriteFileBytes(directory.path() / kLogFileName, "an old log line\r\n");
    RunnerOptions options = WithUrls(c.urls);
    options.extensions = c.extensions;
    MemorySurface window;
    const RunSetup setup = PrepareRun(window, options);
    ASSERT_TRUE(setup.refusal);
    EXPECT_EQ(setup.refusal->complaint, c.complaint);
    EXPECT_EQ(setup.refusal->text, c.text);
    EXPECT_EQ(ListTree(directory.path()), "");  // the old log is gone all the same
  }
}

// An entry given twice is kept once, and each repeat is noted as the window notes it.
TEST(PrepareRunTest, RepeatedEntriesAreKeptOnceAndNoted) {
  ScopedTempDir directory;
  RunnerOptions options =
      WithUrls({"http://a", "http://a/", "http://a/b.html", "http://a/B.HTML", "http://a/b.html"});
  options.extensions = {".gif", ".GIF", ".png"};
  MemorySurface window;
  const RunSetup setup = PrepareRun(window, options);
  EXPECT_FALSE(setup.refusal);
  EXPECT_EQ(window.Entries(IDC_PAGE_LIST), (Entries{"http://a/", "http://a/b.html"}));
  EXPECT_EQ(window.Entries(IDC_EXT_LIST), (Entries{".gif", ".png"}));
  std::vector<std::pair<std::string, std::string>> noted;
  for (const EntryNotice& notice : setup.duplicates)
    noted.emplace_back(notice.complaint, notice.text);
  EXPECT_EQ(noted, (std::vector<std::pair<std::string, std::string>>{
                       {"Duplicate URL Entered", "http://a/"},
                       {"Duplicate URL Entered", "http://a/B.HTML"},
                       {"Duplicate URL Entered", "http://a/b.html"},
                       {"Duplicate Extention Entered", ".gif"},
                   }));
}

// https: the option ticked for the engine, https URL arguments accepted only with it, the TLS
// settings taken over, a CA file that cannot be read refused, and a run that checks nothing says
// so at its start.
TEST(PrepareRunTest, HttpsOptionsSetTheMenuItemAndTheTlsSettings) {
  EngineTestScope scope;
  ScopedTempDir directory;
  WriteCertificatePem(directory.path() / "ca.pem", TestCertificates::Get().ca.certificate);

  RunnerOptions plain = WithUrls({"https://a/"});
  MemorySurface window;
  RunSetup setup = PrepareRun(window, plain);
  ASSERT_TRUE(setup.refusal);
  EXPECT_EQ(setup.refusal->complaint, "Error: URL's must begin with 'http://'");
  EXPECT_FALSE(window.IsControlTicked(IDM_FETCH_HTTPS));

  RunnerOptions secure = WithUrls({"https://a", "http://b/"});
  secure.https = true;
  secure.caCertificate = (directory.path() / "ca.pem").string();
  MemorySurface secureWindow;
  setup = PrepareRun(secureWindow, secure);
  EXPECT_FALSE(setup.refusal);
  EXPECT_TRUE(secureWindow.IsControlTicked(IDM_FETCH_HTTPS));
  EXPECT_EQ(secureWindow.Entries(IDC_PAGE_LIST), (Entries{"https://a/", "http://b/"}));
  EXPECT_EQ(setup.settings.tls.caFile, secure.caCertificate);
  EXPECT_TRUE(setup.settings.tls.verifyPeer);
  EXPECT_EQ(ListTree(directory.path()), "ca.pem\n");

  RunnerOptions unchecked = secure;
  unchecked.noCheckCertificate = true;
  MemorySurface uncheckedWindow;
  setup = PrepareRun(uncheckedWindow, unchecked);
  EXPECT_FALSE(setup.refusal);
  EXPECT_FALSE(setup.settings.tls.verifyPeer);
  EXPECT_EQ(LogLines(), Entries{LogLine(0, kUncheckedCertificatesLine)});

  RunnerOptions missing = secure;
  missing.caCertificate = "missing.pem";
  MemorySurface missingWindow;
  setup = PrepareRun(missingWindow, missing);
  ASSERT_TRUE(setup.refusal);
  EXPECT_EQ(setup.refusal->complaint, "--ca-certificate");
  EXPECT_EQ(setup.refusal->text.rfind("cannot read CA certificates from missing.pem: ", 0), 0u)
      << setup.refusal->text;
  EXPECT_EQ(missingWindow.ListCount(IDC_PAGE_LIST), 0);
}

// No URL arguments and no "webpages.ini": the run takes nothing, walks its levels and ends
// normally; the depth went into the field as typed, so the engine's range rule applies.
// --offline-copy ticks the window's menu item, which the run reads as it starts; nothing else
// of the run's set-up changes with it.
TEST(PrepareRunTest, OfflineCopyTicksTheMenuItem) {
  ScopedTempDir directory;
  for (bool offlineCopy : {false, true}) {
    RunnerOptions options = WithUrls({"http://a.example/"});
    options.offlineCopy = offlineCopy;
    MemorySurface window;
    const RunSetup setup = PrepareRun(window, options);
    EXPECT_FALSE(setup.refusal);
    EXPECT_EQ(window.IsControlTicked(IDM_OFFLINE_COPY), offlineCopy);
    EXPECT_FALSE(window.IsControlTicked(IDM_FETCH_HTTPS));
    EXPECT_TRUE(window.IsControlTicked(IDC_KEEP_SOURCES));
    EXPECT_TRUE(window.IsControlTicked(IDC_SITE_TREE));
    EXPECT_EQ(window.Entries(IDC_PAGE_LIST), (Entries{"http://a.example/"}));
  }
}

TEST(PrepareRunTest, WithoutAnyPageTheRunTakesNothing) {
  const std::vector<std::string> emptyLevel = {"Retrieving Web Pages 0 to 0",
                                               "Retrieving Img Tags 0 to 0"};
  const struct {
    const char* depth;
    Entries expected;
  } cases[] = {
      {"3",
       {"Started Vask Thread", "Recursion Level 1 of 3", emptyLevel[0], emptyLevel[1],
        "Recursion Level 2 of 3", emptyLevel[0], emptyLevel[1], "Recursion Level 3 of 3",
        emptyLevel[0], emptyLevel[1], "Ending Vask Thread"}},
      {"26",
       {"Started Vask Thread", "Maximum recursion level out of range... defaulting to 1",
        "Recursion Level 1 of 1", emptyLevel[0], emptyLevel[1], "Ending Vask Thread"}},
      {"-1",
       {"Started Vask Thread", "Maximum recursion level out of range... defaulting to 1",
        "Recursion Level 1 of 1", emptyLevel[0], emptyLevel[1], "Ending Vask Thread"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    EngineTestScope scope;
    ScopedTempDir directory;
    RunnerOptions options;
    options.depth = c.depth;
    MemorySurface window;
    ASSERT_FALSE(PrepareRun(window, options).refusal);
    CrawlThreadProc(&window, TestSettings());
    EXPECT_EQ(LogMessagesAt(0), c.expected);
    EXPECT_EQ(ListTree(directory.path()), "qr.log\n");
  }
}

// --warc-file NAME and --warc-cdx go into the run's settings as NAME.warc.gz and its index, with
// the runner's name and the arguments for the warcinfo record; without it nothing is archived.
TEST(PrepareRunTest, TheArchiveGoesIntoTheSettings) {
  ScopedTempDir directory;
  RunnerOptions options = WithUrls({"http://a.example/"});
  MemorySurface window;
  EXPECT_EQ(PrepareRun(window, options).settings.archive.warcFile, "");
  options.warcFile = "site";
  options.warcCdx = true;
  options.arguments = {"--warc-file", "site", "--warc-cdx", "http://a.example/"};
  const ArchiveSettings archive = PrepareRun(window, options).settings.archive;
  EXPECT_EQ(archive.warcFile, "site.warc.gz");
  EXPECT_TRUE(archive.cdx);
  EXPECT_EQ(archive.software, "quorrel-vask/1.0");
  EXPECT_EQ(archive.arguments, options.arguments);
}

// --render switches page scripts on for the run; QUORREL_CHROMIUM names the browser instead of
// the "chromium" found on PATH.
TEST(PrepareRunTest, RenderGoesIntoTheSettingsWithTheBrowserNamed) {
  ScopedTempDir directory;
  RunnerOptions options = WithUrls({"http://a.example/"});
  options.offlineCopy = true;
  MemorySurface window;
  ::unsetenv("QUORREL_CHROMIUM");
  EXPECT_FALSE(PrepareRun(window, options).settings.render.enabled);
  options.render = true;
  const RenderSettings render = PrepareRun(window, options).settings.render;
  EXPECT_TRUE(render.enabled);
  EXPECT_EQ(render.browser, "chromium");
  ::setenv("QUORREL_CHROMIUM", "/opt/chromium/chrome", 1);
  EXPECT_EQ(PrepareRun(window, options).settings.render.browser, "/opt/chromium/chrome");
  ::unsetenv("QUORREL_CHROMIUM");
}

}  // namespace
