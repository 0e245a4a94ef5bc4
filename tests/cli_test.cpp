// Runs the built quorrel-vask binary against the loopback test server and checks what it leaves
// in its directory, what it prints and how it ends.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/crawl_run.h"
#include "engine/list_files.h"
#include "engine/memory_surface.h"
#include "engine/pacing.h"
#include "engine/stop_flag.h"
#include "log/activity_log.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"
#include "tests/support/test_http_server.h"
#include "tests/support/test_tls_server.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kRunTimeoutMs = 60000;

struct VaskResult {
  int exitStatus = -1;  // -1 when the process did not exit by itself
  int termSignal = 0;
  bool timedOut = false;
  std::string out;
  std::string err;
};

// One quorrel-vask process in the current directory, stdin from /dev/null, stdout and stderr
// captured. With a terminal width, stderr is the slave side of a pseudo-terminal of that many
// columns instead of a pipe.
class VaskProcess {
 public:
  explicit VaskProcess(const std::vector<std::string>& arguments, int terminalColumns = 0) {
    int outPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) return;
    outRead_ = outPipe[0];
    int errWrite = -1;
    if (terminalColumns > 0) {
      errWrite = OpenTerminal(terminalColumns);
    } else {
      int errPipe[2];
      if (pipe2(errPipe, O_CLOEXEC) == 0) {
        errRead_ = errPipe[0];
        errWrite = errPipe[1];
      }
    }
    if (errWrite < 0) {
      close(outPipe[1]);
      return;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errWrite, STDERR_FILENO);
    std::vector<std::string> argv0 = {QUORREL_VASK_BINARY};
    argv0.insert(argv0.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : argv0) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, QUORREL_VASK_BINARY, &actions, nullptr, argv.data(), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    close(errWrite);
  }

  ~VaskProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (outRead_ >= 0) close(outRead_);
    if (errRead_ >= 0) close(errRead_);
  }

  VaskProcess(const VaskProcess&) = delete;
  VaskProcess& operator=(const VaskProcess&) = delete;

  bool started() const { return pid_ > 0; }
  void Signal(int signal) const {
    if (pid_ > 0) kill(pid_, signal);
  }

  // Collects the output until the process has closed it and exited; kills it after timeoutMs.
  VaskResult Finish(int timeoutMs) {
    VaskResult result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto remainingMs = [&] {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      return static_cast<int>(std::max<long long>(0, left.count()));
    };
    while ((outRead_ >= 0 || errRead_ >= 0) && remainingMs() > 0) {
      pollfd fds[2] = {{outRead_, POLLIN, 0}, {errRead_, POLLIN, 0}};
      if (poll(fds, 2, std::min(remainingMs(), 100)) < 0 && errno != EINTR) break;
      Drain(fds[0], outRead_, result.out);
      Drain(fds[1], errRead_, result.err);
    }
    int status = 0;
    while (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0) {
      if (remainingMs() == 0) {
        result.timedOut = true;
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    if (WIFEXITED(status) && !result.timedOut) result.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.termSignal = WTERMSIG(status);
    return result;
  }

 private:
  // A pseudo-terminal of `columns` columns; keeps the master side and returns the slave's.
  int OpenTerminal(int columns) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
    errRead_ = master;
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) return -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(slave, TIOCSWINSZ, &size);
    termios mode{};
    if (tcgetattr(slave, &mode) == 0) {
      cfmakeraw(&mode);  // the bytes as written, no LF to CR LF
      tcsetattr(slave, TCSANOW, &mode);
    }
    return slave;
  }

  // Reads what is ready; at the end of the stream (EIO for a terminal) closes it.
  static void Drain(const pollfd& polled, int& fd, std::string& into) {
    if (fd < 0 || !(polled.revents & (POLLIN | POLLHUP | POLLERR))) return;
    char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      into.append(buffer, static_cast<std::size_t>(got));
      return;
    }
    if (got < 0 && errno == EINTR) return;
    close(fd);
    fd = -1;
  }

  pid_t pid_ = -1;
  int outRead_ = -1;
  int errRead_ = -1;
};

