// Whole crawl runs against servers, pages and files that misbehave on purpose. Every case must
// end the run normally, write nothing outside the run's directory, keep memory bounded, leave
// no descriptor open and say in "qr.log" what happened.
//
// Layout of every case, inside a fresh temporary directory ROOT:
//   ROOT/sentinel/keep.txt   a sibling that nothing may touch
//   ROOT/a/b/run/            the current directory of the run; "../.." still lies inside ROOT
// Hosts other than 127.0.0.1 never reach the network: links to them are queued as objects while
// "Keep Images" is unticked, so they are checked as queue entries and placements only.
// The TLS cases run with https switched on against TLS test servers that trust the test CA.
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/url_userinfo.h"
#include "engine/context/crawl_context.h"
#include "engine/context/stop_flag.h"
#include "engine/links/url_split.h"
#include "engine/lists/list_files.h"
#include "engine/placement/fs_mapping.h"
#include "engine/placement/local_placement.h"
#include "engine/run/crawl_run.h"
#include "engine/surface/memory_surface.h"
#include "log/activity_log.h"
#include "tests/support/engine_scope.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/log_lines.h"
#include "tests/support/refusing_port.h"
#include "tests/support/remove_tree.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"
#include "tests/support/test_http_server.h"
#include "tests/support/test_tls_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kConnectMs = 2000;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Instrumented, a 1 MiB header over TLS can take longer than a second on a loaded machine.
constexpr int kReceiveMs = 3000;
constexpr const char* kHeaderTimeOutLine =
    "Timed out after 3 s waiting for the header from 127.0.0.1";
#else
constexpr int kReceiveMs = 1000;
constexpr const char* kHeaderTimeOutLine =
    "Timed out after 1 s waiting for the header from 127.0.0.1";
#endif
// A run that takes longer than this is taken for a hang; STOP is then pressed to free the test.
constexpr auto kRunDeadline = 60s;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers keep freed memory in quarantine and add shadow memory; only a runaway shows.
constexpr long kPeakRssGrowthLimitKb = 1024 * 1024;
#else
constexpr long kPeakRssGrowthLimitKb = 64 * 1024;
#endif

// ---------------------------------------------------------------------------------------------
// What the process holds: memory and descriptors.

long StatusFieldKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.compare(0, prefix.size(), prefix) == 0) return std::stol(line.substr(prefix.size()));
  return -1;
}

// Starts a new peak-memory reading; false where the kernel does not allow it.
bool ResetPeakRss() {
  std::ofstream clearRefs("/proc/self/clear_refs");
  clearRefs << "5";
  clearRefs.flush();
  return static_cast<bool>(clearRefs);
}

// Every open descriptor with what it refers to.
std::map<int, std::string> OpenDescriptors() {
  std::map<int, std::string> open;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return open;
  const int own = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd == own) continue;
    char target[512] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    open[fd] = length > 0 ? std::string(target, static_cast<std::size_t>(length)) : "?";
  }
  ::closedir(dir);
  return open;
}

std::string Describe(const std::map<int, std::string>& descriptors) {
  std::string text;
  for (const auto& [fd, target] : descriptors) text += std::to_string(fd) + " -> " + target + "\n";
  return text;
}

// ---------------------------------------------------------------------------------------------
// The log's own shape.

