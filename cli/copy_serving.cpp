/*
 * Checks the folder, starts a CopyServer on it and then only waits: the calling thread polls for a
 * stop request while the server answers on its own threads.
 */
#include "cli/copy_serving.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "cli/exit_status.h"
#include "cli/stop_signals.h"
#include "serve/copy_server.h"

namespace {

constexpr auto kStopPollInterval = std::chrono::milliseconds(100);

}  // namespace

int ServeOfflineCopy(const RunnerOptions& options) {
  const std::string& folder = options.serveDirectory;
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    std::fprintf(stderr, "%s: option --serve: %s is no directory\n", kRunnerName, folder.c_str());
    return kUsageExitStatus;
  }
  BlockStopSignals();  // the server's threads inherit the block; only this thread takes them
  std::string error;
  // Without --port the port is 0, for which the system picks a free one; the URL printed below
  // therefore comes from the server.
  const std::unique_ptr<CopyServer> server =
      CopyServer::Start(folder, static_cast<std::uint16_t>(options.servePort.value_or(0)), error);
  if (!server) {
    std::fprintf(stderr, "%s: %s\n", kRunnerName, error.c_str());
    return kFailedExitStatus;
  }
  InstallStopHandlers();
  std::printf("Serving the offline copy in %s at %s\nStart page: %s\nCtrl-C stops it.\n",
              folder.c_str(), server->UrlOf("/").c_str(), server->StartPageUrl().c_str());
  // A stdout that is no terminal is block-buffered: unflushed, the URL would stay unseen while the
  // server runs.
  std::fflush(stdout);
  while (!StopRequested()) std::this_thread::sleep_for(kStopPollInterval);
  server->Stop();
  return kRanExitStatus;
}
