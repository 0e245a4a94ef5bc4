#include "net/socket_io.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "base/write_all.h"

WaitOutcome WaitForSocket(int socket, short events, std::chrono::steady_clock::time_point deadline,
                          const std::atomic<int>* cancel) {
  for (;;) {
    if (cancel && cancel->load()) return WaitOutcome::Cancelled;
    // Rounded up, 0.4 ms left still gives a 1 ms poll; cut to 0 it would time out early. With 250
    // ms left, the polls last about 100, 100 and 50 ms.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return WaitOutcome::TimedOut;
    const int sliceMs =
        left.count() < kReceiveSliceMs ? static_cast<int>(left.count()) : kReceiveSliceMs;
    pollfd waiting{socket, events, 0};
    int ready = ::poll(&waiting, 1, sliceMs);
    if (ready > 0) return WaitOutcome::Ready;
    // A poll that ran out (0) or was interrupted by a signal goes round again, to the flag and the
    // deadline.
    if (ready < 0 && errno != EINTR) return WaitOutcome::Failed;
  }
}

void AcknowledgeNow(int socket) {
  const int on = 1;
  ::setsockopt(socket, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

ReceiveResult ReceiveSome(int socket, char* buffer, std::size_t size, int flags,
                          const std::atomic<int>* cancel, int timeoutMs, FirstLook firstLook,
                          bool acknowledgeBeforeWait) {
  // A cancel stops a wait, not what has come already: the data, or the peer's close, that is
  // there is given as ever.
  const bool cancelled = cancel && cancel->load();
  if (firstLook == FirstLook::TakeWhatHasCome || cancelled) {
    // Data that is already there is taken at once: the wait below is needed only when nothing
    // has come yet, which saves a poll() for most receives of a body.
    ssize_t ready = ::recv(socket, buffer, size, flags | MSG_DONTWAIT);
    if (ready > 0) return {ReceiveOutcome::Data, static_cast<std::size_t>(ready)};
    if (ready == 0) return {ReceiveOutcome::Closed, 0};
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
      return {ReceiveOutcome::Failed, 0, errno};
    if (acknowledgeBeforeWait && !cancelled) AcknowledgeNow(socket);
  }
  if (cancelled) return {ReceiveOutcome::Cancelled, 0};

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    switch (WaitForSocket(socket, POLLIN, deadline, cancel)) {
      case WaitOutcome::Ready:
        break;
      case WaitOutcome::TimedOut:
        return {ReceiveOutcome::TimedOut, 0};
      case WaitOutcome::Cancelled:
        return {ReceiveOutcome::Cancelled, 0};
      case WaitOutcome::Failed:
        return {ReceiveOutcome::Failed, 0, errno};
    }
    ssize_t got = ::recv(socket, buffer, size, flags);
    if (got > 0) return {ReceiveOutcome::Data, static_cast<std::size_t>(got)};
    if (got == 0) return {ReceiveOutcome::Closed, 0};
    if (errno == EINTR || errno == EAGAIN) continue;
    return {ReceiveOutcome::Failed, 0, errno};
  }
}

void SendAll(int socket, const std::string& data) {
  // MSG_NOSIGNAL: a peer that has gone makes the send fail instead of raising SIGPIPE.
  WriteAllWith(data, [socket](const char* bytes, std::size_t size) {
    return ::send(socket, bytes, size, MSG_NOSIGNAL);
  });
}

std::string DescribeWait(int milliseconds) {
  if (milliseconds % 1000 == 0) return std::to_string(milliseconds / 1000) + " s";
  return std::to_string(milliseconds) + " ms";
}
