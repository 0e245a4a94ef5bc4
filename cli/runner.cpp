#include "cli/runner.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "cli/copy_serving.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "cli/run_progress.h"
#include "cli/run_setup.h"
#include "cli/stop_signals.h"
#include "engine/context/stop_flag.h"
#include "engine/run/crawl_run.h"
#include "log/activity_log.h"
#include "log/run_lock.h"

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(100);

// The run's directory as the summary and a refusal name it: absolute.
std::string RunDirectoryName() {
  std::error_code unknown;
  return std::filesystem::current_path(unknown).string();
}

void PrintNotice(const EntryNotice& notice) {
  std::fprintf(stderr, "%s: %s: %s\n", kRunnerName, notice.complaint.c_str(), notice.text.c_str());
}

// The crawl thread's end, as the main thread waits for it.
class RunEnd {
 public:
  void Signal() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }
  // Waits at most `interval`; true once the run has ended.
  bool WaitFor(std::chrono::milliseconds interval) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, interval, [this] { return ended_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ended_ = false;
};

// Runs CrawlThreadProc with the settings on its own thread and, on this one, passes a stop
// signal (or the end of --max-time) on as "STOP !" would and keeps the progress line up to date
// until the run has ended.
int RunCrawl(MemorySurface& window, const RunnerOptions& options, const CrawlSettings& settings) {
  const bool showProgress = !options.quiet && isatty(STDERR_FILENO);
  ProgressLine progress(STDERR_FILENO);
  SetEndLineOnAbort(showProgress);

  RunProgress counts;
  RunEnd runEnd;
  const auto started = std::chrono::steady_clock::now();
  BlockStopSignals();  // the crawl thread inherits the block; only this thread takes them
  std::thread crawl;
  try {
    crawl = std::thread([&window, &settings, &counts, &runEnd] {
      CrawlThreadProc(&window, settings, &counts);
      runEnd.Signal();
    });
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "%s: cannot start the crawl thread: %s\n", kRunnerName, error.what());
    return kFailedExitStatus;
  }
  InstallStopHandlers();

  // --max-time is at most what the clock's duration holds (LargestTimeLimitSeconds).
  const auto timeLimit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::seconds(options.maxTimeSeconds));
  bool stopPassedOn = false;
  bool timeIsUp = false;
  for (bool ended = false; !ended;) {
    ended = runEnd.WaitFor(kPollInterval);
    if (!ended && !stopPassedOn && options.maxTimeSeconds > 0 &&
        std::chrono::steady_clock::now() - started >= timeLimit) {
      g_bStop.store(1);  // what the signal handler does for Ctrl-C
      timeIsUp = true;
    }
    if ((StopRequested() || timeIsUp) && !stopPassedOn) {
      // The rest of "STOP !"; g_bStop is set already.
      window.EnableControl(IDC_STOP, false);
      stopPassedOn = true;
    }
    if (!showProgress || ended) continue;
    const ProgressSnapshot snapshot = TakeProgressSnapshot(counts, window);
    if (snapshot.level > 0) progress.Show(snapshot);  // nothing to show before the first level
  }
  crawl.join();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
  progress.Clear();
  SetEndLineOnAbort(false);

  const RunCounts counted = counts.Counts();
  // Its quota, and a disk that can take no more, stop a run as Ctrl-C would; the log says which
  // it was.
  const bool stopped =
      StopRequested() || timeIsUp || counted.quotaReached || counted.storageError != 0;
  if (!options.quiet) {
    std::fputs(FormatBrokenLinks(counts.BrokenLinks()).c_str(), stderr);
    RunSummary summary;
    summary.levelsRun = counted.levelsRun;
    summary.filesSaved = counted.filesSaved;
    summary.bytesReceived = counted.bytesReceived;
    summary.failures = counted.failures;
    summary.elapsedSeconds = elapsed.count();
    summary.stopped = stopped;
    summary.directory = RunDirectoryName();
    summary.storageError = counted.storageError;
    summary.logError = LogWriteError();
    summary.spider = options.spider;
    summary.linksChecked = counted.linksChecked;
    summary.brokenLinks = counted.brokenLinks;
    const bool keeps = options.update || options.continueFiles || options.noClobber;
    const std::optional<int> kept = keeps ? std::optional<int>(counted.filesKept) : std::nullopt;
    std::fputs(FormatSummary(summary, kept).c_str(), stderr);
  }
  return ExitStatusOf(counted.failures, stopped, counted.storageError != 0);
}

}  // namespace

int RunVask(const std::vector<std::string>& arguments) {
  IgnoreBrokenPipe();
  const ParsedCommandLine parsed = ParseCommandLine(arguments);
  switch (parsed.action) {
    case CommandLineAction::ShowHelp:
      std::fputs(UsageText().c_str(), stdout);
      return kRanExitStatus;
    case CommandLineAction::ShowVersion:
      std::fputs(VersionText().c_str(), stdout);
      return kRanExitStatus;
    case CommandLineAction::UsageError:
      std::fprintf(stderr, "%s: %s\n%s", kRunnerName, parsed.error.c_str(), TryHelpLine().c_str());
      return kUsageExitStatus;
    case CommandLineAction::Run:
      break;
  }

  RunnerOptions options = parsed.options;
  if (!options.serveDirectory.empty()) return ServeOfflineCopy(options);  // no crawl run
  std::string complaint;
  if (!EnterRunDirectory(options, complaint)) {
    std::fprintf(stderr, "%s: %s\n", kRunnerName, complaint.c_str());
    return kUsageExitStatus;
  }
  // Taken before start-up deletes qr.log, held until the run has ended.
  const RunLock directoryLock;
  if (!directoryLock.held()) {
    std::fprintf(stderr, "%s: %s\n", kRunnerName,
                 directoryLock.Refusal(RunDirectoryName()).c_str());
    // A directory nothing can be written in stores no file either.
    return directoryLock.cannotWrite() ? kStorageExitStatus : kUsageExitStatus;
  }
  MemorySurface window;
  const RunSetup setup = PrepareRun(window, options);
  if (setup.refusal) {
    PrintNotice(*setup.refusal);
    return kUsageExitStatus;
  }
  if (!options.quiet)
    for (const EntryNotice& duplicate : setup.duplicates) PrintNotice(duplicate);
  return RunCrawl(window, options, setup.settings);
}
