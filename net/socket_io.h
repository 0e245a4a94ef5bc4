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
//
// With `acknowledgeBeforeWait`, a look that finds nothing is followed by AcknowledgeNow before
// the wait: on a connection kept open, the rest of an answer may be held back until what came
// of it is acknowledged.
ReceiveResult ReceiveSome(int socket, char* buffer, std::size_t size, int flags,
                          const std::atomic<int>* cancel, int timeoutMs,
                          FirstLook firstLook = FirstLook::TakeWhatHasCome,
                          bool acknowledgeBeforeWait = false);

// Sends the acknowledgement of what the socket has received now, not up to 40 ms later
// (TCP_QUICKACK). On a connection that has carried a request and its answer before, the system
// delays it, to send it with the next request; a server that writes an answer in two pieces
// with Nagle's algorithm on holds the second back until the first is acknowledged, so each
// answer would wait for the delay.
void AcknowledgeNow(int socket);

// Sends all of `data` without raising SIGPIPE; the result is not reported.
void SendAll(int socket, const std::string& data);

// A wait for a log line: "30 s" for whole seconds, "250 ms" otherwise.
std::string DescribeWait(int milliseconds);
