// Runs of quorrel-vask that look names up in a hosts file of the test's own: each run is a child
// process in a user and mount namespace of its own (unshare), with the file bind-mounted over
// /etc/hosts, so that the names lead to loopback addresses alone and nothing else sees them. A
// name with only ::1, names whose IPv4 address refuses or never answers while ::1 answers, and
// an international name, in the crawl's own reading of pages and in the offline copy. Skipped
// where the machine allows no such namespace or has no ::1.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "net/connection.h"
#include "tests/support/full_listener.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"

namespace {

namespace fs = std::filesystem;

// Whether this process may make a user and mount namespace and bind a file over /etc/hosts.
bool HostsFilesCanBeBound() {
  return std::system(
             "unshare --user --map-root-user --mount "
             "sh -c 'mount --bind /dev/null /etc/hosts' >/dev/null 2>&1") == 0;
}

struct VaskRun {
  int exitStatus = -1;
  long long milliseconds = 0;
};

// quorrel-vask with `arguments`, run in the directory "run" (-P) with `hosts` as its /etc/hosts;
// its output goes to the file "output". Waits for its end.
VaskRun RunWithHosts(const std::string& hosts, const std::vector<std::string>& arguments) {
  WriteFileBytes("hosts", hosts);
  std::vector<std::string> words = {"unshare",
                                    "--user",
                                    "--map-root-user",
                                    "--mount",
                                    "sh",
                                    "-c",
                                    "mount --bind \"$0\" /etc/hosts && exec \"$@\"",
                                    fs::absolute("hosts").string(),
                                    QUORREL_VASK_BINARY,
                                    "--no-pauses",
                                    "-P",
                                    "run"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "output", O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  VaskRun run;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, "unshare", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(error, 0) << "posix_spawnp unshare";
  int status = 0;
  if (error == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    run.exitStatus = WEXITSTATUS(status);
  run.milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count();
  return run;
}

class HostsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TestHttpServer::Ipv6LoopbackWorks()) GTEST_SKIP() << "this machine has no ::1";
    if (!HostsFilesCanBeBound()) GTEST_SKIP() << "no user and mount namespace to be had";
  }

  ScopedTempDir dir_;
};

// A name with ::1 alone is reached over IPv6; one whose IPv4 address refuses, or never answers,
// is reached on ::1 too: at once, or one attempt delay later, never after the connect time-out.
TEST_F(HostsFileTest, NamesAreReachedOverIpv6WhenTheirIpv4AddressIsDead) {
  TestHttpServer inet6(Loopback::Inet6);
  inet6.Serve("/", Response::Ok("text/plain", "six"));
  const std::string port = std::to_string(inet6.port());
  // Nothing listens on 127.0.0.2 at the port but what this listener, never accepting, holds.
  FullListener silent("127.0.0.2", inet6.port());
  ASSERT_TRUE(silent.full());
  const std::string hosts =
      "::1 v6only.test\n"
      "127.0.0.3 refused.test\n::1 refused.test\n"
      "127.0.0.2 silent.test\n::1 silent.test\n";

  const VaskRun direct = RunWithHosts(hosts, {"-d", "1", "http://v6only.test:" + port + "/"});
  EXPECT_EQ(direct.exitStatus, 0) << ReadFileBytes("output");
  EXPECT_EQ(ReadFileBytes("run/v6only.test/index.html"), "six");
  ASSERT_EQ(inet6.Requests().size(), 1u);
  EXPECT_NE(inet6.Requests()[0].raw.find("\r\nHost: v6only.test\r\n"), std::string::npos);

  const struct {
    const char* host;
    long long atLeastMs;  // beyond the direct run's time
  } cases[] = {
      {"refused.test", 0},
      {"silent.test", kConnectionAttemptDelayMs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    const VaskRun run = RunWithHosts(hosts, {"-d", "1", "--connect-timeout", "20",
                                             "http://" + std::string(c.host) + ":" + port + "/"});
    EXPECT_EQ(run.exitStatus, 0) << ReadFileBytes("output");
    EXPECT_EQ(ReadFileBytes("run/" + std::string(c.host) + "/index.html"), "six");
    EXPECT_GE(run.milliseconds - direct.milliseconds, c.atLeastMs - 50);
    EXPECT_LT(run.milliseconds - direct.milliseconds, kConnectionAttemptDelayMs + 1000);
  }

  // Over IPv4 alone ::1 is never asked (the C library's hosts file gives 127.0.0.1 for a "::1"
  // line looked up for IPv4 alone, as it gave filladdr, and nothing listens there).
  const std::size_t served = inet6.Requests().size();
  const VaskRun four = RunWithHosts(hosts, {"-4", "-d", "1", "http://v6only.test:" + port + "/x"});
  EXPECT_NE(four.exitStatus, 0);
  EXPECT_EQ(inet6.Requests().size(), served);
  EXPECT_EQ(ReadFileBytes("run/v6only.test/x"), "");
}

// Links to bücher.example are asked for as xn--bcher-kva.example, in the Host line, the site
// tree's folder and the copy's, whose converted links lead to what it stored.
TEST_F(HostsFileTest, AnInternationalNameIsAskedForAndStoredInItsAsciiForm) {
  TestHttpServer server;
  const std::string port = std::to_string(server.port());
  const std::string international = "http://b\u00FCcher.example:" + port;
  // The page names its encoding: a browser reads one that does not as windows-1252.
  server.Serve("/", Response::Ok("text/html; charset=utf-8",
                                 "<a href=\"" + international + "/b.html\">b</a>"));
  server.Serve("/b.html", Response::Ok("text/html", "bee"));
  const std::string hosts = "127.0.0.1 xn--bcher-kva.example\n";

  for (bool offlineCopy : {false, true}) {
    SCOPED_TRACE(offlineCopy ? "offline copy" : "plain");
    fs::remove_all("run");
    const std::size_t before = server.Requests().size();
    std::vector<std::string> arguments = {"-d", "2", international + "/"};
    if (offlineCopy) arguments.insert(arguments.begin(), "--offline-copy");
    const VaskRun run = RunWithHosts(hosts, arguments);
    EXPECT_EQ(run.exitStatus, 0) << ReadFileBytes("output");
    std::vector<std::string> paths;
    const std::vector<RecordedRequest> requests = server.Requests();
    for (std::size_t i = before; i < requests.size(); ++i) {
      const RecordedRequest& request = requests[i];
      paths.push_back(request.path);
      const std::string host =
          offlineCopy ? "xn--bcher-kva.example:" + port : "xn--bcher-kva.example";
      EXPECT_NE(request.raw.find("\r\nHost: " + host + "\r\n"), std::string::npos) << request.raw;
    }
    const std::string folder =
        offlineCopy ? "run/xn--bcher-kva.example+http+" + port : "run/xn--bcher-kva.example";
    EXPECT_EQ(ReadFileBytes(folder + "/b.html"), "bee");
    if (offlineCopy) {
      EXPECT_EQ(paths, (std::vector<std::string>{"/robots.txt", "/", "/b.html"}));
      EXPECT_EQ(ReadFileBytes(folder + "/index.html"), "<a href=\"b.html\">b</a>");
    } else {
      EXPECT_EQ(paths, (std::vector<std::string>{"/", "/b.html"}));
      EXPECT_EQ(ReadFileBytes(folder + "/index.html"),
                "<a href=\"" + international + "/b.html\">b</a>");
    }
  }
}

}  // namespace
