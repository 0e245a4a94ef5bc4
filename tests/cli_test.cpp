// Runs the built quorrel-vask binary against the loopback test server and checks what it leaves
// in its directory, what it prints and how it ends.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/context/stop_flag.h"
#include "engine/lists/list_files.h"
#include "engine/run/crawl_run.h"
#include "engine/surface/memory_surface.h"
#include "log/activity_log.h"
#include "log/run_lock.h"
#include "tests/support/engine_scope.h"
#include "tests/support/log_lines.h"
#include "tests/support/refusing_port.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"
#include "tests/support/test_http_server.h"
#include "tests/support/test_tls_server.h"
#include "tests/support/warc_reader.h"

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

// Where a quorrel-vask process writes its stderr.
enum class ErrTo {
  Pipe,        // a pipe the test reads
  Terminal,    // a pseudo-terminal of the given columns, so the progress line is shown
  FullPipe,    // a pipe filled to the brim before the start: the first write to stderr blocks
               // until the test reads, which it does only once the process has ended
  ClosedPipe,  // a pipe whose reader is gone before the start: every write to stderr fails
};

// Milliseconds left until a deadline, at least 0.
int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<long long>(0, left.count()));
}

// One quorrel-vask process in the current directory, stdin from /dev/null, stdout captured and
// stderr as chosen. Every wait is on the process's own descriptors (its output, its end as a
// pidfd); the time-outs only bound a test that has already gone wrong.
class VaskProcess {
 public:
  // `wrapper`, when given, is a command that the runner and its arguments are handed to (it
  // runs the runner itself), found on PATH.
  explicit VaskProcess(const std::vector<std::string>& arguments, ErrTo errTo = ErrTo::Pipe,
                       int terminalColumns = 80, const std::vector<std::string>& wrapper = {}) {
    int outPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
      startFailure_ = "pipe2: " + std::string(strerror(errno));
      return;
    }
    outRead_ = outPipe[0];
    const int errWrite = errTo == ErrTo::Terminal ? OpenTerminal(terminalColumns) : OpenPipe(errTo);
    if (errWrite < 0) {
      startFailure_ = "stderr's pipe or terminal: " + std::string(strerror(errno));
      close(outPipe[1]);
      return;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errWrite, STDERR_FILENO);
    std::vector<std::string> argv0 = wrapper;
    argv0.push_back(QUORREL_VASK_BINARY);
    argv0.insert(argv0.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : argv0) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (const int error =
            posix_spawnp(&pid_, argv0.front().c_str(), &actions, nullptr, argv.data(), environ)) {
      startFailure_ = "posix_spawn: " + std::string(strerror(error));
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    close(errWrite);
    // A descriptor that becomes readable when the process ends (pidfd_open, by its number:
    // glibc's declaration of it lacks C linkage).
    if (pid_ > 0) pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (pid_ > 0 && pidfd_ < 0) startFailure_ = "pidfd_open: " + std::string(strerror(errno));
  }

  ~VaskProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {outRead_, errRead_, pidfd_})
      if (fd >= 0) close(fd);
  }

  VaskProcess(const VaskProcess&) = delete;
  VaskProcess& operator=(const VaskProcess&) = delete;

  bool started() const { return pid_ > 0 && pidfd_ >= 0; }
  pid_t pid() const { return pid_; }
  // Why the process did not start, when it did not.
  const std::string& startFailure() const { return startFailure_; }
  void Signal(int signal) const {
    if (pid_ > 0) kill(pid_, signal);
  }

  // Reads stderr until `text` has appeared in it; false when it did not within timeoutMs.
  bool WaitForErr(const std::string& text, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (err_.find(text) == std::string::npos) {
      if (errRead_ < 0) return false;
      pollfd polled = {errRead_, POLLIN, 0};
      const int ready = poll(&polled, 1, MillisecondsUntil(deadline));
      if (ready == 0) return false;
      if (ready < 0 && errno != EINTR) return false;
      Drain(polled, errRead_, err_);
    }
    return true;
  }

  // Reads stdout until `text` has appeared in it; false when it did not within timeoutMs. What
  // was read is the start of Finish's `out`.
  bool WaitForOut(const std::string& text, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out_.find(text) == std::string::npos) {
      if (outRead_ < 0) return false;
      pollfd polled = {outRead_, POLLIN, 0};
      const int ready = poll(&polled, 1, MillisecondsUntil(deadline));
      if (ready == 0) return false;
      if (ready < 0 && errno != EINTR) return false;
      Drain(polled, outRead_, out_);
    }
    return true;
  }
  const std::string& out() const { return out_; }

  // Waits for the process to end without reading its output; true when it ended in time.
  bool WaitForExit(int timeoutMs) const {
    pollfd polled = {pidfd_, POLLIN, 0};
    return pidfd_ >= 0 && poll(&polled, 1, timeoutMs) == 1;
  }

  // Collects the output until the process has closed it and ended; kills it after timeoutMs.
  VaskResult Finish(int timeoutMs) {
    VaskResult result;
    result.out = out_;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (outRead_ >= 0 || errRead_ >= 0) {
      pollfd fds[2] = {{outRead_, POLLIN, 0}, {errRead_, POLLIN, 0}};
      const int ready = poll(fds, 2, MillisecondsUntil(deadline));
      if (ready == 0 || (ready < 0 && errno != EINTR)) break;
      Drain(fds[0], outRead_, result.out);
      Drain(fds[1], errRead_, err_);
    }
    result.err = err_;
    if (pid_ <= 0) return result;
    if (!WaitForExit(MillisecondsUntil(deadline))) {
      result.timedOut = true;
      kill(pid_, SIGKILL);
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    if (WIFEXITED(status) && !result.timedOut) result.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.termSignal = WTERMSIG(status);
    return result;
  }

  // How many bytes a full stderr pipe held before the start.
  std::size_t errFilling() const { return errFilling_; }

 private:
  // A pipe; keeps the read side (or closes it, for a closed pipe) and returns the write side.
  // Filled, it takes not one byte more until it is read.
  int OpenPipe(ErrTo errTo) {
    int errPipe[2];
    if (pipe2(errPipe, O_CLOEXEC) != 0) return -1;
    errRead_ = errPipe[0];
    if (errTo == ErrTo::ClosedPipe) {
      close(errRead_);
      errRead_ = -1;
    }
    if (errTo == ErrTo::FullPipe) {
      const int flags = fcntl(errPipe[1], F_GETFL);
      fcntl(errPipe[1], F_SETFL, flags | O_NONBLOCK);
      const std::string filler(4096, 'f');
      for (ssize_t wrote; (wrote = write(errPipe[1], filler.data(), filler.size())) > 0;)
        errFilling_ += static_cast<std::size_t>(wrote);
      fcntl(errPipe[1], F_SETFL, flags);  // the process's writes are to block, not to fail
    }
    return errPipe[1];
  }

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
  int pidfd_ = -1;
  int outRead_ = -1;
  int errRead_ = -1;
  std::string err_;  // stderr read so far
  std::string out_;  // stdout read so far
  std::size_t errFilling_ = 0;
  std::string startFailure_;
};