// Whether a line (without its CR LF) has the shape LogMessage gives it: a time text, two blanks,
// an indent and " - ", and then no control byte but the CR that a status line brings before the
// full stop of its error line, and no C1 control character in UTF-8 (C2 80 to C2 9F). A line of
// any other shape began where outside bytes broke one.
bool IsLogLine(const std::string& line) {
  static const char* const kIndents[] = {"", "+---", "+-------", "+-----------"};
  if (line.size() < 29) return false;
  for (std::size_t blank : {3u, 7u, 10u, 19u, 24u, 25u})  // "Www Mmm DD hh:mm:ss YYYY  "
    if (line[blank] != ' ') return false;
  if (line[13] != ':' || line[16] != ':') return false;
  bool indented = false;
  for (const char* indent : kIndents) {
    const std::string lead = std::string(indent) + " - ";
    indented = indented || line.compare(26, lead.size(), lead) == 0;
  }
  if (!indented) return false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(line[i]);
    const bool crOfStatusLine = byte == '\r' && i + 2 == line.size() && line.back() == '.' &&
                                line.find(" - ERROR -- ") != std::string::npos;
    if ((byte < 0x20 || byte == 0x7F) && !crOfStatusLine) return false;
    const bool c1 = byte == 0xC2 && i + 1 < line.size() &&
                    static_cast<unsigned char>(line[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(line[i + 1]) <= 0x9F;
    if (c1) return false;
  }
  return true;
}

// Every line of "qr.log" came whole from LogMessage (empty lines are written for empty texts).
void ExpectOnlyWholeLogLines() {
  const std::string log = ReadFileBytes(kLogFileName);
  std::size_t start = 0;
  for (std::size_t end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2) {
    const std::string line = log.substr(start, end - start);
    if (line.empty()) continue;
    EXPECT_TRUE(IsLogLine(line)) << "a forged line: " << line.substr(0, 300);
  }
  EXPECT_EQ(start, log.size()) << "the log ends in the middle of a line";
}

// ---------------------------------------------------------------------------------------------
// The file system around the run.

// Every entry below root except the run directory's contents, with the bytes of each file, so
// a file changed through a link shows as well as one made.
std::string ListingOutside(const fs::path& root, const fs::path& run) {
  std::set<std::string> names;
  std::error_code ignored;
  for (auto it = fs::recursive_directory_iterator(root, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    const fs::path& path = it->path();
    std::string name = fs::relative(path, root, ignored).string();
    if (path == run) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink(ignored)) {
      name += " -> " + fs::read_symlink(path, ignored).string();
    } else if (it->is_directory(ignored)) {
      name += "/";
    } else {
      name += " = " + ReadFileBytes(path);
    }
    names.insert(name);
  }
  std::string listing;
  for (const auto& name : names) listing += name + "\n";
  return listing;
}

// Absolute places that a climbing or absolute path from a server would reach first.
std::vector<fs::path> EscapeProbes(const fs::path& root) {
  return {"/etc/x", "/x", "/x.html", root.parent_path() / "x", root.parent_path() / "x.html"};
}

// ---------------------------------------------------------------------------------------------
// One run and what a case may arrange and check.

class Harness {
 public:
  Harness(TestHttpServer& testServer, MemorySurface& runSurface, CrawlSettings& runSettings,
          fs::path runRoot, fs::path runDirectory)
      : server(testServer),
        surface(runSurface),
        settings(runSettings),
        root(std::move(runRoot)),
        run(std::move(runDirectory)) {}

  TestHttpServer& server;
  MemorySurface& surface;
  CrawlSettings& settings;  // what the run is started with; a case may set its limits
  const fs::path root;
  const fs::path run;
  // Things a case keeps alive for the length of its run (a refusing port, say).
  std::vector<std::shared_ptr<void>> keep;

  std::string Url(const std::string& path) const { return server.Url(path); }
  std::string Site() const { return "127.0.0.1"; }
  void StartAt(const std::string& url) { surface.ListAdd(IDC_PAGE_LIST, url); }
  void StartAtPath(const std::string& path) { StartAt(Url(path)); }
  void Depth(int depth) { surface.SetControlText(IDC_DEPTH, std::to_string(depth)); }
  void ServePage(const std::string& path, const std::string& body) {
    server.Serve(path, Response::Ok("text/html", body));
  }

  std::vector<std::string> Log() const { return LogLines(); }

  // Some log line holds the text.
  void LogShows(const std::string& text) const {
    for (const auto& line : LogLines())
      if (line.find(text) != std::string::npos) return;
    ADD_FAILURE() << "no log line holds \"" << Shorten(text) << "\"; the log:\n" << LogSummary();
  }
  void LogNeverShows(const std::string& text) const {
    for (const auto& line : LogLines())
      if (line.find(text) != std::string::npos)
        ADD_FAILURE() << "log line holds \"" << Shorten(text) << "\": " << Shorten(line);
  }
  int LogCount(const std::string& text) const {
    int count = 0;
    for (const auto& line : LogLines()) count += line.find(text) != std::string::npos;
    return count;
  }

  std::vector<std::string> Paths() const { return server.RequestPaths(); }
  bool Requested(const std::string& path) const {
    for (const auto& requested : server.RequestPaths())
      if (requested == path) return true;
    return false;
  }
  std::vector<std::string> Objects() const { return surface.Entries(IDC_TOKEN_LIST); }
  std::vector<std::string> Pages() const { return surface.Entries(IDC_PAGE_LIST); }

  static std::string Shorten(const std::string& text) {
    std::string shown;
    for (char c : text.substr(0, 200)) shown += c == '\r' ? std::string("\\r") : std::string(1, c);
    if (text.size() > 200) shown += "...(" + std::to_string(text.size()) + " bytes)";
    return shown;
  }

 private:
  static std::string LogSummary() {
    std::string summary;
    const auto lines = LogLines();
    for (std::size_t i = 0; i < lines.size() && i < 60; ++i) summary += Shorten(lines[i]) + "\n";
    return summary;
  }
};

struct HostileCase {
  const char* name;
  std::function<void(Harness&)> arrange;
  std::function<void(Harness&)> check;
  bool logWritable = true;  // false where the case takes the log away on purpose
  bool overTls = false;     // the server speaks TLS, https is on and the test CA trusted
};

void PrintTo(const HostileCase& hostile, std::ostream* out) { *out << hostile.name; }

std::string Header(const std::string& type) {
  return "HTTP/1.0 200 OK\r\nContent-Type: " + type + "\r\n\r\n";
}

// The same with a Content-Length line.
std::string LengthHeader(const std::string& type, long long length) {
  return "HTTP/1.0 200 OK\r\nContent-Type: " + type +
         "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

// A TLS 1.2 or 1.3 application-data record of 32 bytes that no session key decrypts.
std::string UndecryptableTlsRecord() {
  return std::string("\x17\x03\x03\x00\x20", 5) + std::string(32, 'x');
}

// A page at "/" that links to `links`, served at the given depth.
void LinkingPage(Harness& h, const std::string& markup, int depth) {
  h.ServePage("/", markup);
  h.StartAtPath("/");
  h.Depth(depth);
}

// ----- broken servers -------------------------------------------------------------------------

std::vector<HostileCase> BrokenServerCases() {
  return {
      {"HeaderOfOneMebibyteWithoutBlankLine",
       [](Harness& h) {
         h.server.Serve("/p",
                        Response::Raw("HTTP/1.0 200 OK\r\nX-Fill: " + std::string(1 << 20, 'a')));
         h.StartAtPath("/p");
       },
       [](Harness& h) {
         h.LogShows("Header from 127.0.0.1 is longer than 65536 bytes");
         h.LogShows("ERROR -- HTTP/1.0 200 OK\r.");
         EXPECT_FALSE(fs::exists(h.run / "127.0.0.1"));
       }},
      {"StatusLineOfOneMebibyte",
       [](Harness& h) {
         h.server.Serve("/p", Response::Raw(std::string(1 << 20, 'H')));
         h.StartAtPath("/p");
       },
       [](Harness& h) {
         h.LogShows("is longer than 65536 bytes");
         // The error line carries what came of the status line, no more than the cap.
         h.LogShows("ERROR -- HHHH");
         for (const auto& line : h.Log()) EXPECT_LT(line.size(), 65536u + 64);
       }},
      {"EndlessShortHeaderLines",
       [](Harness& h) {
         std::string lines;
         for (int i = 0; i < 300000; ++i) lines += "X: y\r\n";
         h.server.Serve("/p", Script().Send("HTTP/1.0 200 OK\r\n").Send(lines).StaySilent());
         h.StartAtPath("/p");
       },
       [](Harness& h) {
         h.LogShows("Header from 127.0.0.1 is longer than 65536 bytes");
         h.LogShows("ERROR -- HTTP/1.0 200 OK\r.");
       }},
      {"AcceptsAndNeverAnswers",
       [](Harness& h) {
         h.server.Serve("/p", Script().StaySilent());
         h.StartAtPath("/p");
       },
       [](Harness& h) {
         h.LogShows(kHeaderTimeOutLine);
         h.LogShows("ERROR -- .");
       }},
      {"DripsAByteEveryHalfSecondThroughTheHeader",
       [](Harness& h) {
         // 200 s of header at this pace: only a limit on the whole header ends it early.
         h.server.Serve("/p", Script().Drip("HTTP/1.0 200 OK\r\nX-Drip: " + std::string(400, 'd') +
                                                "\r\n\r\n<img src=\"x.gif\">",
                                            500));
         h.StartAtPath("/p");
       },
       [](Harness& h) {
         h.LogShows(kHeaderTimeOutLine);
         h.LogShows("ERROR -- H");  // the part of the status line that came in time
         EXPECT_TRUE(h.Objects().empty());
       }},
      {"ClosesAtOnce",
       [](Harness& h) {
         h.server.Serve("/p", Script().Close());
         h.StartAtPath("/p");
       },
       [](Harness& h) { h.LogShows("ERROR -- ."); }},
      {"ResetsInTheMiddleOfTheBody",
       [](Harness& h) {
         h.server.Serve("/p.bin",
                        Script()
                            .Send(Header("application/octet-stream") + std::string(3000, 'b'))
                            .Pause(200)
                            .Reset());
         h.StartAtPath("/p.bin");
       },
       [](Harness& h) {
         // What arrived before the reset is kept, and the log says how much that was and that
         // the body ended there by a reset.
         const std::string stored = ReadFileBytes(h.run / "127.0.0.1" / "p.bin");
         EXPECT_LE(stored.size(), 3000u);
         h.LogShows("Connection reset after " + std::to_string(stored.size()) + " bytes");
         h.LogNeverShows("Read ");
       }},
      {"ResetAfterHalfOfTheContentLength",
       [](Harness& h) {
         h.server.Serve("/half.bin", Script()
                                         .Send(LengthHeader("application/octet-stream", 100000) +
                                               std::string(50000, 'h'))
                                         .Pause(200)
                                         .Reset());
         h.StartAtPath("/half.bin");
       },
       [](Harness& h) {
         const std::string stored = ReadFileBytes(h.run / "127.0.0.1" / "half.bin");
         EXPECT_LE(stored.size(), 50000u);
         h.LogShows("Connection reset after " + std::to_string(stored.size()) + " of 100000 bytes");
         h.LogNeverShows("Read ");
       }},
      {"ClosedShortOfTheContentLength",
       [](Harness& h) {
         h.server.Serve("/short.bin",
                        Script().Send(LengthHeader("application/octet-stream", 100000) +
                                      std::string(50000, 's')));
         h.StartAtPath("/short.bin");
       },
       [](Harness& h) {
         EXPECT_EQ(ReadFileBytes(h.run / "127.0.0.1" / "short.bin"), std::string(50000, 's'));
         h.LogShows("Connection closed after 50000 of 100000 bytes (Content-Length)");
         h.LogNeverShows("Read ");
       }},
      {"ClosedAfterTheWholeContentLength",
       [](Harness& h) {
         h.server.Serve("/whole.bin", Script().Send(LengthHeader("application/octet-stream", 5000) +
                                                    std::string(5000, 'w')));
         h.StartAtPath("/whole.bin");
       },
       [](Harness& h) {
         EXPECT_EQ(ReadFileBytes(h.run / "127.0.0.1" / "whole.bin"), std::string(5000, 'w'));
         h.LogShows("Read 5000 bytes");
       }},
      {"RefusedPort",
       [](Harness& h) {
         auto refusing = std::make_shared<RefusingPort>();
         h.keep.push_back(refusing);
         h.StartAt("http://127.0.0.1:" + std::to_string(refusing->port()) + "/");
       },
       [](Harness& h) {
         h.LogShows("Connection to 127.0.0.1 failed");
         EXPECT_EQ(h.surface.ControlText(IDC_HOST), "Nobody");
       }},
  };
}

// ----- redirects ------------------------------------------------------------------------------

// A page that redirects to `location`, as the start of the run.
void RedirectTo(Harness& h, const std::string& location) {
  h.server.Serve("/moved", Response::Redirect(location));
  h.StartAtPath("/moved");
}

// Every request is the fixed five lines, whatever a Location held: no line end of the server's
// making reaches the request.
void NoInjectedHeader(Harness& h) {
  for (const auto& request : h.server.Requests()) {
    std::size_t lineEnds = 0;
    for (std::size_t at = 0; (at = request.raw.find("\r\n", at)) != std::string::npos; at += 2)
      ++lineEnds;
    std::size_t bareEnds = 0;
    for (std::size_t i = 0; i < request.raw.size(); ++i) {
      const bool crOfPair =
          request.raw[i] == '\r' && i + 1 < request.raw.size() && request.raw[i + 1] == '\n';
      const bool lfOfPair = request.raw[i] == '\n' && i > 0 && request.raw[i - 1] == '\r';
      bareEnds += (request.raw[i] == '\r' && !crOfPair) || (request.raw[i] == '\n' && !lfOfPair);
    }
    EXPECT_EQ(lineEnds, 5u) << Harness::Shorten(request.raw);
    EXPECT_EQ(bareEnds, 0u) << Harness::Shorten(request.raw);
  }
}

// Expects the run to give up after the longest chain the engine follows.
void GaveUpOnTheChain(Harness& h) {
  h.LogShows("ERROR -- HTTP/1.0 302 Found\r.");
  EXPECT_EQ(h.Paths().size(), 21u) << "the first request and 20 redirects";
  EXPECT_EQ(h.LogCount("Resource Moved To..."), 20);
}

std::vector<HostileCase> RedirectCases() {
  return {
      {"RedirectLoopBetweenTwoPages",
       [](Harness& h) {
         h.server.Serve("/a", Response::Redirect(h.Url("/b")));
         h.server.Serve("/b", Response::Redirect(h.Url("/a")));
         h.StartAtPath("/a");
       },
       GaveUpOnTheChain},
      {"RedirectToItself",
       [](Harness& h) {
         h.server.Serve("/itself.html", Response::Redirect("/itself.html"));
         h.StartAtPath("/itself.html");
       },
       GaveUpOnTheChain},
      {"ChainOf25Redirects",
       [](Harness& h) {
         for (int i = 0; i < 25; ++i)
           h.server.Serve("/r" + std::to_string(i),
                          Response::Redirect(h.Url("/r" + std::to_string(i + 1))));
         h.ServePage("/r25", "end of the chain");
         h.StartAtPath("/r0");
       },
       [](Harness& h) {
         GaveUpOnTheChain(h);
         EXPECT_FALSE(h.Requested("/r25"));
       }},
      {"LocationWithRawCarriageReturn",
       [](Harness& h) { RedirectTo(h, h.Url("/cr\rInjected: 1")); },
       [](Harness& h) {
         EXPECT_TRUE(h.Requested("/cr%0DInjected:%201")) << ::testing::PrintToString(h.Paths());
         NoInjectedHeader(h);
         h.LogShows("ERROR -- HTTP/1.0 404 Not Found\r.");
       }},
      {"LocationWithRawLineFeed", [](Harness& h) { RedirectTo(h, h.Url("/lf\nInjected: 1")); },
       [](Harness& h) {
         EXPECT_TRUE(h.Requested("/lf%0AInjected:%201")) << ::testing::PrintToString(h.Paths());
         NoInjectedHeader(h);
         h.LogShows("ERROR -- HTTP/1.0 404 Not Found\r.");
       }},
      {"LocationWithSpaces", [](Harness& h) { RedirectTo(h, h.Url("/a b c")); },
       [](Harness& h) {
         EXPECT_TRUE(h.Requested("/a%20b%20c")) << ::testing::PrintToString(h.Paths());
         h.LogShows("Processing " + h.Url("/a b c") + " ");
       }},
      {"LocationWithEncodedCrLf", [](Harness& h) { RedirectTo(h, h.Url("/e%0d%0aInjected:%201")); },
       [](Harness& h) {
         // Sent as written: the escapes are the server's text, never decoded into a line end.
         EXPECT_TRUE(h.Requested("/e%0d%0aInjected:%201")) << ::testing::PrintToString(h.Paths());
         NoInjectedHeader(h);
       }},
      {"LocationWithTheSchemeInCapitals",
       // Only the scheme is compared case-blind: host and path are followed as sent.
       [](Harness& h) {
         h.ServePage("/Next.html", "next");
         RedirectTo(h, "HTTP" + h.Url("/Next.html").substr(4));
       },
       [](Harness& h) {
         EXPECT_EQ(h.Paths(), (std::vector<std::string>{"/moved", "/Next.html"}));
         h.LogShows("Processing " + h.Url("/Next.html") + " ");
         EXPECT_EQ(ReadFileBytes(h.run / "127.0.0.1" / "Next.html"), "next");
       }},
      {"LocationToFileUrl", [](Harness& h) { RedirectTo(h, "file:///etc/passwd"); },
       [](Harness& h) {
         h.LogShows("ERROR: URL must begin with http://  >>file:///etc/passwd<<");
         EXPECT_EQ(h.Paths().size(), 1u);
       }},
      {"LocationToFtp", [](Harness& h) { RedirectTo(h, "ftp://127.0.0.1/x"); },
       [](Harness& h) { h.LogShows("ERROR: URL must begin with http://  >>ftp://127.0.0.1/x<<"); }},
      {"LocationToJavascript", [](Harness& h) { RedirectTo(h, "javascript:alert(1)"); },
       [](Harness& h) {
         h.LogShows("ERROR: URL must begin with http://  >>javascript:alert(1)<<");
       }},
      {"LocationToAnotherHostWithoutScheme",
       // "//host/x" names another host with the current scheme. 127.0.0.2 stands for that host:
       // a loopback address nobody listens on, so the attempt stays on this machine.
       [](Harness& h) { RedirectTo(h, "//127.0.0.2:" + std::to_string(h.server.port()) + "/x"); },
       [](Harness& h) {
         h.LogShows("Processing http://127.0.0.2:" + std::to_string(h.server.port()) + "/x ");
         h.LogShows("Connection to 127.0.0.2 failed");
         EXPECT_EQ(h.Paths().size(), 1u);
       }},
  };
}

// ----- paths and hosts from links -------------------------------------------------------------

struct LinkedPath {
  const char* name;
  const char* link;       // the href value on the page
  const char* requested;  // the path the server sees
  const char* stored;     // where the body lands, relative to the run directory
};

// Odd paths on the test server itself: each is fetched at level 2 and stored in the run's tree.
const LinkedPath kLinkedPaths[] = {
    {"LinkClimbingAboveTheRoot", "/../../x", "/../../x", "127.0.0.1/%2E%2E/%2E%2E/x/index.html"},
    {"LinkWithEncodedDots", "/a/%2e%2e/x", "/a/%2e%2e/x", "127.0.0.1/a/%2e%2e/x/index.html"},
    {"LinkWithBackslashDots", "/a\\..\\x", "/a\\..\\x", "127.0.0.1/a/%2E%2E/x/index.html"},
    {"LinkWithDotAndEmptyComponents", "/./a//b", "/./a//b", "127.0.0.1/a/b/index.html"},
    {"LinkToAnAbsoluteLookingPath", "/etc/x", "/etc/x", "127.0.0.1/etc/x/index.html"},
    {"LinkWithHighBytes", "/\xff\xfe.html", "/%FF%FE.html", "127.0.0.1/\xff\xfe.html"},
};

HostileCase LinkedPathCase(const LinkedPath& linked) {
  return {linked.name,
          [linked](Harness& h) {
            h.ServePage(linked.requested, "linked page");
            LinkingPage(h, std::string("<a href=\"") + linked.link + "\">", 2);
          },
          [linked](Harness& h) {
            EXPECT_TRUE(h.Requested(linked.requested)) << ::testing::PrintToString(h.Paths());
            EXPECT_EQ(ReadFileBytes(h.run / linked.stored), "linked page");
            h.LogShows("Read 11 bytes");
            h.LogNeverShows("UNABLE TO OPEN FILE");
          }};
}

struct LinkedHost {
  const char* name;
  const char* url;     // the link, an object so that it is queued but never fetched
  const char* stored;  // where its body would land, relative to the run directory
};

const LinkedHost kLinkedHosts[] = {
    {"HostOfTwoDots", "http://../x.gif", "%2E%2E/x.gif"},
    {"HostOfOneDot", "http://./x.gif", "x.gif"},
    {"EmptyHost", "http:///x.gif", "x.gif"},
    {"HostWithSlash", "http://a/b/x.gif", "a/b/x.gif"},
    {"HostWithUserAndPassword", "http://user:pw@h/x.gif", "user/x.gif"},
    {"HostWithSemicolonAt", "http://evil;@good/x.gif", "evil;@good/x.gif"},
};

// Stores a body for the queued URL the way a retrieval would, without any network.
void PlaceWithoutFetching(Harness& h, const std::string& url) {
  int kind = 0;
  std::string host, path;
  std::uint16_t port = 0;
  ASSERT_EQ(SplitUrl(url, kind, host, path, port), 1) << url;
  if (path.empty()) path = "/";
  const std::string localPath = BuildLocalPath(h.surface, host, path);
  StoreChunk(h.surface, localPath, "image/gif", "GIF89a", 6, 0, CrawlContext(TestSettings()));
}

HostileCase LinkedHostCase(const LinkedHost& linked) {
  return {linked.name,
          [linked](Harness& h) {
            h.surface.SetTicked(IDC_KEEP_IMAGES, false);
            LinkingPage(h, std::string("<img src=\"") + linked.url + "\">", 1);
          },
          [linked](Harness& h) {
            EXPECT_EQ(h.Objects(), std::vector<std::string>{linked.url});
            EXPECT_EQ(h.Paths(), std::vector<std::string>{"/"}) << "only the page was fetched";
            // A password in a URL is never logged (base/url_userinfo.h).
            h.LogShows(std::string("SRC Added ") + HideUserInfoPasswords(linked.url));
            h.LogNeverShows(":pw@");
            PlaceWithoutFetching(h, linked.url);
            EXPECT_EQ(ReadFileBytes(h.run / linked.stored), "GIF89a");
          }};
}

// A path of components short enough for any file system that makes the server's URL exactly
// `size` bytes long.
std::string PathForUrlOf(const Harness& h, std::size_t size) {
  const std::size_t length = size - h.Url("").size();
  std::string path;
  while (length - path.size() > 200) path += "/" + std::string(199, 'p');
  path += "/" + std::string(length - path.size() - 5, 'q') + ".gif";
  return path;
}

std::vector<HostileCase> LinkCases() {
  std::vector<HostileCase> cases;
  for (const auto& linked : kLinkedPaths) cases.push_back(LinkedPathCase(linked));
  for (const auto& linked : kLinkedHosts) cases.push_back(LinkedHostCase(linked));

  const std::string longName = std::string(300, 'c') + ".html";
  cases.push_back({"LinkWithAComponentOf300Characters",
                   [longName](Harness& h) {
                     h.ServePage("/" + longName, "too long a name");
                     LinkingPage(h, "<a href=\"/" + longName + "\">", 2);
                   },
                   [longName](Harness& h) {
                     EXPECT_TRUE(h.Requested("/" + longName));
                     // Stored under its name cut to the file system's 255 bytes.
                     const fs::path stored = MapToFileSystem("127.0.0.1\\" + longName);
                     EXPECT_EQ(stored.filename().string().size(), 255u);
                     EXPECT_EQ(ReadFileBytes(h.run / stored), "too long a name");
                     h.LogNeverShows("UNABLE TO OPEN FILE");
                   }});

  // A link holds at most what fits in a tag of 511 bytes, so a longer path never leaves the page.
  std::string deepPath;
  while (deepPath.size() <= 4096) deepPath += "/" + std::string(120, 'p');
  deepPath += "/deep.html";
  cases.push_back({"LinkWithAPathOver4096Bytes",
                   [deepPath](Harness& h) {
                     h.ServePage(deepPath, "deep down");
                     LinkingPage(h, "<a href=\"" + deepPath + "\">", 2);
                   },
                   [deepPath](Harness& h) {
                     EXPECT_EQ(h.Pages(), std::vector<std::string>{h.Url("/")});
                     EXPECT_FALSE(h.Requested(deepPath));
                     h.LogNeverShows("HREF Added");
                   }});
  // A URL of up to 4,096 bytes is followed and stored, a longer one is not.
  cases.push_back({"RedirectToAUrlOfExactly4096Bytes",
                   [](Harness& h) {
                     const std::string path = PathForUrlOf(h, kMaxUrlBytes);
                     h.server.Serve(path, Response::Ok("image/gif", "GIF89a"));
                     RedirectTo(h, h.Url(path));
                   },
                   [](Harness& h) {
                     const std::string path = PathForUrlOf(h, kMaxUrlBytes);
                     EXPECT_TRUE(h.Requested(path));
                     std::string localPath = "127.0.0.1" + path;
                     for (char& c : localPath)
                       if (c == '/') c = '\\';
                     EXPECT_EQ(ReadLocalFile(localPath), "GIF89a");
                     h.LogShows("Processing " + h.Url(path) + " ");
                     h.LogShows("Read 6 bytes");
                   }});
  cases.push_back({"RedirectToAUrlOf4097Bytes",
                   [](Harness& h) { RedirectTo(h, h.Url(PathForUrlOf(h, kMaxUrlBytes + 1))); },
                   [](Harness& h) {
                     EXPECT_EQ(h.Paths(), std::vector<std::string>{"/moved"});
                     h.LogShows("ERROR -- HTTP/1.0 302 Found\r.");
                     h.LogNeverShows("Resource Moved To...");
                     EXPECT_FALSE(fs::exists(h.run / "127.0.0.1"));
                   }});

  // A base path of 60,000 bytes under a page of 4,000 links: resolved against it, each link
  // would be queued twice and logged whole. The redirect to it is not followed.
  const std::string longBase = "/" + std::string(60000, 'A') + "/";
  cases.push_back({"RedirectToALongBaseUnderManyLinks",
                   [longBase](Harness& h) {
                     std::string links;
                     for (int i = 0; i < 4000; ++i)
                       links += "<a href=\"k" + std::to_string(i) + "\">";
                     h.ServePage(longBase, links);
                     RedirectTo(h, h.Url(longBase));
                     h.Depth(3);
                   },
                   [](Harness& h) {
                     EXPECT_EQ(h.Paths(), std::vector<std::string>{"/moved"});
                     EXPECT_EQ(h.Pages().size(), 1u);
                     h.LogShows("ERROR -- HTTP/1.0 302 Found\r.");
                     EXPECT_LT(fs::file_size(h.run / kLogFileName), 64u * 1024);
                   }});

  // As deep as a Location within the header cap can go, 30,000 directories: never made.
  std::string deepestPath;
  for (int i = 0; i < 30000; ++i) deepestPath += "/a";
  deepestPath += "/x.gif";
  cases.push_back({"RedirectToAPathOf30000Components",
                   [deepestPath](Harness& h) {
                     h.server.Serve(deepestPath, Response::Ok("image/gif", "GIF89a"));
                     RedirectTo(h, h.Url(deepestPath));
                   },
                   [](Harness& h) {
                     EXPECT_EQ(h.Paths(), std::vector<std::string>{"/moved"});
                     h.LogShows("ERROR -- HTTP/1.0 302 Found\r.");
                     EXPECT_FALSE(fs::exists(h.run / "127.0.0.1"));
                   }});

  cases.push_back({"SymbolicLinkPlantedForTheSiteDirectory",
                   [](Harness& h) {
                     fs::create_directory_symlink(h.root / "sentinel", h.run / "127.0.0.1");
                     h.ServePage("/keep.txt", "overwritten through the link");
                     LinkingPage(h, "<a href=\"/keep.txt\">", 2);
                   },
                   [](Harness& h) {
                     EXPECT_TRUE(h.Requested("/keep.txt"));
                     h.LogShows("UNABLE TO OPEN FILE - 127.0.0.1\\keep.txt");
                   }});
  cases.push_back({"SymbolicLinkPlantedForAFile",
                   [](Harness& h) {
                     fs::create_directory(h.run / "127.0.0.1");
                     fs::create_symlink(h.root / "sentinel" / "keep.txt",
                                        h.run / "127.0.0.1" / "page.html");
                     h.ServePage("/page.html", "overwritten through the link");
                     LinkingPage(h, "<a href=\"/page.html\">", 2);
                   },
                   [](Harness& h) {
                     h.LogShows("UNABLE TO OPEN FILE - 127.0.0.1\\page.html");
                     EXPECT_TRUE(fs::is_symlink(h.run / "127.0.0.1" / "page.html"));
                   }});
  return cases;
}

// ----- fragments ------------------------------------------------------------------------------

// Every name made below the run directory.
std::vector<std::string> NamesMade(const fs::path& run) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(run))
    names.push_back(fs::relative(entry.path(), run).string());
  return names;
}