VaskResult RunVask(const std::vector<std::string>& arguments) {
  VaskProcess process(arguments);
  EXPECT_TRUE(process.started());
  return process.Finish(kRunTimeoutMs);
}

// Lines of "qr.log" in a directory, each without its CR LF and its 24-character time stamp.
std::vector<std::string> StrippedLogLines(const fs::path& directory) {
  const std::string bytes = ReadFileBytes(directory / kLogFileName);
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < bytes.size()) {
    std::size_t end = bytes.find('\n', begin);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(begin, end - begin);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line.size() > 24 ? line.substr(24) : line);
    begin = end + 1;
  }
  return lines;
}

// The message texts of "qr.log", without time stamp and indent.
std::vector<std::string> LogTexts(const fs::path& directory) {
  std::vector<std::string> texts;
  for (const std::string& line : StrippedLogLines(directory)) {
    const std::size_t dash = line.find(" - ");
    texts.push_back(dash == std::string::npos ? line : line.substr(dash + 3));
  }
  return texts;
}

bool HasText(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Every regular file below the directory, by relative path, with its bytes.
std::map<std::string, std::string> FilesBelow(const fs::path& directory) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(directory))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), directory).string()] = ReadFileBytes(entry.path());
  return files;
}

// What a page source looks like on disk: every LF written as CR LF.
std::string AsPageSource(const std::string& body) {
  std::string stored;
  for (char c : body) {
    if (c == '\n') stored += '\r';
    stored += c;
  }
  return stored;
}

// "DOWNLOADS/" and a name of eight upper-case hexadecimal digits and ".html".
bool IsPageSourceName(const std::string& name) {
  const std::string prefix = "DOWNLOADS/";
  if (name.size() != prefix.size() + 13 || !name.starts_with(prefix) || !name.ends_with(".html"))
    return false;
  return std::all_of(name.begin() + 10, name.begin() + 18,
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

std::string WithoutEraseToEndOfLine(std::string text) {
  const std::string erase = "\x1b[K";
  for (std::size_t at; (at = text.find(erase)) != std::string::npos;) text.erase(at, erase.size());
  return text;
}

// A small site on the test server: a start page with two page links and two images (a .gif and
// a .png), one page that links on, and one that ends. Every link is absolute, with the port.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPacingMode(PacingMode::NoWaits);
    bodies_["/index.html"] = "<html><body>\n<a href=\"" + server_.Url("/a.html") + "\">A</a>\n" +
                             "<a href=\"" + server_.Url("/b.html") + "\">B</a>\n<img src=\"" +
                             server_.Url("/img/logo.gif") + "\">\n<img src=\"" +
                             server_.Url("/img/pic.png") + "\">\n</body></html>\n";
    bodies_["/a.html"] = "<p>A</p>\n<a href=\"" + server_.Url("/c.html") + "\">C</a>\n<img src=\"" +
                         server_.Url("/img/logo.gif") + "\">\n";
    bodies_["/b.html"] = "<p>B has no links</p>\n";
    bodies_["/c.html"] = "<p>C</p>\n";
    bodies_["/img/logo.gif"] = std::string("GIF89a\x01\x00\n\r\n\x00\xff", 13);
    bodies_["/img/pic.png"] = std::string("\x89PNG\r\n\x1a\n\x00", 9);
    for (const auto& [path, body] : bodies_) {
      const bool html = path.ends_with(".html");
      const std::string type = html ? "text/html" : path.ends_with(".gif") ? "image/gif" : "image/png";
      server_.Serve(path, Response::Ok(type, body));
    }
  }

  std::string Url(const std::string& path) const { return server_.Url(path); }

  // The body bytes of every successful retrieval the server saw.
  long long BytesServed() const {
    long long total = 0;
    for (const std::string& path : server_.RequestPaths()) {
      auto it = bodies_.find(path);
      if (it != bodies_.end()) total += static_cast<long long>(it->second.size());
    }
    return total;
  }

  TestHttpServer server_;
  std::map<std::string, std::string> bodies_;
};