// One HTTP connection on 127.0.0.1 that the test serves itself, step by step: it accepts, reads
// the request up to its blank line, sends what it is given and tells when the client has
// closed. So a test can hold a retrieval at a point of its choosing and know when it ended.
class SteeredPeer {
 public:
  SteeredPeer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 1) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "cannot listen on 127.0.0.1";
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  ~SteeredPeer() {
    for (int fd : {connection_, listener_})
      if (fd >= 0) close(fd);
  }
  SteeredPeer(const SteeredPeer&) = delete;
  SteeredPeer& operator=(const SteeredPeer&) = delete;

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // Accepts the client's connection and reads its request; true once the blank line came.
  bool AcceptRequest(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd polled = {listener_, POLLIN, 0};
    if (poll(&polled, 1, timeoutMs) != 1) return false;
    connection_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection_ < 0) return false;
    while (request_.find("\r\n\r\n") == std::string::npos) {
      if (!ReadSome(request_, MillisecondsUntil(deadline))) return false;
    }
    return true;
  }

  bool Send(const std::string& bytes) {
    return send(connection_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }

  void Close() {
    if (connection_ >= 0) close(connection_);
    connection_ = -1;
  }

  // True once the client has closed the connection (or reset it).
  bool WaitForClientClose(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string ignored;
    while (ReadSome(ignored, MillisecondsUntil(deadline))) {
    }
    return closedByClient_;
  }

 private:
  // Reads what comes within timeoutMs; false at the end of the stream or when nothing came.
  bool ReadSome(std::string& into, int timeoutMs) {
    pollfd polled = {connection_, POLLIN, 0};
    if (poll(&polled, 1, timeoutMs) != 1) return false;
    char buffer[4096];
    const ssize_t got = recv(connection_, buffer, sizeof buffer, 0);
    if (got <= 0) {
      closedByClient_ = true;
      return false;
    }
    into.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  int listener_ = -1;
  int connection_ = -1;
  std::uint16_t port_ = 0;
  std::string request_;
  bool closedByClient_ = false;
};

VaskResult RunVask(const std::vector<std::string>& arguments) {
  VaskProcess process(arguments);
  EXPECT_TRUE(process.started()) << process.startFailure();
  return process.Finish(kRunTimeoutMs);
}

bool HasText(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Every regular file below the directory but the log (whose lines carry the time), by relative
// path, with its bytes.
std::map<std::string, std::string> FilesBelow(const fs::path& directory) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    const std::string name = fs::relative(entry.path(), directory).string();
    if (entry.is_regular_file() && name != kLogFileName) files[name] = ReadFileBytes(entry.path());
  }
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
      const std::string type = html                     ? "text/html"
                               : path.ends_with(".gif") ? "image/gif"
                                                        : "image/png";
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
    cliLog = LogLines();
    cliFiles = FilesBelow(directory.path());
    cliTree = ListTree(directory.path());
    bytesServed = BytesServed();
  }
  ASSERT_FALSE(result.timedOut);
  // The links add their directories, "/" and "/img/", as pages, which the server does not have.
  EXPECT_EQ(result.exitStatus, 8) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("Done: 2 levels run, 5 files saved in "), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find(", " + std::to_string(bytesServed) + " bytes received"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("\nErrors: 2 server errors; the reasons are in qr.log\n"),
            std::string::npos)
      << result.err;

  {
    ScopedTempDir directory;
    MemorySurface window;
    window.SetControlText(IDC_DEPTH, "2");
    window.ListAdd(IDC_PAGE_LIST, Url("/index.html"));
    RestoreDefaultExtensions(window, /*saveToFile=*/false);
    g_bStop = 0;
    {
      const RunLock lock;  // held as the runner holds it, and its file left behind
      CrawlThreadProc(&window, TestSettings());
    }
    EXPECT_EQ(cliLog, LogLines());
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

// Five jobs store what one stores and log what one logs, time stamps aside; a jobs count outside
// 1 to 16 is a usage error.
TEST_F(CliTest, FiveJobsStoreAndLogWhatOneDoes) {
  std::map<std::string, std::string> files[2];
  std::vector<std::string> logs[2];
  VaskResult results[2];
  const char* jobs[] = {"1", "5"};
  for (int run = 0; run < 2; ++run) {
    ScopedTempDir directory;
    results[run] = RunVask({"--no-pauses", "-d", "3", "--jobs", jobs[run], Url("/index.html")});
    ASSERT_FALSE(results[run].timedOut);
    std::string& summary = results[run].err;
    const std::string folder = directory.path().string();
    for (std::size_t at; (at = summary.find(folder)) != std::string::npos;)
      summary.replace(at, folder.size(), "DIR");
    files[run] = FilesBelow(directory.path());
    logs[run] = LogLines();
  }
  EXPECT_EQ(files[1], files[0]);
  EXPECT_EQ(logs[1], logs[0]);
  // The same outcomes: exit status and summary, the time taken aside.
  EXPECT_EQ(results[1].exitStatus, results[0].exitStatus);
  const auto withoutTime = [](const std::string& summary) {
    return summary.substr(0, summary.rfind(", "));  // the time taken comes last
  };
  EXPECT_EQ(withoutTime(results[1].err), withoutTime(results[0].err));
  EXPECT_NE(results[0].err.find("Done"), std::string::npos) << results[0].err;
  EXPECT_EQ(files[0]["127.0.0.1/c.html"], AsPageSource(bodies_["/c.html"]));

  ScopedTempDir directory;
  const VaskResult refused = RunVask({"--jobs", "17", Url("/index.html")});
  EXPECT_EQ(refused.exitStatus, 2);
  EXPECT_TRUE(
      refused.err.starts_with("quorrel-vask: option --jobs takes at most 16 jobs, not \"17\"\n"))
      << refused.err;
}

// A second run with --update over the copy the first made: what the server says has not
// changed is kept, its links read from the copy, the rest fetched again; the run succeeds and its
// summary counts the files kept apart. The first run's summary reads as ever.
TEST_F(CliTest, ASecondRunWithUpdateKeepsWhatDidNotChange) {
  const std::string notModified = "HTTP/1.0 304 Not Modified\r\nServer: test\r\n\r\n";
  server_.ServeInTurn("/index.html", {Response::Ok("text/html", bodies_["/index.html"]),
                                      Response::Raw(notModified)});
  server_.ServeInTurn("/img/logo.gif", {Response::Ok("image/gif", bodies_["/img/logo.gif"]),
                                        Response::Raw(notModified)});
  ScopedTempDir directory;
  const std::string folder = directory.path().string();
  // The directories the links name are pages of level 2 as well, which the server does not have.
  const VaskResult first = RunVask({"--no-pauses", "-d", "2", Url("/index.html")});
  EXPECT_EQ(first.exitStatus, 8) << first.err;
  EXPECT_TRUE(first.err.starts_with("Done: 2 levels run, 5 files saved in " + folder + ", " +
                                    std::to_string(BytesServed()) + " bytes received, "))
      << first.err;
  const std::map<std::string, std::string> copied = FilesBelow(directory.path());
  const std::size_t firstRequests = server_.Requests().size();

  const VaskResult second = RunVask({"--no-pauses", "-d", "2", "--update", Url("/index.html")});
  EXPECT_EQ(second.exitStatus, 8) << second.err;
  EXPECT_TRUE(second.err.starts_with("Done: 2 levels run, 3 files saved in " + folder +
                                     ", 2 kept as they were, "))
      << second.err;
  EXPECT_EQ(FilesBelow(directory.path()), copied);
  const std::vector<std::string> lines = LogLines();
  EXPECT_TRUE(HasText(lines, LogLine(2, "Not Modified, Kept 127.0.0.1\\index.html")));
  EXPECT_TRUE(HasText(lines, LogLine(2, "Not Modified, Kept 127.0.0.1\\img\\logo.gif")));
  const std::vector<RecordedRequest> requests = server_.Requests();
  // Asked with If-Modified-Since: every request whose file is there, "/" among them, which is
  // stored as index.html; not the directory img/, which has none.
  ASSERT_EQ(requests.size(), 2 * firstRequests);
  for (std::size_t i = firstRequests; i < requests.size(); ++i) {
    const bool asked = requests[i].raw.find("\r\nIf-Modified-Since: ") != std::string::npos;
    EXPECT_EQ(asked, requests[i].path != "/img/") << requests[i].raw;
  }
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
// deleted the old log (and left the directory's lock file); a usage error comes before start-up
// and leaves the directory alone.
TEST_F(CliTest, RefusalsAndUsageErrorsEndWithStatusTwoBeforeAnythingIsFetched) {
  struct Case {
    std::vector<std::string> arguments;
    std::string errBegins;
    bool startedUp;
  };
  const std::vector<Case> cases = {
      {{Url("/index.html"), "ftp://127.0.0.1/x"},
       "quorrel-vask: Error: URL's must begin with 'http://': ftp://127.0.0.1/x\n",
       true},
      {{"--ext", ".gif,png", Url("/index.html")},
       "quorrel-vask: Error: File extentions must begin with a '.': png\n",
       true},
      // One line, and where to read more.
      {{"--frobnicate", Url("/index.html")},
       "quorrel-vask: unrecognized option '--frobnicate'\n"
       "Try 'quorrel-vask --help' for more information.\n",
       false},
      {{"-d"},
       "quorrel-vask: option requires an argument -- 'd'\n"
       "Try 'quorrel-vask --help' for more information.\n",
       false},
      {{"--max-time", "9223372037"},
       "quorrel-vask: option --max-time takes at most 9223372036 seconds, not \"9223372037\"\n"
       "Try 'quorrel-vask --help' for more information.\n",
       false},
      {{"--reject-regex", "(", Url("/index.html")},
       "quorrel-vask: option --reject-regex: \"(\" is no POSIX extended regular expression: "
       "Unmatched ( or \\(\n"
       "Try 'quorrel-vask --help' for more information.\n",
       false},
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
    if (c.startedUp)
      EXPECT_TRUE(result.err.starts_with(c.errBegins)) << result.err;
    else
      EXPECT_EQ(result.err, c.errBegins);
    EXPECT_EQ(ListTree(directory.path()), c.startedUp ? "qr.lock\n" : "qr.log\n");
  }
  EXPECT_EQ(server_.ConnectionCount(), 0u);
}

// The scope options reach the run: -A keeps the PNG from being fetched and the pages from being
// stored, though they are read for their links.
TEST_F(CliTest, ScopeOptionsReachTheRun) {
  ScopedTempDir directory;
  for (const char* path : {"/", "/img/"}) server_.Serve(path, Response::Ok("text/html", "dir"));
  const VaskResult result =
      RunVask({"--no-pauses", "-q", "-d", "2", "-A", "*.gif", Url("/index.html")});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  const std::vector<std::string> paths = server_.RequestPaths();
  EXPECT_EQ(
      std::set<std::string>(paths.begin(), paths.end()),
      (std::set<std::string>{"/", "/index.html", "/a.html", "/b.html", "/img/", "/img/logo.gif"}));
  EXPECT_EQ(FilesBelow(directory.path()),
            (std::map<std::string, std::string>{
                {"127.0.0.1/img/logo.gif", bodies_["/img/logo.gif"]}, {"qr.lock", ""}}));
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
    ASSERT_EQ(result.exitStatus, 8) << result.err;  // the server has no "/"
    const std::string note = "quorrel-vask: Duplicate URL Entered: " + root + "/\n";
    EXPECT_EQ(result.err.find(note) != std::string::npos, !quiet) << result.err;
  }
  EXPECT_EQ(server_.RequestPaths(), (std::vector<std::string>{"/", "/"}));
}

// Ctrl-C is "STOP !": the retrieval in hand ends at its next safe point, the remaining levels
// take nothing, and the log ends with the stop lines. The run is stopped while it waits for a
// header that does not come, and while it waits for the rest of a body, after the progress line
// has shown the part that came.
TEST_F(CliTest, InterruptDuringASlowServerStopsTheRunWithStatus130) {
  for (bool inBody : {false, true}) {
    SCOPED_TRACE(inBody ? "in the body" : "before the header");
    SteeredPeer peer;
    ScopedTempDir directory;
    VaskProcess process({"--no-pauses", "-d", "3", peer.Url("/slow.html")}, ErrTo::Terminal, 200);
    ASSERT_TRUE(process.started()) << process.startFailure();
    ASSERT_TRUE(peer.AcceptRequest(kRunTimeoutMs));
    if (inBody) {
      ASSERT_TRUE(
          peer.Send("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + std::string(100, 'x')));
      ASSERT_TRUE(process.WaitForErr("100B  127.0.0.1/slow.html", kRunTimeoutMs));
    }
    process.Signal(SIGINT);
    VaskResult result = process.Finish(kRunTimeoutMs);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 130) << result.err;
    // Only the first level took an entry; the two after the stop took none.
    EXPECT_NE(result.err.find("Stopped: 1 level run, 0 files saved"), std::string::npos)
        << result.err;

    std::vector<std::string> texts = LogMessages();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2], "User Pressed Stop Button");
    EXPECT_EQ(texts.back(), "Ending Vask Thread");
    EXPECT_TRUE(HasText(texts, "Recursion Level 3 of 3"));
    for (const std::string& text : texts) {
      EXPECT_FALSE(text.starts_with("Read ")) << text;
    }
    EXPECT_EQ(ReadFileBytes(directory.path() / "127.0.0.1" / "slow.html"),
              inBody ? AsPageSource(std::string(100, 'x')) : "");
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
    EXPECT_TRUE(HasText(LogMessages(), "Body cut at the size limit of 3072 bytes"));
  }
  {
    SCOPED_TRACE("--max-time");
    ScopedTempDir directory;
    VaskResult result = RunVask({"--no-pauses", "-d", "2", "--max-time", "1", Url("/silent")});
    EXPECT_EQ(result.exitStatus, 130) << result.err;
    EXPECT_NE(result.err.find("Stopped: 1 level run"), std::string::npos) << result.err;
    const std::vector<std::string> texts = LogMessages();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2], "User Pressed Stop Button");
  }
}