std::vector<HostileCase> FragmentCases() {
  return {
      {"FragmentsOfOnePageMakeOneEntryAndOneFile",
       [](Harness& h) {
         h.ServePage("/p.html", "p");
         h.ServePage("/d/x.html", "x");
         LinkingPage(h,
                     "<a href=\"p.html#a\"><a href=\"p.html#b\"><a href=\"p.html\">"
                     "<a href=\"d/x.html#a/b/c\"><a href=\"#only\">",
                     2);
       },
       [](Harness& h) {
         EXPECT_EQ(h.Pages(), (std::vector<std::string>{h.Url("/"), h.Url("/p.html"),
                                                        h.Url("/d/x.html"), h.Url("/d/")}));
         EXPECT_EQ(h.Paths(), (std::vector<std::string>{"/", "/p.html", "/d/x.html", "/d/"}));
         for (const auto& name : NamesMade(h.run))
           EXPECT_EQ(name.find('#'), std::string::npos) << name;
         EXPECT_EQ(ReadFileBytes(h.run / "127.0.0.1" / "d" / "x.html"), "x");
       }},
      {"HostWithHashAt",
       // All after the '#' is fragment, so the link names the host "good" and no wanted file.
       [](Harness& h) { LinkingPage(h, "<img src=\"http://good#@evil/x.gif\">", 1); },
       [](Harness& h) {
         EXPECT_TRUE(h.Objects().empty());
         h.LogShows("**Undesired Extention http://good");
         EXPECT_EQ(h.Paths(), std::vector<std::string>{"/"});
       }},
  };
}