TEST_F(CliTest, DepthTwoCrawlMatchesTheSameRunInProcess) {
  std::vector<std::string> cliLog;
  std::map<std::string, std::string> cliFiles;
  std::string cliTree;
  VaskResult result;
  long long bytesServed = 0;
  {
    ScopedTempDir directory;
    result = RunVask({"--no-pauses", "-d", "2", Url("/index.html")});
    cliLog = StrippedLogLines(directory.path());
    cliFiles = FilesBelow(directory.path());
    cliTree = ListTree(directory.path());
    bytesServed = BytesServed();
  }
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("Done: 2 levels run, "), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(" " + std::to_string(bytesServed) + " bytes received"),
            std::string::npos)
      << result.err;

  {
    ScopedTempDir directory;
    MemorySurface window;
    window.SetControlText(IDC_DEPTH, "2");
    window.ListAdd(IDC_PAGE_LIST, Url("/index.html"));
    RestoreDefaultExtensions(window, /*saveToFile=*/false);
    g_bStop = 0;
    CrawlThreadProc(&window);
    EXPECT_EQ(cliLog, StrippedLogLines(directory.path()));
    EXPECT_EQ(cliTree, ListTree(directory.path()));
    EXPECT_EQ(cliFiles, FilesBelow(directory.path()));
  }

  // The crawl really went two levels deep and kept what it fetched.
  EXPECT_EQ(cliFiles["127.0.0.1/index.html"], AsPageSource(bodies_["/index.html"]));
  EXPECT_EQ(cliFiles["127.0.0.1/b.html"], AsPageSource(bodies_["/b.html"]));
  EXPECT_EQ(cliFiles["127.0.0.1/img/logo.gif"], bodies_["/img/logo.gif"]);
  EXPECT_FALSE(cliFiles.contains("127.0.0.1/c.html"));
  EXPECT_FALSE(cliFiles.contains("webpages.ini"));
  EXPECT_FALSE(cliFiles.contains("extentions.ini"));
}

TEST_F(CliTest, FlatRunGivesEachPageSourceItsOwnDownloadsName) {
  ScopedTempDir directory;
  VaskResult result =
      RunVask({"--flat", "--no-pauses", "-q", "-d", "1", Url("/index.html"), Url("/b.html")});
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");  // -q: not even the summary

  std::map<std::string, std::string> files = FilesBelow(directory.path());
  EXPECT_FALSE(fs::exists(directory.path() / "127.0.0.1"));
  std::vector<std::string> sources;
  for (const auto& [name, bytes] : files)
    if (IsPageSourceName(name)) sources.push_back(bytes);
  ASSERT_EQ(sources.size(), 2u) << ListTree(directory.path());
  EXPECT_EQ(std::count(sources.begin(), sources.end(), AsPageSource(bodies_["/index.html"])), 1);
  EXPECT_EQ(std::count(sources.begin(), sources.end(), AsPageSource(bodies_["/b.html"])), 1);
  EXPECT_EQ(files["DOWNLOADS/logo.gif"], bodies_["/img/logo.gif"]);
  EXPECT_EQ(files["DOWNLOADS/pic.png"], bodies_["/img/pic.png"]);
}