// Against a trap, whose every page links pages nobody has seen: --max-urls queues no entry past
// its limit and the run ends by itself; --quota stops it as Ctrl-C would, and the log says why.
TEST_F(CliTest, LimitsOnEntriesAndBytesHoldAgainstATrap) {
  std::string page;
  for (int i = 0; i < 30; ++i) page += "<a href=\"t" + std::to_string(i) + "/p.html\">";
  server_.ServeDefault(Response::Ok("text/html", page));
  {
    SCOPED_TRACE("--max-urls");
    ScopedTempDir directory;
    VaskResult result = RunVask({"--no-pauses", "-d", "3", "--max-urls", "50", Url("/")});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // The start page's links fill the limit: the second level takes them and queues nothing.
    EXPECT_NE(result.err.find("Done: 2 levels run, 51 files saved"), std::string::npos)
        << result.err;
    EXPECT_EQ(server_.RequestPaths().size(), 51u);
    EXPECT_TRUE(HasText(LogMessages(),
                        "URL limit of 50 entries reached: no further entries are "
                        "queued"));
  }
  {
    SCOPED_TRACE("--quota");
    ScopedTempDir directory;
    VaskResult result = RunVask({"--no-pauses", "-d", "3", "--quota", "2k", Url("/")});
    EXPECT_EQ(result.exitStatus, 130) << result.err;
    EXPECT_NE(result.err.find("Stopped:"), std::string::npos) << result.err;
    const std::vector<std::string> texts = LogMessages();
    EXPECT_TRUE(HasText(texts, "Quota of 2048 bytes reached: the run stops"));
    EXPECT_FALSE(HasText(texts, "User Pressed Stop Button"));
    EXPECT_EQ(texts.back(), "Ending Vask Thread");
  }
}