// ----- HTML -----------------------------------------------------------------------------------

std::string HugeAttributePage() {
  return "<a href=\"" + std::string(1 << 20, 'v') + ".html\"><img src=\"after.gif\">";
}

std::vector<HostileCase> HtmlCases() {
  return {
      {"TagOf600Bytes",
       [](Harness& h) {
         // The first tag's value lies within its first 511 bytes, the second's beyond them.
         LinkingPage(h,
                     "<img src=\"x.gif\"" + std::string(580, ' ') + "alt=\"y\">" + "<a title=\"" +
                         std::string(500, 't') + "\" src=\"late.gif\">",
                     1);
         h.surface.SetTicked(IDC_KEEP_IMAGES, false);
       },
       [](Harness& h) {
         EXPECT_EQ(h.Objects(), std::vector<std::string>{h.Url("/x.gif")});
         h.LogShows("SRC Added " + h.Url("/x.gif"));
       }},
      {"AttributeValueOfOneMebibyte",
       [](Harness& h) {
         LinkingPage(h, HugeAttributePage(), 2);
         h.surface.SetTicked(IDC_KEEP_IMAGES, false);
       },
       [](Harness& h) {
         // The cut tag yields nothing, the next tag is read as usual, and the file is whole.
         EXPECT_EQ(h.Objects(), std::vector<std::string>{h.Url("/after.gif")});
         EXPECT_EQ(h.Pages().size(), 1u);
         EXPECT_EQ(ReadFileBytes(h.run / "127.0.0.1" / "index.html"), HugeAttributePage());
         h.LogShows("Read " + std::to_string(HugeAttributePage().size()) + " bytes");
       }},
      {"UnclosedHrefAtTheEndOfTheBody",
       [](Harness& h) {
         LinkingPage(h, "<img src=\"a.gif\"><a href=\"", 2);
         h.surface.SetTicked(IDC_KEEP_IMAGES, false);
       },
       [](Harness& h) {
         EXPECT_EQ(h.Objects(), std::vector<std::string>{h.Url("/a.gif")});
         EXPECT_EQ(h.Pages().size(), 1u);
         h.LogShows("Read 26 bytes");
         EXPECT_EQ(ReadFileBytes(h.run / "127.0.0.1" / "index.html"),
                   "<img src=\"a.gif\"><a href=\"");
       }},
      {"NulBytesInTheBody",
       [](Harness& h) {
         LinkingPage(h, std::string("<img src=\"n1.gif\">\0<img src=\"unread.gif\">", 41), 1);
         h.surface.SetTicked(IDC_KEEP_IMAGES, false);
       },
       [](Harness& h) {
         // A NUL ends the scan of its chunk; the file keeps every byte all the same.
         EXPECT_EQ(h.Objects(), std::vector<std::string>{h.Url("/n1.gif")});
         h.LogShows("Read 41 bytes");
         EXPECT_EQ(ReadFileBytes(h.run / "127.0.0.1" / "index.html"),
                   std::string("<img src=\"n1.gif\">\0<img src=\"unread.gif\">", 41));
       }},
      {"BytesFFFEOutsideTags",
       [](Harness& h) {
         LinkingPage(h, "\xff\xfe<\xff\xfe img src=\"\xfe.gif\">\xff", 1);
         h.surface.SetTicked(IDC_KEEP_IMAGES, false);
       },
       [](Harness& h) {
         EXPECT_EQ(h.Objects(), std::vector<std::string>{h.Url("/\xfe.gif")});
         h.LogShows("SRC Added " + h.Url("/\xfe.gif"));
         EXPECT_EQ(ReadFileBytes(h.run / "127.0.0.1" / "index.html"),
                   "\xff\xfe<\xff\xfe img src=\"\xfe.gif\">\xff");
       }},
      {"HundredThousandLinksOnOnePage",
       [](Harness& h) {
         std::string body;
         for (int round = 0; round < 2; ++round)
           for (int i = 0; i < 100000; ++i) body += "<img src=\"i" + std::to_string(i) + ".gif\">";
         LinkingPage(h, body, 1);
         h.surface.SetTicked(IDC_KEEP_IMAGES, false);
       },
       [](Harness& h) {
         const auto objects = h.Objects();
         ASSERT_EQ(objects.size(), 100000u) << "each link queued once";
         EXPECT_EQ(objects.front(), h.Url("/i0.gif"));
         EXPECT_EQ(objects.back(), h.Url("/i99999.gif"));
         h.LogShows("Retrieving Img Tags 0 to 100000");
       }},
  };
}

