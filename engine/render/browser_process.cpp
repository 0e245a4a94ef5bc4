#include "engine/render/browser_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

extern char** environ;

namespace {

// How long the browser has for its first answer, and to close when asked.
constexpr auto kStartBound = std::chrono::seconds(30);
constexpr auto kCloseBound = std::chrono::seconds(3);

// A loopback port that refuses every connection: bound, so that nobody else gets it while the
// browser lives, and never listening. -1 when none could be had.
int BindClosedPort(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

std::string MakeProfileFolder(std::string& failure) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorrel-chromium-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    failure = "cannot make its profile folder: " + std::generic_category().message(errno);
    return {};
  }
  return pattern;
}

bool ReadsZero(const char* file) {
  std::ifstream in(file);
  int value = 1;
  return in >> value && value == 0;
}

// Starts the program with `socket` as its descriptors 3 and 4, nothing on 0 to 2 and no other
// descriptor of ours; its pid, or -1 with the reason in `failure`.
pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments, int socket,
            std::string& failure) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, socket, 3);
  posix_spawn_file_actions_adddup2(&actions, socket, 4);
  posix_spawn_file_actions_addclosefrom_np(&actions, 5);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int error =
      ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    failure = "cannot start " + program + ": " + std::generic_category().message(error);
    return -1;
  }
  return pid;
}

}  // namespace

bool SandboxUnavailable() {
  return ::geteuid() == 0 || ReadsZero("/proc/sys/kernel/unprivileged_userns_clone") ||
         ReadsZero("/proc/sys/user/max_user_namespaces");
}

std::vector<std::string> BrowserArguments(const std::string& profile, std::uint16_t closedPort,
                                          bool noSandbox) {
  std::vector<std::string> arguments = {
      "--headless",
      "--remote-debugging-pipe",
      "--user-data-dir=" + profile,
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-extensions",
      "--disable-component-extensions-with-background-pages",
      "--disable-default-apps",
      "--disable-sync",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-domain-reliability",
      "--disable-client-side-phishing-detection",
      "--disable-breakpad",
      "--no-pings",
      "--metrics-recording-only",
      "--disable-features=Translate,OptimizationHints,MediaRouter,DialMediaRouteProvider,"
      "AutofillServerCommunication,InterestFeedContentSuggestions,"
      "CertificateTransparencyComponentUpdater",
      // Nothing reaches the network but through us: a proxy that refuses every connection, for
      // loopback as well (which Chromium otherwise never sends to a proxy), no host name that
      // resolves, and WebRTC kept to the proxy.
      "--proxy-server=http://127.0.0.1:" + std::to_string(closedPort),
      "--proxy-bypass-list=<-loopback>",
      "--host-resolver-rules=MAP * ~NOTFOUND",
      "--force-webrtc-ip-handling-policy=disable_non_proxied_udp",
      // Every page is rendered as the one in front, however many there are.
      "--disable-background-timer-throttling",
      "--disable-renderer-backgrounding",
      "--disable-backgrounding-occluded-windows",
      "--window-size=1280,800",
      "--hide-scrollbars",
      "--mute-audio",
      "--password-store=basic",
      "--use-mock-keychain",
      "about:blank",
  };
  if (noSandbox) arguments.insert(arguments.begin() + 1, "--no-sandbox");
  return arguments;
}

std::unique_ptr<BrowserProcess> BrowserProcess::Start(
    const std::string& program, std::function<void(DevToolsPipe&, const Json&)> events,
    std::string& failure) {
  std::unique_ptr<BrowserProcess> browser(new BrowserProcess());
  std::uint16_t port = 0;
  browser->closedPort_ = BindClosedPort(port);
  if (browser->closedPort_ < 0) {
    failure = "no loopback port for its closed proxy: " + std::generic_category().message(errno);
    return nullptr;
  }
  browser->profile_ = MakeProfileFolder(failure);
  if (browser->profile_.empty()) return nullptr;
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    failure = "no pipe to it: " + std::generic_category().message(errno);
    return nullptr;
  }
  // The browser's end goes to 3 and 4: it must not be one of them already (the copy would then
  // keep its close-on-exec), so it moves above them first.
  const int theirs = ::fcntl(ends[1], F_DUPFD_CLOEXEC, 10);
  ::close(ends[1]);
  browser->pid_ =
      theirs < 0 ? -1
                 : Spawn(program, BrowserArguments(browser->profile_, port, SandboxUnavailable()),
                         theirs, failure);
  if (theirs >= 0) ::close(theirs);
  browser->pipe_ = std::make_unique<DevToolsPipe>(ends[0], std::move(events));
  if (browser->pid_ < 0) {
    if (failure.empty()) failure = "no pipe to it: " + std::generic_category().message(errno);
    return nullptr;
  }
  const std::optional<Json> version = browser->pipe_->Call(
      "Browser.getVersion", Json::object(), std::chrono::steady_clock::now() + kStartBound);
  if (!version) {
    failure = program + (browser->pipe_->Ended() ? " ended at its start"
                                                 : " did not answer over its DevTools pipe");
    return nullptr;
  }
  browser->product_ = version->value("product", std::string("Chromium"));
  return browser;
}

BrowserProcess::~BrowserProcess() {
  if (pid_ > 0) {
    if (pipe_ && !pipe_->Ended()) {
      pipe_->Send("Browser.close", Json::object());
      pipe_->AwaitEnd(std::chrono::steady_clock::now() + kCloseBound);
    }
    ::kill(pid_, SIGKILL);  // gone already, or not closing: its helpers end with it
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  pipe_.reset();
  if (closedPort_ >= 0) ::close(closedPort_);
  if (!profile_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(profile_, ignored);
  }
}