// A refused entry or a usage error ends the program with status 2 before anything is fetched,
// with the complaint on stderr and nothing on stdout. A refusal comes after start-up, which has
// deleted the old log; a usage error comes before start-up and leaves the directory alone.
TEST_F(CliTest, RefusalsAndUsageErrorsEndWithStatusTwoBeforeAnythingIsFetched) {
  struct Case {
    std::vector<std::string> arguments;
    std::string errBegins;
    bool startedUp;
  };
  const std::vector<Case> cases = {
      {{Url("/index.html"), "ftp://127.0.0.1/x"},
       "quorrel-vask: Error: URL's must begin with 'http://': ftp://127.0.0.1/x\n", true},
      {{"--ext", ".gif,png", Url("/index.html")},
       "quorrel-vask: Error: File extentions must begin with a '.': png\n", true},
      {{"--frobnicate", Url("/index.html")},
       "quorrel-vask: unknown option --frobnicate\nUsage: quorrel-vask [options] [URL ...]\n",
       false},
      {{"-d"}, "quorrel-vask: option -d needs a value\nUsage: quorrel-vask", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    ScopedTempDir directory;
    WriteFileBytes(directory.path() / kLogFileName, "an old log line\r\n");
    std::vector<std::string> arguments = {"--no-pauses"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    VaskResult result = RunVask(arguments);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with(c.errBegins)) << result.err;
    EXPECT_EQ(ListTree(directory.path()), c.startedUp ? "" : "qr.log\n");
  }
  EXPECT_EQ(server_.ConnectionCount(), 0u);
}

// A URL given twice is fetched once; the repeat is noted on stderr, unless -q.
TEST_F(CliTest, RepeatedUrlIsFetchedOnceAndNotedUnlessQuiet) {
  const std::string root = "http://" + server_.HostAndPort();
  for (bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "-q" : "not quiet");
    ScopedTempDir directory;
    std::vector<std::string> arguments = {"--no-pauses", "-d", "1", root, root + "/"};
    if (quiet) arguments.push_back("-q");
    VaskResult result = RunVask(arguments);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const std::string note = "quorrel-vask: Duplicate URL Entered: " + root + "/\n";
    EXPECT_EQ(result.err.find(note) != std::string::npos, !quiet) << result.err;
  }
  EXPECT_EQ(server_.RequestPaths(), (std::vector<std::string>{"/", "/"}));
}

// Ctrl-C is "STOP !": the retrieval in hand ends at its next safe point, the remaining levels
// take nothing, and the log ends with the stop lines.
TEST_F(CliTest, InterruptDuringASlowServerStopsTheRunWithStatus130) {
  server_.Serve("/silent", Script().StaySilent());
  server_.Serve("/drip", Script()
                             .Send("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n")
                             .Drip(std::string(5000, 'x'), 10));
  for (const char* path : {"/silent", "/drip"}) {
    SCOPED_TRACE(path);
    ScopedTempDir directory;
    const std::size_t requestsBefore = server_.Requests().size();
    VaskProcess process({"--no-pauses", "-d", "3", Url(path)});
    ASSERT_TRUE(process.started());
    ASSERT_TRUE(server_.WaitForRequests(requestsBefore + 1, 20000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    process.Signal(SIGINT);
    VaskResult result = process.Finish(kRunTimeoutMs);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 130) << result.err;
    EXPECT_NE(result.err.find("Stopped: 3 levels run"), std::string::npos) << result.err;

    std::vector<std::string> texts = LogTexts(directory.path());
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2], "User Pressed Stop Button");
    EXPECT_EQ(texts.back(), "Ending Vask Thread");
    EXPECT_TRUE(HasText(texts, "Recursion Level 3 of 3"));
    for (const std::string& text : texts) {
      EXPECT_FALSE(text.starts_with("Read ")) << text;
    }
  }
}

// --max-file-size ends a body that would never end; --max-time stops a run that would never
// end, as Ctrl-C does.
TEST_F(CliTest, LimitsEndAnEndlessBodyAndAnEndlessRun) {
  server_.Serve("/endless.gif", Script()
                                    .Send("HTTP/1.0 200 OK\r\nContent-Type: image/gif\r\n\r\n")
                                    .Endless(std::string(4096, 'e')));
  server_.Serve("/silent", Script().StaySilent());
  {
    SCOPED_TRACE("--max-file-size");
    ScopedTempDir directory;
    VaskResult result =
        RunVask({"--no-pauses", "-q", "-d", "1", "--max-file-size", "3k", Url("/endless.gif")});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(ReadFileBytes(directory.path() / "127.0.0.1" / "endless.gif"),
              std::string(3072, 'e'));
    EXPECT_TRUE(HasText(LogTexts(directory.path()), "Body cut at the size limit of 3072 bytes"));
  }
  {
    SCOPED_TRACE("--max-time");
    ScopedTempDir directory;
    VaskResult result = RunVask({"--no-pauses", "-d", "2", "--max-time", "1", Url("/silent")});
    EXPECT_EQ(result.exitStatus, 130) << result.err;
    EXPECT_NE(result.err.find("Stopped: 2 levels run"), std::string::npos) << result.err;
    const std::vector<std::string> texts = LogTexts(directory.path());
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2], "User Pressed Stop Button");
  }
}