// ----- crawler traps ----------------------------------------------------------------------------

// A server that answers every URL with the same page of `links` relative links, each one
// directory further down: every page a crawl fetches brings `links` pages and directories it has
// never seen, level after level.
std::string TrapPage() {
  std::string body;
  for (int i = 0; i < 40; ++i)
    body += "<a href=\"t" + std::to_string(i) + "/" + std::string(60, 'x') + ".html\">";
  return body;
}

void ServeTrap(Harness& h) {
  h.server.ServeDefault(Response::Ok("text/html", TrapPage()));
  h.StartAtPath("/");
  h.Depth(3);
}

// The bytes of every file stored below the run directory.
std::uintmax_t BytesStored(const fs::path& run) {
  std::uintmax_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(run))
    if (entry.is_regular_file() && entry.path().filename() != kLogFileName)
      bytes += entry.file_size();
  return bytes;
}

std::vector<HostileCase> TrapCases() {
  return {
      {"CrawlerTrapUnderALimitOnEntries",
       [](Harness& h) {
         ServeTrap(h);
         h.settings.limits.maxQueuedEntries = 100;
       },
       [](Harness& h) {
         // The start page and the 100 entries the limit allows, each fetched once.
         EXPECT_EQ(h.Pages().size(), 101u);
         EXPECT_EQ(h.Paths().size(), 101u);
         const auto log = h.Log();
         EXPECT_EQ(std::count(log.begin(), log.end(),
                              LogLine(0,
                                      "URL limit of 100 entries reached: no further entries "
                                      "are queued")),
                   1);
         EXPECT_EQ(h.LogCount("HREF Added"), 100);
       }},
      {"CrawlerTrapUnderAQuota",
       [](Harness& h) {
         ServeTrap(h);
         h.settings.limits.quotaBytes = 20000;
       },
       [](Harness& h) {
         // The page that brings the run to its quota is its last, stored up to the chunk that
         // reached it; the run stops as at STOP, and says why.
         const std::size_t page = TrapPage().size();
         const std::size_t pages = (20000 + page - 1) / page;
         EXPECT_EQ(h.Paths().size(), pages);
         EXPECT_EQ(h.LogCount("Read " + std::to_string(page) + " bytes"),
                   static_cast<int>(pages) - 1);
         EXPECT_EQ(h.LogCount("Read "), static_cast<int>(pages) - 1);
         const std::uintmax_t stored = BytesStored(h.run);
         EXPECT_GE(stored, 20000u);
         EXPECT_LT(stored, 20000u + 1000);
         const auto log = h.Log();
         EXPECT_EQ(std::count(log.begin(), log.end(),
                              LogLine(0, "Quota of 20000 bytes reached: the run stops")),
                   1);
         h.LogNeverShows("User Pressed Stop Button");
       }},
  };
}

