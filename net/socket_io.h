#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

// Limits on waiting: whoever starts a run chooses them, and the calls below are each given the
// one they apply. The defaults are those of the window.
struct NetTimeouts {
  int connectMs = 30000;  // a connect gives up after this long
  int receiveMs = 60000;  // a receive gives up after this long without a byte
};

// How long one wait for data lasts before the cancel flag is looked at again.
inline constexpr int kReceiveSliceMs = 100;

enum class WaitOutcome { Ready, TimedOut, Cancelled, Failed };

// Waits until the socket is ready for `events` (POLLIN or POLLOUT; an error or a hang-up counts
// as ready), in slices of kReceiveSliceMs with *cancel looked at before each, until `deadline`.
WaitOutcome WaitForSocket(int socket, short events, std::chrono::steady_clock::time_point deadline,
                          const std::atomic<int>* cancel);

enum class ReceiveOutcome { Data, Closed, Failed, TimedOut, Cancelled };

struct ReceiveResult {
  ReceiveOutcome outcome;
  std::size_t bytes;  // > 0 only with Data
  int error = 0;      // with Failed: the system's error number, where there is one
};

// Whether a receive first looks for data that has come already, or first waits for it: right
// after a request has been sent the answer is not there yet, and a look would only cost a call.
enum class FirstLook { TakeWhatHasCome, WaitFirst };

// Receives at most `size` bytes with `flags` (MSG_PEEK to look without consuming) from a
// blocking socket: at once when data is already there (unless `firstLook` says to wait first),
// else after waiting for it in slices, giving up after `timeoutMs` without a byte, or as soon
// as *cancel becomes non-zero. A cancel ends only a wait: with *cancel set, the data or the
// close that has come already is still given, and Cancelled comes only where the receive
// would wait.
ReceiveResult ReceiveSome(int socket, char* buffer, std::size_t size, int flags,
                          const std::atomic<int>* cancel, int timeoutMs,
                          FirstLook firstLook = FirstLook::TakeWhatHasCome);

// Sends all of `data` without raising SIGPIPE; the result is not reported.
void SendAll(int socket, const std::string& data);

// A wait for a log line: "30 s" for whole seconds, "250 ms" otherwise.
std::string DescribeWait(int milliseconds);