// SIGTERM, and SIGHUP when the terminal goes, stop the run as Ctrl-C does.
TEST_F(CliTest, TerminateAndHangUpActAsStopToo) {
  server_.Serve("/silent", Script().StaySilent());
  std::size_t requests = 0;
  for (int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    ScopedTempDir directory;
    VaskProcess process({"--no-pauses", "-q", "-d", "1", Url("/silent")});
    ASSERT_TRUE(server_.WaitForRequests(++requests, kRunTimeoutMs));
    process.Signal(signal);
    VaskResult result = process.Finish(kRunTimeoutMs);
    EXPECT_EQ(result.exitStatus, 130);
    EXPECT_EQ(result.termSignal, 0);
    EXPECT_EQ(result.err, "");
    const std::vector<std::string> texts = LogMessages();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2], "User Pressed Stop Button");
    EXPECT_EQ(texts.back(), "Ending Vask Thread");
  }
}

// Sets a signal to be ignored for the scope's life, so a process started meanwhile begins with
// it ignored, as under nohup.
class ScopedIgnoredSignal {
 public:
  explicit ScopedIgnoredSignal(int signal) : signal_(signal) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(signal_, &ignore, &previous_);
  }
  ~ScopedIgnoredSignal() { sigaction(signal_, &previous_, nullptr); }
  ScopedIgnoredSignal(const ScopedIgnoredSignal&) = delete;
  ScopedIgnoredSignal& operator=(const ScopedIgnoredSignal&) = delete;

 private:
  int signal_;
  struct sigaction previous_ {};
};

// Started with SIGHUP ignored (nohup), the runner keeps ignoring it: the hang-up sent while it
// waits for the header stops nothing, and the run ends by itself once the page has come.
TEST_F(CliTest, HangUpIgnoredAtTheStartStaysIgnored) {
  SteeredPeer peer;
  ScopedTempDir directory;
  std::unique_ptr<VaskProcess> process;
  {
    ScopedIgnoredSignal nohup(SIGHUP);
    process = std::make_unique<VaskProcess>(
        std::vector<std::string>{"--no-pauses", "-q", "-d", "1", peer.Url("/p.html")});
  }
  ASSERT_TRUE(process->started()) << process->startFailure();
  ASSERT_TRUE(peer.AcceptRequest(kRunTimeoutMs));
  process->Signal(SIGHUP);
  ASSERT_TRUE(peer.Send("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nhere"));
  peer.Close();
  VaskResult result = process->Finish(kRunTimeoutMs);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(ReadFileBytes(directory.path() / "127.0.0.1" / "p.html"), "here");
  EXPECT_FALSE(HasText(LogMessages(), "User Pressed Stop Button"));
}

// Each class of failure gives wget's exit status and its count on the summary's second line;
// where several classes are met, the lower of 4, 5 and 8 wins and any of them wins over 1.
TEST_F(CliTest, EachFailureClassGivesItsExitStatus) {
  TestTlsServer untrusted(TestCertificates::Get().selfSigned);
  untrusted.Serve("/", Response::Ok("text/plain", "unchecked"));
  RefusingPort refusing;
  server_.Serve("/moved-away", Response::Redirect(Url("/index.html"), 301));
  server_.Serve("/to-ftp", Response::Redirect("ftp://127.0.0.1/x"));
  server_.Serve("/short.gif", Response::Raw("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nGIF"));
  const std::string refused = "http://127.0.0.1:" + std::to_string(refusing.port()) + "/";
  const std::string unresolvable = "http://no-such-host-" + std::string(64, 'x') + ".invalid/";
  const std::string unverified = untrusted.Url("/");
  const std::string missing = Url("/missing.html");
  server_.Serve("/locked", Response::Status(401, "Unauthorized",
                                            "WWW-Authenticate: Basic "
                                            "realm=\"r\"\r\n"));
  const std::string locked = Url("/locked");
  const struct {
    const char* name;
    std::vector<std::string> urls;
    int status;
    std::string errors;  // the summary's second line, empty for none
  } cases[] = {
      {"401", {locked}, 6, "1 login failure"},
      {"401 and 404", {missing, locked}, 6, "1 login failure, 1 server error"},
      {"untrusted and 401", {locked, unverified}, 5, "1 TLS verification failure, 1 login failure"},
      {"all stored", {Url("/b.html")}, 0, ""},
      {"404", {missing}, 8, "1 server error"},
      {"301 not followed", {Url("/moved-away")}, 8, "1 server error"},
      {"refused connect", {refused}, 4, "1 network failure"},
      {"failed look-up", {unresolvable}, 4, "1 network failure"},
      {"body short of its length", {Url("/short.gif")}, 4, "1 network failure"},
      {"certificate not trusted", {unverified}, 5, "1 TLS verification failure"},
      {"redirect to ftp", {Url("/to-ftp")}, 1, "1 other failure"},
      {"404 and refused", {missing, refused}, 4, "1 network failure, 1 server error"},
      {"404 and untrusted", {missing, unverified}, 5, "1 TLS verification failure, 1 server error"},
      {"untrusted and refused",
       {unverified, refused},
       4,
       "1 network failure, 1 TLS verification failure"},
      {"other and 404", {Url("/to-ftp"), missing}, 8, "1 server error, 1 other failure"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir directory;
    std::vector<std::string> arguments = {"--no-pauses", "--https", "-d", "1"};
    arguments.insert(arguments.end(), c.urls.begin(), c.urls.end());
    VaskResult result = RunVask(arguments);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, c.status) << result.err;
    const std::size_t errors = result.err.find("Errors: ");
    if (c.errors.empty()) {
      EXPECT_EQ(errors, std::string::npos) << result.err;
    } else {
      EXPECT_EQ(result.err.substr(errors), "Errors: " + c.errors + "; the reasons are in qr.log\n");
    }
  }
}