// ----- forged log lines -----------------------------------------------------------------------

// A line that reads like one of the log's own, to be smuggled in through outside text.
const std::string kForgedLine = "Thu Mar 06 14:05:09 1997  +------- - Read 4096 bytes FORGED";

// The smuggled line shows only within a line of the log's own, right after the escape that
// stands for the control byte before it.
void ForgedLineStaysInside(Harness& h) {
  int seen = 0;
  for (const auto& line : h.Log()) {
    const std::size_t at = line.find(kForgedLine);
    if (at == std::string::npos) continue;
    ++seen;
    EXPECT_TRUE(at >= 3 && line[at - 3] == '%') << Harness::Shorten(line);
  }
  EXPECT_GE(seen, 1);
}

std::vector<HostileCase> ForgedLineCases() {
  return {
      {"LinkValueWithALineFeed",
       [](Harness& h) { LinkingPage(h, "<a href=\"/ok.html\n" + kForgedLine + "\">", 2); },
       [](Harness& h) {
         const std::string escaped = "/ok.html%0A" + kForgedLine;
         h.LogShows("HREF Added " + h.Url(escaped));
         h.LogShows("Processing " + h.Url(escaped) + " ");
         ForgedLineStaysInside(h);
       }},
      {"LinkValueWithControlBytesDiscarded",
       [](Harness& h) {
         LinkingPage(h, "<a href=\"/q.html?\r\x1b[2J\x7f\n" + kForgedLine + "\">", 2);
       },
       [](Harness& h) {
         h.LogShows("**Discarding /q.html?%0D%1B[2J%7F%0A" + kForgedLine);
         EXPECT_EQ(h.Pages().size(), 1u);
         ForgedLineStaysInside(h);
       }},
      {"LinkValueWithAnEightBitCsi",
       // U+009B in UTF-8 is the CSI that a terminal showing the log would obey, as ESC [.
       [](Harness& h) {
         LinkingPage(h,
                     "<a href=\"/ok.html\xC2\x9B"
                     "2J\xC2\x85" +
                         kForgedLine + "\">",
                     2);
       },
       [](Harness& h) {
         const std::string escaped = "/ok.html%C2%9B2J%C2%85" + kForgedLine;
         h.LogShows("HREF Added " + h.Url(escaped));
         h.LogShows("Processing " + h.Url(escaped) + " ");
         h.LogNeverShows("\xC2\x9B");
       }},
      {"StatusLineWithControlBytes",
       [](Harness& h) {
         h.server.Serve("/p",
                        Response::Raw("HTTP/1.0 404 x\r\x1b[2J\x0b" + kForgedLine + "\r\n\r\n"));
         h.StartAtPath("/p");
       },
       [](Harness& h) {
         // The CR that ends the status line stays before the full stop; any other is escaped.
         h.LogShows("ERROR -- HTTP/1.0 404 x%0D%1B[2J%0B" + kForgedLine + "\r.");
         ForgedLineStaysInside(h);
       }},
      {"LocationWithALineFeed", [](Harness& h) { RedirectTo(h, h.Url("/next\n" + kForgedLine)); },
       [](Harness& h) {
         h.LogShows("Processing " + h.Url("/next%0A" + kForgedLine) + " ");
         ForgedLineStaysInside(h);
       }},
      {"HostWithALineFeedInAFailureLine",
       [](Harness& h) {
         auto refusing = std::make_shared<RefusingPort>();
         h.keep.push_back(refusing);
         LinkingPage(h,
                     "<img src=\"http://127.0.0.1\n" + kForgedLine + ":" +
                         std::to_string(refusing->port()) + "/x.gif\">",
                     1);
       },
       [](Harness& h) {
         h.LogShows("Connection to 127.0.0.1%0A" + kForgedLine + " failed");
         ForgedLineStaysInside(h);
       }},
  };
}

// ----- files ----------------------------------------------------------------------------------

void WritePageList(Harness& h, const std::string& bytes) {
  WriteFileBytes(h.run / kPageListFile, bytes);
  LoadListFromFile(h.surface, IDC_PAGE_LIST, kPageListFile);
}