TEST_F(CliTest, TerminateActsAsStopToo) {
  server_.Serve("/silent", Script().StaySilent());
  ScopedTempDir directory;
  VaskProcess process({"--no-pauses", "-q", "-d", "1", Url("/silent")});
  ASSERT_TRUE(server_.WaitForRequests(1, 20000));
  process.Signal(SIGTERM);
  VaskResult result = process.Finish(kRunTimeoutMs);
  EXPECT_EQ(result.exitStatus, 130);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(HasText(LogTexts(directory.path()), "User Pressed Stop Button"));
}

// With its pauses the run waits a second after "Started Vask Thread" before it can notice a
// stop; a second signal within that second ends the process there, without the run's end or a
// summary.
TEST_F(CliTest, ASecondStopSignalEndsTheProcessAtOnce) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer holds a signal back until the thread reaches a safe point, and two signals
  // of one kind held back together are delivered as one.
  GTEST_SKIP() << "signals are merged under ThreadSanitizer";
#endif
  ScopedTempDir directory;
  VaskProcess process({"-d", "1", Url("/index.html")});
  ASSERT_TRUE(process.started());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!HasText(LogTexts(directory.path()), "Started Vask Thread") &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  process.Signal(SIGINT);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // taken as the first one
  process.Signal(SIGINT);
  VaskResult result = process.Finish(kRunTimeoutMs);
  EXPECT_EQ(result.exitStatus, 130);
  EXPECT_EQ(result.err, "");
  EXPECT_FALSE(HasText(LogTexts(directory.path()), "Ending Vask Thread"));
}

// On a terminal the progress line is rewritten in place and never wider than the terminal;
// the summary follows it on the cleared line.
TEST_F(CliTest, ProgressLineOnATerminalStaysWithinItsWidth) {
  server_.Serve("/drip", Script()
                             .Send("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n")
                             .Drip(std::string(60, 'x'), 15));
  for (std::size_t columns : {200, 40}) {
    SCOPED_TRACE(columns);
    ScopedTempDir directory;
    VaskProcess process({"--no-pauses", "-d", "1", Url("/drip")}, static_cast<int>(columns));
    ASSERT_TRUE(process.started());
    VaskResult result = process.Finish(kRunTimeoutMs);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, "");

    const std::string shown = WithoutEraseToEndOfLine(result.err);
    if (columns == 200) {
      EXPECT_NE(shown.find("\rlevel 1/1  pages 1/1  objects 0/0  "), std::string::npos) << shown;
      EXPECT_NE(shown.find("B  127.0.0.1/drip"), std::string::npos) << shown;
    } else {
      EXPECT_NE(shown.find("\rL1/1 P1/1 O0/0 "), std::string::npos) << shown;
      EXPECT_NE(shown.find("B 127.0.0.1/drip"), std::string::npos) << shown;
    }
    std::size_t begin = 0;
    while (begin < shown.size()) {
      std::size_t end = shown.find_first_of("\r\n", begin);
      if (end == std::string::npos) end = shown.size();
      const std::string piece = shown.substr(begin, end - begin);
      if (!piece.starts_with("Done:")) {
        EXPECT_LT(piece.size(), columns) << piece;
      }
      begin = end + 1;
    }
    EXPECT_NE(shown.find("Done: 1 level run, 1 page entry, 0 object entries, 60 bytes received"),
              std::string::npos)
        << shown;
    EXPECT_TRUE(shown.ends_with(" s\n")) << shown;
  }
}