// The session's options and the environment's proxy reach the requests: through the proxy in
// absolute form with -U and --header, the cookies a first run saved sent by a second that loads
// them, a login in the URL answered to a challenge with --user's run, no proxy with
// -e use_proxy=off or for a no_proxy host; a proxy variable that names no usable proxy refuses
// the run.
TEST_F(CliTest, SessionOptionsAndTheEnvironmentsProxyReachTheRequests) {
  ScopedTempDir directory;
  // The test server is the proxy: it sees every request in absolute form.
  const std::string proxy = "http_proxy=http://127.0.0.1:" + std::to_string(server_.port());
  server_.Serve(
      "http://site.test/",
      Response::Status(
          200, "OK", "Content-Type: text/plain\r\nSet-Cookie: id=42; Max-Age=86400\r\n", "first"));
  server_.Respond("http://site.test/again", [](const RecordedRequest& request) {
    return Response::Ok("text/plain", RequestHeader(request, "Cookie"));
  });
  const auto run = [](const std::vector<std::string>& environment,
                      const std::vector<std::string>& arguments) {
    std::vector<std::string> wrapper = {"env", "-u", "https_proxy", "-u", "no_proxy"};
    wrapper.insert(wrapper.end(), environment.begin(), environment.end());
    VaskProcess process(arguments, ErrTo::Pipe, 80, wrapper);
    EXPECT_TRUE(process.started()) << process.startFailure();
    return process.Finish(kRunTimeoutMs);
  };
  VaskResult result = run({proxy}, {"--no-pauses", "-d", "1", "-U", "Agent/1", "--header",
                                    "X-Test: yes", "--save-cookies", "c.txt", "http://site.test/"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  ASSERT_EQ(server_.Requests().size(), 1u);
  const RecordedRequest first = server_.Requests()[0];
  EXPECT_EQ(first.raw.substr(0, first.raw.find("\r\n")), "GET http://site.test/ HTTP/1.0");
  EXPECT_EQ(RequestHeader(first, "User-Agent"), "Agent/1");
  EXPECT_EQ(RequestHeader(first, "X-Test"), "yes");
  EXPECT_EQ(ReadFileBytes("site.test/index.html"), "first");
  EXPECT_NE(ReadFileBytes("c.txt").find("site.test\tFALSE\t/\tFALSE\t"), std::string::npos);

  result =
      run({proxy}, {"--no-pauses", "-d", "1", "--load-cookies", "c.txt", "http://site.test/again"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(RequestHeader(server_.Requests().back(), "Cookie"), "id=42");

  server_.Serve("/direct", Response::Ok("text/plain", "direct"));
  const struct {
    std::vector<std::string> environment, options;
  } direct[] = {
      {{proxy, "no_proxy=localhost,127.0.0.1"}, {}},
      {{proxy}, {"-e", "use_proxy=off"}},
      {{proxy}, {"--no-proxy"}},
  };
  for (const auto& way : direct) {
    const std::size_t before = server_.Requests().size();
    std::vector<std::string> arguments = way.options;
    for (const std::string& more : {std::string("--no-pauses"), Url("/direct")})
      arguments.push_back(more);
    result = run(way.environment, arguments);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    ASSERT_EQ(server_.Requests().size(), before + 1);
    EXPECT_EQ(server_.Requests()[before].path, "/direct");
  }

  result = run({"http_proxy=socks5://u:secret@127.0.0.1:1"}, {"--no-pauses", Url("/direct")});
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_NE(result.err.find("http_proxy is no http proxy URL"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("secret"), std::string::npos) << result.err;
}

// A request tried again (-t) counts with its last try only: a busy answer followed by the body
// ends the run well; with one try, as ever, the busy answer is the run's server error. A wait
// or rate out of range is a usage error.
TEST_F(CliTest, ARetrievalTriedAgainCountsItsLastTryOnly) {
  const Script busy = Response::Status(503, "Service Unavailable", "Retry-After: 0\r\n");
  server_.ServeInTurn("/busy.gif", {busy, busy, Response::Ok("image/gif", "GIF89a")});
  const struct {
    const char* tries;
    int status;
    const char* summary;
  } cases[] = {
      {"1", 8, "Errors: 1 server error; the reasons are in qr.log\n"},
      {"2", 0, "Done: 1 level run, 1 file saved in "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tries);
    ScopedTempDir directory;
    VaskResult result =
        RunVask({"--no-pauses", "-d", "1", "-t", c.tries, "--waitretry", "0.05", Url("/busy.gif")});
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, c.status) << result.err;
    EXPECT_NE(result.err.find(c.summary), std::string::npos) << result.err;
  }
  ScopedTempDir directory;
  for (const char* option : {"--wait=2d", "--limit-rate=5G"}) {
    const VaskResult refused = RunVask({option, Url("/busy.gif")});
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_TRUE(refused.err.ends_with("\nTry 'quorrel-vask --help' for more information.\n"))
        << refused.err;
  }
  EXPECT_EQ(server_.RequestPaths().size(), 3u);
}

// --spider: the broken links on stderr before the summary, which counts links; nothing stored
// but qr.log and qr.lock; status 8 for a link that a server's error broke. -q says nothing and
// ends the same; the start pages may come from -i.
TEST_F(CliTest, SpiderReportsTheBrokenLinksAndStoresNothing) {
  bodies_["/index.html"] += "<a href=\"" + Url("/missing.html") + "\">\n";
  server_.Serve("/index.html", Response::Ok("text/html", bodies_["/index.html"]));
  ScopedTempDir directory;
  const VaskResult result = RunVask({"--spider", "--no-pauses", "-d", "2", Url("/index.html")});
  EXPECT_EQ(result.exitStatus, 8) << result.err;
  // The directories of the links are queued as pages too, and the server has neither.
  const std::string onIndex = Url("/index.html") + "\n";
  const std::string report =
      "Broken link: " + Url("/") + " (404 Not Found), the directory of a link on " + onIndex +
      "Broken link: " + Url("/img/") + " (404 Not Found), the directory of a link on " + onIndex +
      "Broken link: " + Url("/missing.html") + " (404 Not Found), on " + onIndex;
  EXPECT_TRUE(result.err.starts_with(report + "Done: 2 levels run, 8 links checked, 3 broken, "))
      << result.err;
  EXPECT_EQ(ListTree(directory.path()), "qr.lock\nqr.log\n");

  WriteFileBytes(directory.path() / "urls.txt", "# the site\n" + Url("/index.html") + "\n");
  const VaskResult quiet = RunVask({"--spider", "--no-pauses", "-q", "-d2", "-i", "urls.txt"});
  EXPECT_EQ(quiet.exitStatus, 8);
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(ListTree(directory.path()), "qr.lock\nqr.log\nurls.txt\n");
}

// A second run with -nc asks for nothing whose file is there and counts the files kept; one with
// -c asks for each file from its end, and the server that answers with whole bodies replaces
// them with the same bytes.
TEST_F(CliTest, NoClobberAndContinueRunsOverAnEarlierCopy) {
  ScopedTempDir directory;
  const VaskResult first = RunVask({"--no-pauses", "-d", "2", Url("/index.html")});
  EXPECT_EQ(first.exitStatus, 8) << first.err;
  const std::map<std::string, std::string> copied = FilesBelow(directory.path());
  const std::size_t firstRequests = server_.Requests().size();

  const VaskResult kept = RunVask({"--no-pauses", "-d", "2", "-nc", Url("/index.html")});
  EXPECT_EQ(kept.exitStatus, 8) << kept.err;
  EXPECT_TRUE(kept.err.starts_with("Done: 2 levels run, 0 files saved in " +
                                   directory.path().string() + ", 6 kept as they were, 0 bytes"))
      << kept.err;
  std::vector<std::string> paths = server_.RequestPaths();
  EXPECT_EQ(std::vector<std::string>(paths.begin() + static_cast<long>(firstRequests), paths.end()),
            (std::vector<std::string>{"/img/"}));
  EXPECT_EQ(FilesBelow(directory.path()), copied);

  const std::size_t keptRequests = server_.Requests().size();
  const VaskResult continued = RunVask({"--no-pauses", "-d", "2", "-c", Url("/index.html")});
  EXPECT_EQ(continued.exitStatus, 8) << continued.err;
  EXPECT_EQ(FilesBelow(directory.path()), copied);
  const std::vector<RecordedRequest> requests = server_.Requests();
  for (std::size_t i = keptRequests; i < requests.size(); ++i)
    EXPECT_EQ(requests[i].raw.find("\r\nRange: bytes=") != std::string::npos,
              requests[i].path != "/img/")
        << requests[i].raw;
}

// A run with nothing to fetch ends well: no page list at all, or an empty one.
// --serve serves a copy on loopback and says where, writes nothing in its folder (no qr.log
// deleted, no lock taken) and ends with status 0 at Ctrl-C.
TEST(CliServeTest, ServesTheCopyUntilInterrupted) {
  ScopedTempDir directory;
  const fs::path copy = directory.path() / "copy";
  fs::create_directories(copy / "h+http+8080");
  WriteFileBytes(copy / "h+http+8080" / "index.html", "<p>home</p>");
  const std::string log =
      "Sun Jan 03 19:15:45 2027   - Offline Copy Start Page: h+http+8080/index.html\r\n";
  WriteFileBytes(copy / "qr.log", log);
  VaskProcess process({"--serve", copy.string()});
  ASSERT_TRUE(process.started()) << process.startFailure();
  ASSERT_TRUE(process.WaitForOut("Ctrl-C stops it.\n", kRunTimeoutMs)) << process.out();
  const std::string out = process.out();
  const std::string start = "Start page: http://127.0.0.1:";
  const std::size_t at = out.find(start);
  ASSERT_NE(at, std::string::npos) << out;
  const int port = std::stoi(out.substr(at + start.size()));
  EXPECT_EQ(out, "Serving the offline copy in " + copy.string() +
                     " at http://127.0.0.1:" + std::to_string(port) +
                     "/\nStart page: http://127.0.0.1:" + std::to_string(port) +
                     "/h+http+8080/index.html\nCtrl-C stops it.\n");

  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  ASSERT_EQ(::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const std::string request = "GET /h+http+8080/index.html HTTP/1.0\r\n\r\n";
  ASSERT_EQ(::send(socket, request.data(), request.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size()));
  std::string answer;
  char block[4096];
  for (ssize_t got; (got = ::recv(socket, block, sizeof block, 0)) > 0;)
    answer.append(block, static_cast<std::size_t>(got));
  ::close(socket);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
  EXPECT_TRUE(answer.ends_with("\r\n\r\n<p>home</p>")) << answer;

  process.Signal(SIGINT);
  const VaskResult result = process.Finish(kRunTimeoutMs);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(ReadFileBytes(copy / "qr.log"), log);
  EXPECT_FALSE(fs::exists(copy / "qr.lock"));
  EXPECT_FALSE(fs::exists(directory.path() / "qr.log"));

  // A folder that is none, and a port taken.
  VaskResult missing = RunVask({"--serve", (directory.path() / "none").string()});
  EXPECT_EQ(missing.exitStatus, 2);
  EXPECT_EQ(missing.err, "quorrel-vask: option --serve: " + (directory.path() / "none").string() +
                             " is no directory\n");
  TestHttpServer taken;
  VaskResult busy = RunVask({"--serve", copy.string(), "--port", std::to_string(taken.port())});
  EXPECT_EQ(busy.exitStatus, 1);
  EXPECT_EQ(busy.err, "quorrel-vask: cannot listen on 127.0.0.1:" + std::to_string(taken.port()) +
                          ": Address already in use\n");
}

TEST_F(CliTest, ARunWithoutAnyRetrievalEndsWithStatusZero) {
  for (bool listFile : {false, true}) {
    SCOPED_TRACE(listFile ? "an empty webpages.ini" : "no webpages.ini");
    ScopedTempDir directory;
    if (listFile) WriteFileBytes(directory.path() / kPageListFile, "");
    VaskResult result = RunVask({"--no-pauses"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(result.err.starts_with("Done: 0 levels run, 0 files saved in ")) << result.err;
  }
}

// -P: the whole run happens in the directory, made with its parents where missing: the files,
// qr.log and the page list read from there; a relative --ca-certificate is read from where the
// program was started, and the summary names the directory. A directory that cannot be made
// refuses the run before anything else.
TEST(CliDirectoryTest, TheRunHappensInTheDirectoryOfP) {
  TestTlsServer server(TestCertificates::Get().good);
  server.Serve("/listed.html", Response::Ok("text/html", "<p>listed</p>"));
  ScopedTempDir directory;
  WriteCertificatePem(directory.path() / "ca.pem", TestCertificates::Get().ca.certificate);
  fs::create_directories(directory.path() / "mirror");
  WriteFileBytes(directory.path() / "mirror" / kPageListFile, server.Url("/listed.html") + "\n");
  WriteFileBytes(directory.path() / "mirror" / kLogFileName, "an old log\r\n");
  {
    VaskResult result =
        RunVask({"--no-pauses", "--https", "--ca-certificate", "ca.pem", "-d1", "-P", "mirror"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(ListTree(directory.path()),
              "ca.pem\nmirror/\nmirror/127.0.0.1/\nmirror/127.0.0.1/listed.html\n"
              "mirror/DOWNLOADS/\nmirror/qr.lock\nmirror/qr.log\nmirror/webpages.ini\n");
    EXPECT_EQ(ReadFileBytes(directory.path() / "mirror/127.0.0.1/listed.html"), "<p>listed</p>");
    EXPECT_NE(ReadFileBytes(directory.path() / "mirror/qr.log").find("Started Vask Thread"),
              std::string::npos);
    EXPECT_EQ(ReadFileBytes(directory.path() / "mirror/qr.log").find("an old log"),
              std::string::npos);
    EXPECT_NE(
        result.err.find(" saved in " + fs::canonical(directory.path() / "mirror").string() + ", "),
        std::string::npos)
        << result.err;
  }
  {
    SCOPED_TRACE("made with its parents");
    VaskResult result = RunVask({"--no-pauses", "-q", "--https", "--ca-certificate=ca.pem",
                                 "--directory-prefix=new/deeper", server.Url("/listed.html")});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(ReadFileBytes(directory.path() / "new/deeper/127.0.0.1/listed.html"),
              "<p>listed</p>");
  }
  {
    SCOPED_TRACE("a file in the way");
    WriteFileBytes(directory.path() / "plain", "a file");
    const std::size_t connections = server.ConnectionCount();
    VaskResult result = RunVask({"--no-pauses", "-P", "plain/sub", server.Url("/listed.html")});
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_TRUE(result.err.starts_with("quorrel-vask: cannot make the directory plain/sub: "))
        << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    EXPECT_EQ(server.ConnectionCount(), connections);
    EXPECT_FALSE(fs::exists(directory.path() / "qr.log"));
  }
}

// --warc-file NAME keeps the run's web archive in NAME.warc.gz, with -P read from where the
// program was started as other file names are; --warc-cdx puts its index beside it. An archive
// that cannot be made ends the run before its first request, with status 3.
TEST_F(CliTest, TheArchiveHoldsEveryResponseAsServedAndIsMadeWhereYouAre) {
  ScopedTempDir directory;
  {
    const std::vector<std::string> arguments = {
        "--no-pauses", "-q",          "-d",   "2",          "-P",
        "mirror",      "--warc-file", "site", "--warc-cdx", Url("/index.html")};
    VaskResult result = RunVask(arguments);
    // The links add their directories, "/" and "/img/", which the server answers with 404.
    EXPECT_EQ(result.exitStatus, 8) << result.err;
    EXPECT_TRUE(fs::exists(directory.path() / "site.cdxj"));
    const std::vector<WarcRecord> records =
        ReadWarcFile((directory.path() / "site.warc.gz").string());
    ASSERT_FALSE(records.empty());
    std::string listed;
    for (const std::string& argument : arguments)
      listed += (listed.empty() ? "\"" : " \"") + argument + "\"";
    EXPECT_NE(records[0].block.find("\r\nquorrel-vask-arguments: " + listed + "\r\n"),
              std::string::npos)
        << records[0].block;
    std::set<std::string> archived;
    for (const WarcRecord& record : records) {
      ExpectRecordSound(record);
      if (record.Field("WARC-Type") != "response") continue;
      const std::string url = record.Field("WARC-Target-URI");
      const std::string path = url.substr(Url("").size());
      const HttpMessage message = ReadHttpMessage(record.block);
      if (bodies_.count(path) == 0) {
        EXPECT_EQ(message.status, 404) << url;
      } else {
        // As served: the page sources stored have their line ends changed, the archive not.
        EXPECT_EQ(message.payload, bodies_[path]) << url;
      }
      archived.insert(path);
    }
    EXPECT_EQ(archived.size(), server_.RequestPaths().size());
  }
  {
    SCOPED_TRACE("an archive that cannot be made");
    const std::size_t connections = server_.ConnectionCount();
    VaskResult result =
        RunVask({"--no-pauses", "-d", "1", "--warc-file", "no/such/dir/site", Url("/index.html")});
    EXPECT_EQ(result.exitStatus, 3) << result.err;
    EXPECT_EQ(server_.ConnectionCount(), connections);
    EXPECT_NE(
        ReadFileBytes(directory.path() / kLogFileName)
            .find("Cannot write the archive no/such/dir/site.warc.gz: No such file or directory"),
        std::string::npos);
  }
}

// The first signal is taken as a stop: the run gives up the retrieval it waits in, which the
// peer sees as the connection closed, and ends. The process would now stay in the write of its
// summary for good, since stderr is a full pipe that nobody reads; a second signal ends it there
// at once, with status 130 and not a byte of the summary.
TEST_F(CliTest, ASecondStopSignalEndsTheProcessAtOnce) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer holds a signal back until the thread leaves the call it is in, unless that
  // call is one it counts as blocking, and write(2) is not one: the second signal would wait
  // for good behind the write it is meant to cut short.
  GTEST_SKIP() << "ThreadSanitizer holds signals back during write(2)";
#endif
  SteeredPeer peer;
  ScopedTempDir directory;
  VaskProcess process({"--no-pauses", "-d", "1", peer.Url("/silent")}, ErrTo::FullPipe);
  ASSERT_TRUE(process.started()) << process.startFailure();
  ASSERT_GT(process.errFilling(), 0u);
  ASSERT_TRUE(peer.AcceptRequest(kRunTimeoutMs));
  process.Signal(SIGINT);
  ASSERT_TRUE(peer.WaitForClientClose(kRunTimeoutMs));
  process.Signal(SIGINT);
  ASSERT_TRUE(process.WaitForExit(kRunTimeoutMs));
  VaskResult result = process.Finish(kRunTimeoutMs);
  EXPECT_EQ(result.exitStatus, 130);
  EXPECT_EQ(result.err, std::string(process.errFilling(), 'f'));
}

// A stderr whose reader has gone makes the notes and the summary fail to be written; the run
// goes on and ends with its own status (here the server errors' 8), not with SIGPIPE.
TEST_F(CliTest, AClosedStderrLosesTheSummaryAndKeepsTheRunsStatus) {
  ScopedTempDir directory;
  VaskProcess process({"--no-pauses", "-d", "2", Url("/index.html"), Url("/index.html")},
                      ErrTo::ClosedPipe);
  ASSERT_TRUE(process.started()) << process.startFailure();
  VaskResult result = process.Finish(kRunTimeoutMs);
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.termSignal, 0);
  EXPECT_EQ(result.exitStatus, 8);
  EXPECT_TRUE(HasText(LogMessages(), "Ending Vask Thread"));
}

// A command that runs the runner (its path and arguments appended) in a user and mount namespace
// of its own, with `directory` (no quote in its name) a fresh tmpfs of `sizeKb` KiB, mounted
// read-only with `readOnly`. After the run it prints how many empty files the directory holds
// and ends with the runner's status; 97 when the tmpfs could not be mounted.
std::vector<std::string> OnASmallFileSystem(const std::string& directory, int sizeKb,
                                            bool readOnly = false) {
  const std::string quoted = "'" + directory + "'";
  const std::string script = "mount -t tmpfs -o size=" + std::to_string(sizeKb) +
                             "k quorrel-test " + quoted + " || exit 97\n" +
                             (readOnly ? "mount -o remount,ro " + quoted + " || exit 97\n" : "") +
                             "\"$0\" \"$@\"; status=$?\n"
                             "echo \"empty files: $(find " +
                             quoted +
                             " -type f -empty | wc -l)\"\n"
                             "exit $status\n";
  return {"unshare", "--user", "--map-root-user", "--mount", "sh", "-c", script};
}

// Whether this machine lets a test mount a file system of its own in a namespace.
bool CanMountInANamespace() {
  return std::system("unshare --user --map-root-user --mount true >/dev/null 2>&1") == 0;
}

// A full disk ends the run at once: the runner says so in its summary, with status 3, and the
// run stores no further files (no empty one but the file it was writing). A directory nothing
// can be written in refuses the run before any request, with status 3 too.
TEST_F(CliTest, AFullDiskOrAReadOnlyDirectoryEndsTheRunWithStatusThree) {
  if (!CanMountInANamespace()) GTEST_SKIP() << "no mount namespace for a test here";
  std::string page = "<html>";
  for (int i = 0; i < 12; ++i) {
    const std::string path = "/big" + std::to_string(i) + ".gif";
    server_.Serve(path, Response::Ok("image/gif", std::string(48 * 1024, 'g')));
    page += "<img src=\"" + Url(path) + "\">";
  }
  server_.Serve("/full.html", Response::Ok("text/html", page));
  ScopedTempDir directory;
  fs::create_directory("mirror");
  const std::string mirror = (directory.path() / "mirror").string();

  {
    VaskProcess process({"--no-pauses", "-d", "1", "-P", mirror, Url("/full.html")}, ErrTo::Pipe,
                        80, OnASmallFileSystem(mirror, 160));
    ASSERT_TRUE(process.started()) << process.startFailure();
    const VaskResult result = process.Finish(kRunTimeoutMs);
    ASSERT_NE(result.exitStatus, 97) << "the tmpfs could not be mounted";
    EXPECT_EQ(result.exitStatus, 3) << result.err;
    EXPECT_TRUE(result.err.starts_with("Stopped: ")) << result.err;
    EXPECT_NE(result.err.find("Files could no longer be stored (No space left on device): the run "
                              "stopped\n"),
              std::string::npos)
        << result.err;
    // At most the file whose write found the disk full is left empty (marked as cut).
    EXPECT_TRUE(result.out.find("empty files: 0\n") != std::string::npos ||
                result.out.find("empty files: 1\n") != std::string::npos)
        << result.out;
    EXPECT_LT(server_.RequestPaths().size(), 13u) << "the run went on after the disk was full";
  }

  const std::size_t before = server_.RequestPaths().size();
  VaskProcess process({"--no-pauses", "-d", "1", "-P", mirror, Url("/full.html")}, ErrTo::Pipe, 80,
                      OnASmallFileSystem(mirror, 160, /*readOnly=*/true));
  ASSERT_TRUE(process.started()) << process.startFailure();
  const VaskResult result = process.Finish(kRunTimeoutMs);
  ASSERT_NE(result.exitStatus, 97) << "the tmpfs could not be mounted";
  EXPECT_EQ(result.exitStatus, 3) << result.err;
  EXPECT_NE(result.err.find("Read-only file system"), std::string::npos) << result.err;
  EXPECT_EQ(server_.RequestPaths().size(), before);
}

// While a run holds its directory, a second runner there (by -P from elsewhere as well) is
// refused at once, before start-up: one line naming the directory and the first runner's
// process, status 2, and the first one's log as it was. The first run then ends as usual.
TEST(CliLockTest, ASecondRunnerInTheSameDirectoryIsRefusedAtOnce) {
  SteeredPeer peer;
  ScopedTempDir directory;
  VaskProcess first({"--no-pauses", "-d", "1", peer.Url("/held.html")});
  ASSERT_TRUE(first.started()) << first.startFailure();
  ASSERT_TRUE(peer.AcceptRequest(kRunTimeoutMs));  // the first run is under way
  const std::string firstLog = ReadFileBytes(kLogFileName);
  ASSERT_NE(firstLog.find("Started Vask Thread"), std::string::npos);

  const std::string expected = "quorrel-vask: the directory " + fs::current_path().string() +
                               " is in use by another run (process " + std::to_string(first.pid()) +
                               ")\n";
  fs::create_directory("elsewhere");
  const struct {
    const char* startedIn;
    std::vector<std::string> arguments;
  } seconds[] = {
      {".", {"--no-pauses", peer.Url("/second.html")}},
      {"elsewhere", {"--no-pauses", "-P", "..", peer.Url("/second.html")}},
  };
  for (const auto& c : seconds) {
    SCOPED_TRACE(c.startedIn);
    ASSERT_EQ(chdir(c.startedIn), 0);
    VaskResult second = RunVask(c.arguments);
    ASSERT_EQ(chdir(directory.path().c_str()), 0);
    EXPECT_EQ(second.exitStatus, 2);
    EXPECT_EQ(second.err, expected);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(ReadFileBytes(kLogFileName), firstLog);
  }

  ASSERT_TRUE(peer.Send("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<p>held</p>"));
  peer.Close();
  VaskResult result = first.Finish(kRunTimeoutMs);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  const std::string log = ReadFileBytes(kLogFileName);
  EXPECT_TRUE(log.starts_with(firstLog));
  EXPECT_EQ(log.find("Started Vask Thread"), log.rfind("Started Vask Thread"));
  EXPECT_NE(log.find("Ending Vask Thread"), std::string::npos);
  EXPECT_EQ(ReadFileBytes("127.0.0.1/held.html"), "<p>held</p>");
  // The lock file stays, naming nobody; the next run takes it.
  EXPECT_EQ(ReadFileBytes(kRunLockFileName), "");
  EXPECT_EQ(RunVask({"--no-pauses", "-q"}).exitStatus, 0);
}

// On a terminal the progress line is rewritten in place and never wider than the terminal;
// it shows the bytes of the retrieval under way, and the summary follows it on the cleared line.
TEST_F(CliTest, ProgressLineOnATerminalStaysWithinItsWidth) {
  const struct {
    int columns;
    const char* counts;  // the progress line's start, after its "\r"
    const char* shown;   // what it shows once the first 60 bytes of the body came
  } cases[] = {
      {200, "level 1/1  pages 1/1  objects 0/0  ", "60B  127.0.0.1/drip"},
      {40, "L1/1 P1/1 O0/0 ", "60B 127.0.0.1/drip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    SteeredPeer peer;
    ScopedTempDir directory;
    VaskProcess process({"--no-pauses", "-d", "1", peer.Url("/drip")}, ErrTo::Terminal, c.columns);
    ASSERT_TRUE(process.started()) << process.startFailure();
    ASSERT_TRUE(peer.AcceptRequest(kRunTimeoutMs));
    ASSERT_TRUE(
        peer.Send("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + std::string(60, 'x')));
    ASSERT_TRUE(process.WaitForErr(c.shown, kRunTimeoutMs));
    peer.Close();
    VaskResult result = process.Finish(kRunTimeoutMs);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, "");

    const std::string shown = WithoutEraseToEndOfLine(result.err);
    EXPECT_NE(shown.find(std::string("\r") + c.counts + c.shown), std::string::npos) << shown;
    std::size_t begin = 0;
    while (begin < shown.size()) {
      std::size_t end = shown.find_first_of("\r\n", begin);
      if (end == std::string::npos) end = shown.size();
      const std::string piece = shown.substr(begin, end - begin);
      if (!piece.starts_with("Done:")) {
        EXPECT_LT(piece.size(), static_cast<std::size_t>(c.columns)) << piece;
      }
      begin = end + 1;
    }
    EXPECT_NE(shown.find("\rDone: 1 level run, 1 file saved in " +
                         fs::canonical(directory.path()).string() + ", 60 bytes received"),
              std::string::npos)
        << shown;
    EXPECT_TRUE(shown.ends_with(" s\n")) << shown;
  }
}

// --https fetches a site served over TLS, trusting the test CA through --ca-certificate; without
// --https an https URL is refused as before, and --no-check-certificate takes a self-signed
// server and says so at the start of the log.
TEST(CliHttpsTest, HttpsRunsMirrorATlsSiteAndAreOffWithoutTheOption) {
  TestTlsServer server(TestCertificates::Get().good);
  const std::string index =
      "<a href=\"a.html\">A</a><img src=\"img/logo.gif\">"
      "<a href=\"" +
      server.Url("/b.html") + "\">B</a>";
  server.Serve("/", Response::Ok("text/html", index));
  server.Serve("/a.html", Response::Ok("text/html", "<p>A</p>"));
  server.Serve("/b.html", Response::Ok("text/html", "<p>B</p>"));
  server.Serve("/img/logo.gif", Response::Ok("image/gif", "GIF89a"));
  // The directory the image's link adds as a page: served, so that every retrieval succeeds.
  server.Serve("/img/", Response::Ok("text/html", "<p>images</p>"));
  const std::string root = "https://" + server.HostAndPort() + "/";
  {
    ScopedTempDir directory;
    WriteCertificatePem(directory.path() / "ca.pem", TestCertificates::Get().ca.certificate);
    VaskResult result =
        RunVask({"--https", "--ca-certificate", "ca.pem", "--no-pauses", "-q", "-d", "2", root});
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(ListTree(directory.path()),
              "127.0.0.1/\n127.0.0.1/a.html\n127.0.0.1/b.html\n127.0.0.1/img/\n"
              "127.0.0.1/img/index.html\n127.0.0.1/img/logo.gif\n127.0.0.1/index.html\n"
              "DOWNLOADS/\nca.pem\nqr.lock\nqr.log\n");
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
    const std::vector<std::string> texts = LogMessages();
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
  EXPECT_TRUE(version.out.starts_with("quorrel-vask (Quorrel) 1.0\nCopyright (C) ")) << version.out;
  EXPECT_NE(version.out.find("License MIT"), std::string::npos) << version.out;
  EXPECT_NE(version.out.find("There is NO WARRANTY"), std::string::npos) << version.out;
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