std::vector<HostileCase> FileCases() {
  return {
      {"UnwritableCurrentDirectory",
       // A current directory that has been removed takes every write, root's too.
       [](Harness& h) {
         h.ServePage("/", "<img src=\"x.gif\">");
         h.StartAtPath("/");
         fs::remove(h.run);
       },
       [](Harness& h) {
         EXPECT_TRUE(h.Requested("/")) << "the run still fetched its page";
         EXPECT_FALSE(fs::exists(h.run));
       },
       /*logWritable=*/false},
      {"DirectoryWhereTheLogShouldBe",
       [](Harness& h) {
         fs::create_directory(h.run / kLogFileName);
         h.ServePage("/", "a page");
         h.StartAtPath("/");
       },
       [](Harness& h) {
         EXPECT_TRUE(fs::is_directory(h.run / kLogFileName));
         EXPECT_EQ(ReadFileBytes(h.run / "127.0.0.1" / "index.html"), "a page");
       },
       /*logWritable=*/false},
      {"SymbolicLinkPlantedForTheLog",
       [](Harness& h) {
         fs::create_symlink(h.root / "sentinel" / "keep.txt", h.run / kLogFileName);
         h.ServePage("/", "a page");
         h.StartAtPath("/");
       },
       [](Harness& h) {
         EXPECT_TRUE(fs::is_symlink(h.run / kLogFileName));
         EXPECT_EQ(ReadFileBytes(h.run / "127.0.0.1" / "index.html"), "a page");
       },
       /*logWritable=*/false},
      {"FileWhereTheSiteDirectoryShouldBe",
       [](Harness& h) {
         WriteFileBytes(h.run / "127.0.0.1", "in the way");
         h.ServePage("/", "a page");
         h.StartAtPath("/");
       },
       [](Harness& h) {
         h.LogShows("UNABLE TO OPEN FILE - 127.0.0.1\\index.html");
         EXPECT_EQ(ReadFileBytes(h.run / "127.0.0.1"), "in the way");
       }},
      {"FileWhereDownloadsShouldBe",
       [](Harness& h) {
         WriteFileBytes(h.run / kDownloadsDirectory, "in the way");
         h.surface.SetTicked(IDC_SITE_TREE, false);
         h.server.Serve("/p.gif", Response::Ok("image/gif", "GIF89a"));
         h.StartAtPath("/p.gif");
       },
       [](Harness& h) {
         h.LogShows("UNABLE TO OPEN FILE - DOWNLOADS\\p.gif");
         EXPECT_EQ(ReadFileBytes(h.run / kDownloadsDirectory), "in the way");
       }},
      {"DiskFullInTheMiddleOfABody",
       // The first body fills the disk; the run reports it and goes on with the next page.
       [](Harness& h) {
         h.keep.push_back(std::make_shared<ScopedFileSizeLimit>(61440));
         h.server.Serve("/big.bin",
                        Response::Ok("application/octet-stream", std::string(200000, 'b')));
         h.ServePage("/after.html", "after");
         h.StartAtPath("/big.bin");
         h.StartAtPath("/after.html");
       },
       [](Harness& h) {
         EXPECT_EQ(fs::file_size(h.run / "127.0.0.1" / "big.bin"), 61440u);
         EXPECT_EQ(h.LogCount("UNABLE TO WRITE FILE - 127.0.0.1\\big.bin: File too large"), 1);
         h.LogNeverShows("Read 200000 bytes");
         EXPECT_EQ(ReadFileBytes(h.run / "127.0.0.1" / "after.html"), "after");
         h.LogShows("Read 5 bytes");
       }},
      {"PageListWithALineOf100000Characters",
       [](Harness& h) {
         WritePageList(h, h.Url("/") + std::string(100000, 'l') + "\n" + h.Url("/after") + "\n");
       },
       [](Harness& h) {
         // The entry is read whole but never fetched: it is longer than any URL followed.
         const auto pages = h.Pages();
         ASSERT_EQ(pages.size(), 2u);
         EXPECT_EQ(pages[0], h.Url("/") + std::string(100000, 'l'));
         EXPECT_EQ(h.Paths(), std::vector<std::string>{"/after"});
         h.LogShows("Processing " + pages[0].substr(0, kLogTextLimit) + " ");
         h.LogShows("**Discarding " + pages[0].substr(0, kLogTextLimit));
         EXPECT_EQ(h.LogCount("ERROR -- HTTP/1.0 404 Not Found\r."), 1);
       }},
      {"PageListWithBinaryBytes",
       [](Harness& h) {
         WritePageList(h, h.Url("/bin\x01\x7f\xff") + "\n" + std::string("\x02\xfe\0", 3) +
                              h.Url("/cut") + "\n" + h.Url("/after") + std::string("\0x\n", 3));
       },
       [](Harness& h) {
         // A NUL ends its line's entry.
         EXPECT_EQ(h.Pages().size(), 3u);
         EXPECT_EQ(h.Paths(), (std::vector<std::string>{"/bin%01%7F%FF", "/after"}));
         h.LogShows("ERROR: URL must begin with http://  >>%02\xfe<<");
       }},
      {"PageListWithCrLfLineEnds",
       [](Harness& h) { WritePageList(h, h.Url("/one") + "\r\n" + h.Url("/two") + "\r\n"); },
       [](Harness& h) {
         EXPECT_EQ(h.Pages(), (std::vector<std::string>{h.Url("/one"), h.Url("/two")}));
         EXPECT_EQ(h.Paths(), (std::vector<std::string>{"/one", "/two"}));
         h.LogShows("Processing " + h.Url("/one") + " ");
       }},
  };
}

// ----- the same over TLS ---------------------------------------------------------------------

// Pages a TLS case fails on one after the other, enough to show a descriptor or session kept.
constexpr int kTlsPages = 30;

std::vector<HostileCase> TlsCases() {
  return {
      {"TlsHeaderOfOneMebibyteWithoutBlankLine",
       [](Harness& h) {
         h.server.Serve("/p",
                        Response::Raw("HTTP/1.0 200 OK\r\nX-Fill: " + std::string(1 << 20, 'a')));
         h.StartAtPath("/p");
       },
       [](Harness& h) {
         h.LogShows("Header from 127.0.0.1 is longer than 65536 bytes");
         EXPECT_FALSE(fs::exists(h.run / "127.0.0.1"));
       },
       true, true},
      {"TlsHandshakeFailingOnEveryLinkedPage",
       [](Harness& h) {
         auto untrusted = std::make_shared<TestTlsServer>(TestCertificates::Get().selfSigned);
         std::string links;
         for (int i = 0; i < kTlsPages; ++i)
           links += "<a href=\"" + untrusted->Url("/p" + std::to_string(i) + ".html") + "\">";
         h.keep.push_back(untrusted);
         LinkingPage(h, links, 2);
       },
       [](Harness& h) {
         // Each linked page, and the server's "/" that the links add as a directory.
         EXPECT_EQ(h.LogCount("TLS with 127.0.0.1 failed: certificate verify failed "
                              "(self-signed certificate)"),
                   kTlsPages + 1);
         EXPECT_EQ(ListTree((h.run / "127.0.0.1").string()), "index.html\n");
       },
       true, true},
      {"TlsResetAfterEveryHandshake",
       [](Harness& h) {
         static_cast<TestTlsServer&>(h.server).SetHandshake(TlsHandshake::ResetAfterwards);
         for (int i = 0; i < kTlsPages; ++i) h.StartAtPath("/p" + std::to_string(i));
       },
       [](Harness& h) {
         EXPECT_EQ(h.LogCount("Connection with 127.0.0.1 ended without TLS close_notify"),
                   kTlsPages);
         EXPECT_FALSE(fs::exists(h.run / "127.0.0.1"));
       },
       true, true},
      {"TlsBodyOfFourMebibytesCutWithoutCloseNotify",
       [](Harness& h) {
         h.server.Serve(
             "/big.txt",
             Response::Ok("text/plain", std::string(4 << 20, 'b')).CloseWithoutTlsNotify());
         h.StartAtPath("/big.txt");
       },
       [](Harness& h) {
         EXPECT_EQ(fs::file_size(h.run / "127.0.0.1" / "big.txt"), std::uintmax_t{4} << 20);
         EXPECT_EQ(h.LogCount("ended without TLS close_notify"), 1);
         h.LogShows("Read 4194304 bytes");
       },
       true, true},
      {"TlsWholeContentLengthCutWithoutCloseNotify",
       [](Harness& h) {
         h.server.Serve("/whole.txt",
                        Script()
                            .Send(LengthHeader("text/plain", 5000) + std::string(5000, 'w'))
                            .CloseWithoutTlsNotify());
         h.StartAtPath("/whole.txt");
       },
       // https keeps its connection: the body ends at its Content-Length, and the close that
       // follows it cuts nothing short, so it is no line of the retrieval's.
       [](Harness& h) {
         EXPECT_EQ(ReadFileBytes(h.run / "127.0.0.1" / "whole.txt"), std::string(5000, 'w'));
         EXPECT_EQ(h.LogCount("ended without TLS close_notify"), 0);
         h.LogShows("Read 5000 bytes");
         h.LogNeverShows("nobody asked for");
       },
       true, true},
      {"TlsCutWithoutCloseNotifyShortOfTheContentLength",
       [](Harness& h) {
         h.server.Serve("/short.txt",
                        Script()
                            .Send(LengthHeader("text/plain", 100000) + std::string(5000, 's'))
                            .CloseWithoutTlsNotify());
         h.StartAtPath("/short.txt");
       },
       [](Harness& h) {
         EXPECT_EQ(ReadFileBytes(h.run / "127.0.0.1" / "short.txt"), std::string(5000, 's'));
         EXPECT_EQ(h.LogCount("ended without TLS close_notify"), 1);
         h.LogShows("Connection closed after 5000 of 100000 bytes (Content-Length)");
         h.LogNeverShows("Read ");
       },
       true, true},
      {"TlsResetAfterHalfOfTheContentLength",
       [](Harness& h) {
         h.server.Serve("/half.txt",
                        Script()
                            .Send(LengthHeader("text/plain", 100000) + std::string(50000, 'h'))
                            .Pause(200)
                            .Reset());
         h.StartAtPath("/half.txt");
       },
       [](Harness& h) {
         const std::string stored = ReadFileBytes(h.run / "127.0.0.1" / "half.txt");
         EXPECT_LE(stored.size(), 50000u);
         h.LogShows("Connection reset after " + std::to_string(stored.size()) + " of 100000 bytes");
         h.LogNeverShows("Read ");
       },
       true, true},
      {"TlsRecordThatFailsToDecryptInTheBody",
       [](Harness& h) {
         h.server.Serve("/bad.txt",
                        Script()
                            .Send(LengthHeader("text/plain", 100000) + std::string(5000, 'b'))
                            .SendBesideTls(UndecryptableTlsRecord())
                            .StaySilent());
         h.StartAtPath("/bad.txt");
       },
       [](Harness& h) {
         // What came before the bad record is kept; the line names OpenSSL's reason, and
         // neither a close without close_notify nor a whole body is claimed.
         EXPECT_EQ(ReadFileBytes(h.run / "127.0.0.1" / "bad.txt"), std::string(5000, 'b'));
         h.LogShows(
             "TLS with 127.0.0.1 failed after 5000 of 100000 bytes: "
             "decryption failed or bad record mac");
         h.LogNeverShows("close_notify");
         h.LogNeverShows("Read ");
       },
       true, true},
      {"TlsRecordThatFailsToDecryptInTheHeader",
       [](Harness& h) {
         h.server.Serve("/bad", Script()
                                    .Send("HTTP/1.0 200 OK\r\n")
                                    .SendBesideTls(UndecryptableTlsRecord())
                                    .StaySilent());
         h.StartAtPath("/bad");
       },
       [](Harness& h) {
         h.LogShows("TLS with 127.0.0.1 failed: decryption failed or bad record mac");
         h.LogShows("ERROR -- HTTP/1.0 200 OK\r.");
         h.LogNeverShows("close_notify");
         EXPECT_FALSE(fs::exists(h.run / "127.0.0.1"));
       },
       true, true},
  };
}

