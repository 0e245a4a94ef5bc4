#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/devtools_pipe.h"

// One headless Chromium, started for a run's page scripts and driven over the DevTools pipe
// (--remote-debugging-pipe: it reads commands from descriptor 3 and writes to 4, both one
// socket of ours here). It gets a fresh profile of its own in a temporary folder, no first-run
// steps, extensions, sync, background networking or component updates, and no way to the
// network but the requests it asks us for: every request of its pages is answered by the
// renderer through DevTools interception, and what might slip past that (a request of the
// browser's own, a popup's) goes to a proxy on a loopback port that is bound and never
// listens, for loopback addresses too, with every host name resolving to nothing. Its own
// process group, so that a Ctrl-C meant for the run does not end it first.
class BrowserProcess {
 public:
  // Starts `program` (looked for on PATH when it has no slash) and waits for its first answer;
  // nothing, with the reason in `failure`, when it cannot be started or does not answer.
  // `events` gets the browser's own events, on the pipe's reading thread.
  static std::unique_ptr<BrowserProcess> Start(
      const std::string& program, std::function<void(DevToolsPipe&, const Json&)> events,
      std::string& failure);
  // Asks the browser to close, ends it if it has not after a moment, and removes its profile.
  ~BrowserProcess();
  BrowserProcess(const BrowserProcess&) = delete;
  BrowserProcess& operator=(const BrowserProcess&) = delete;

  DevToolsPipe& pipe() { return *pipe_; }
  // What Browser.getVersion names it: "Chrome/156.0.8078.159".
  const std::string& product() const { return product_; }
  pid_t pid() const { return pid_; }

 private:
  BrowserProcess() = default;

  pid_t pid_ = -1;
  int closedPort_ = -1;  // the proxy's socket: bound, never listening, so every connect fails
  std::string profile_;
  std::string product_;
  std::unique_ptr<DevToolsPipe> pipe_;
};

// The command line after the program's name: headless on the pipe, the profile folder, the
// closed proxy port; --no-sandbox when `noSandbox` (Chromium refuses to start its sandbox as
// root, and cannot without user namespaces).
std::vector<std::string> BrowserArguments(const std::string& profile, std::uint16_t closedPort,
                                          bool noSandbox);

// Whether Chromium's sandbox cannot run here: as root, or where unprivileged user namespaces
// are switched off.
bool SandboxUnavailable();