// --https fetches a site served over TLS, trusting the test CA through --ca-certificate; without
// --https an https URL is refused as before, and --no-check-certificate takes a self-signed
// server and says so at the start of the log.
TEST(CliHttpsTest, HttpsRunsMirrorATlsSiteAndAreOffWithoutTheOption) {
  SetPacingMode(PacingMode::NoWaits);
  TestTlsServer server(TestCertificates::Get().good);
  const std::string index = "<a href=\"a.html\">A</a><img src=\"img/logo.gif\">"
                            "<a href=\"" + server.Url("/b.html") + "\">B</a>";
  server.Serve("/", Response::Ok("text/html", index));
  server.Serve("/a.html", Response::Ok("text/html", "<p>A</p>"));
  server.Serve("/b.html", Response::Ok("text/html", "<p>B</p>"));
  server.Serve("/img/logo.gif", Response::Ok("image/gif", "GIF89a"));
  const std::string root = "https://" + server.HostAndPort() + "/";
  {
    ScopedTempDir directory;
    WriteCertificatePem(directory.path() / "ca.pem", TestCertificates::Get().ca.certificate);
    VaskResult result = RunVask({"--https", "--ca-certificate", "ca.pem", "--no-pauses", "-q",
                                 "-d", "2", root});
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(ListTree(directory.path()),
              "127.0.0.1/\n127.0.0.1/a.html\n127.0.0.1/b.html\n127.0.0.1/img/\n"
              "127.0.0.1/img/logo.gif\n127.0.0.1/index.html\nDOWNLOADS/\nca.pem\nqr.log\n");
    EXPECT_EQ(ReadFileBytes(directory.path() / "127.0.0.1/index.html"), index);
    EXPECT_EQ(ReadFileBytes(directory.path() / "127.0.0.1/img/logo.gif"), "GIF89a");
  }
  const std::size_t connections = server.ConnectionCount();
  {
    ScopedTempDir directory;
    VaskResult result = RunVask({"--no-pauses", "-q", root});
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.err, "quorrel-vask: Error: URL's must begin with 'http://': " + root + "\n");
  }
  EXPECT_EQ(server.ConnectionCount(), connections);

  TestTlsServer selfSigned(TestCertificates::Get().selfSigned);
  selfSigned.Serve("/", Response::Ok("text/plain", "unchecked"));
  {
    ScopedTempDir directory;
    VaskResult result = RunVask({"--https", "--no-check-certificate", "--no-pauses", "-q", "-d",
                                 "1", "https://" + selfSigned.HostAndPort() + "/"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(ReadFileBytes(directory.path() / "127.0.0.1/index.html"), "unchecked");
    const std::vector<std::string> texts = LogTexts(directory.path());
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(),
              "TLS certificates and host names are not checked (--no-check-certificate)");
  }
}

TEST(CliCommandLineTest, VersionAndHelpGoToStdout) {
  ScopedTempDir directory;
  WriteFileBytes(directory.path() / kLogFileName, "kept\r\n");

  VaskResult version = RunVask({"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.out, "Quorrel Beta Version 1.0\n");
  EXPECT_EQ(version.err, "");

  for (const char* help : {"-h", "--help"}) {
    VaskResult result = RunVask({"--no-pauses", help, "http://127.0.0.1/"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(result.out.starts_with("Usage: quorrel-vask [options] [URL ...]\n")) << result.out;
    EXPECT_NE(result.out.find("--no-pauses"), std::string::npos);
    EXPECT_EQ(result.err, "");
  }
  // Neither touched the directory: start-up never ran.
  EXPECT_EQ(ReadFileBytes(directory.path() / kLogFileName), "kept\r\n");
  EXPECT_EQ(ListTree(directory.path()), "qr.log\n");
}

}  // namespace