std::vector<HostileCase> AllCases() {
  std::vector<HostileCase> cases;
  for (auto group : {BrokenServerCases, RedirectCases, LinkCases, FragmentCases, HtmlCases,
                     TrapCases, ForgedLineCases, FileCases, TlsCases})
    for (auto& hostile : group()) cases.push_back(std::move(hostile));
  return cases;
}

// ---------------------------------------------------------------------------------------------

class HostileServerTest : public ::testing::TestWithParam<HostileCase> {
 protected:
  void SetUp() override {
    settings_.net = {kConnectMs, kReceiveMs};

    root_ = temp_.path();
    run_ = root_ / "a" / "b" / "run";
    fs::create_directories(run_);
    fs::create_directory(root_ / "sentinel");
    WriteFileBytes(root_ / "sentinel" / "keep.txt", "nothing may touch this");
    for (const auto& probe : EscapeProbes(root_)) probesBefore_.push_back(fs::exists(probe));
    fs::current_path(run_);

    if (GetParam().overTls) {
      WriteCertificatePem(root_ / "ca.pem", TestCertificates::Get().ca.certificate);
      settings_.tls = {(root_ / "ca.pem").string(), true};
      surface_.SetTicked(IDM_FETCH_HTTPS, true);
    }
    descriptorsBefore_ = OpenDescriptors();
    if (GetParam().overTls)
      server_ = std::make_unique<TestTlsServer>(TestCertificates::Get().good);
    else
      server_ = std::make_unique<TestHttpServer>();
    harness_ = std::make_unique<Harness>(*server_, surface_, settings_, root_, run_);
    RestoreDefaultExtensions(surface_, false);
    surface_.SetControlText(IDC_DEPTH, "1");
  }

  void TearDown() override {
    std::error_code ignored;
    fs::current_path(root_, ignored);
    RemoveTree(run_.string());
  }

  // Runs CrawlThreadProc on a thread of its own, as the window does, and waits for its end.
  unsigned RunCrawl() {
    const bool peakReset = ResetPeakRss();
    const long rssBefore = StatusFieldKb("VmRSS");
    std::promise<void> endedPromise;
    std::future<void> ended = endedPromise.get_future();
    unsigned exitCode = 0;
    std::thread crawl([&] {
      exitCode = CrawlThreadProc(&surface_, settings_);
      endedPromise.set_value();
    });
    if (ended.wait_for(kRunDeadline) != std::future_status::ready) {
      ADD_FAILURE() << "the run did not end within " << kRunDeadline.count() << " s";
      g_bStop = 1;
    }
    crawl.join();
    if (peakReset) {
      EXPECT_LT(StatusFieldKb("VmHWM") - rssBefore, kPeakRssGrowthLimitKb)
          << "peak memory grew by more than the limit during the run";
    }
    return exitCode;
  }

  void ExpectRunEndedNormally(unsigned exitCode, bool logWritable) {
    EXPECT_EQ(exitCode, kCrawlThreadExitCode);
    EXPECT_EQ(surface_.ControlText(IDC_STATUS), "Stopped");
    EXPECT_TRUE(surface_.IsControlEnabled(IDC_START));
    EXPECT_TRUE(surface_.IsControlEnabled(IDC_ADD_URL));
    EXPECT_FALSE(surface_.IsControlEnabled(IDC_STOP));
    if (!logWritable) return;
    const auto lines = LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), LogLine(0, "Started Vask Thread"));
    EXPECT_EQ(lines.back(), LogLine(0, "Ending Vask Thread"));
    ExpectOnlyWholeLogLines();
  }

  void ExpectNothingWrittenOutside() {
    EXPECT_EQ(ListingOutside(root_, run_), outsideBefore_);
    const auto probes = EscapeProbes(root_);
    for (std::size_t i = 0; i < probes.size(); ++i)
      EXPECT_EQ(fs::exists(probes[i]), probesBefore_[i]) << probes[i];
  }

  void ExpectNoDescriptorLeft() {
    harness_.reset();
    server_.reset();  // the server's own sockets and pipes go with it
    const auto after = OpenDescriptors();
    EXPECT_EQ(after.size(), descriptorsBefore_.size()) << "before:\n"
                                                       << Describe(descriptorsBefore_) << "after:\n"
                                                       << Describe(after);
  }

  EngineTestScope engine_;
  ScopedTempDir temp_;
  fs::path root_, run_;
  std::string outsideBefore_;
  std::vector<bool> probesBefore_;
  std::map<int, std::string> descriptorsBefore_;
  CrawlSettings settings_ = TestSettings();
  MemorySurface surface_;
  std::unique_ptr<TestHttpServer> server_;
  std::unique_ptr<Harness> harness_;

 public:
  void TakeOutsideListing() { outsideBefore_ = ListingOutside(root_, run_); }
  Harness& harness() { return *harness_; }
};

TEST_P(HostileServerTest, RunEndsNormallyAndWritesOnlyInItsDirectory) {
  const HostileCase& hostile = GetParam();
  hostile.arrange(harness());
  TakeOutsideListing();  // after the case has planted what it needs
  const unsigned exitCode = RunCrawl();
  ExpectRunEndedNormally(exitCode, hostile.logWritable);
  hostile.check(harness());
  ExpectNothingWrittenOutside();
  ExpectNoDescriptorLeft();
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileServerTest, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<HostileCase>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
