/*
 * Turns the first SIGINT, SIGTERM or SIGHUP into a request to stop and a second one into an
 * immediate exit. The signals are to be blocked before another thread starts, since it inherits
 * the mask; installing the handlers then unblocks them in the calling thread alone, so the handler
 * runs there.
 */
#include "cli/stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "engine/context/stop_flag.h"

namespace {

static_assert(std::atomic<int>::is_always_lock_free,
              "the signal handler may only touch lock-free atomics");

std::atomic<int> g_stopSignals{0};
std::atomic<int> g_endLineOnAbort{0};

sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

// Whether the signal's disposition, as the program was started with it, is to ignore it.
bool StartedIgnored(int signal) {
  struct sigaction current {};
  return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void OnStopSignal(int) {
  if (g_stopSignals.fetch_add(1) > 0) {
    if (g_endLineOnAbort.load()) {
      const ssize_t ignored = write(STDERR_FILENO, "\n", 1);
      (void)ignored;
    }
    // Unlike exit, _exit may be called in a handler: it runs no exit handlers and flushes no stdio
    // buffers.
    _exit(kStoppedExitStatus);
  }
  g_bStop.store(1);
}

}  // namespace

void BlockStopSignals() {
  const sigset_t set = StopSignalSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void InstallStopHandlers() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A SIGHUP ignored from the start, as under nohup, stays ignored.
  if (!StartedIgnored(SIGHUP)) sigaction(SIGHUP, &action, nullptr);
  // Unblocked last, so a signal that arrived while blocked meets the handler, not the default
  // action that ends the process.
  const sigset_t set = StopSignalSet();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

bool StopRequested() { return g_stopSignals.load() > 0; }

void SetEndLineOnAbort(bool endLine) { g_endLineOnAbort.store(endLine ? 1 : 0); }

void IgnoreBrokenPipe() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
}
