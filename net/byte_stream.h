#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "net/socket_io.h"

// Why a receive answered Failed, as far as the stream can tell.
struct ReceiveFailure {
  enum class Kind {
    Unknown,  // the stream does not say
    Reset,    // the peer reset the connection
    System,   // another error of the socket; `reason` is the system's text for it
    Tls,      // the TLS layer failed, a record that does not decrypt say; `reason` is OpenSSL's
    // The connection ended before the body's framing did: `reason` names the framing
    // ("chunked", "Content-Length").
    CutShort,
    // Bytes had come past the body's framed end before anyone asked for them: the response may
    // not be the one asked for.
    Unrequested,
  };
  Kind kind = Kind::Unknown;
  std::string reason;
};

// The failure a system error number stands for: ECONNRESET a reset, 0 unknown.
ReceiveFailure FailureOfError(int error);

// One connection's bytes as the request, the header reader and the body receive see them: a
// plain socket, or a TLS session over one. A receive waits as ReceiveSome does: it takes what
// has come, else waits in slices for at most the receive time-out the stream was made with,
// and gives up as soon as *cancel becomes non-zero. A cancel ends only the wait: the data, or
// the end, that has come already is given while the flag is set.
class ByteStream {
 public:
  virtual ~ByteStream() = default;

  // Receives at most `size` bytes.
  virtual ReceiveResult Receive(char* buffer, std::size_t size, const std::atomic<int>* cancel) = 0;
  // Shows at most `size` bytes without taking them: the next Receive gives them again.
  virtual ReceiveResult Peek(char* buffer, std::size_t size, const std::atomic<int>* cancel) = 0;
  // Sends all of `data` without raising SIGPIPE. A failure is not reported: it shows up as a
  // response that never comes.
  virtual void Send(const std::string& data) = 0;
  // Why the last receive or peek that answered Failed failed.
  virtual ReceiveFailure LastFailure() const { return {}; }
  // Whether bytes of the peer's have come and wait to be received, found out without waiting:
  // held by the stream or on its socket. The peer's end of the connection (a close, a TLS
  // close_notify) is no byte. False for a stream that cannot tell.
  virtual bool DataWaiting() { return false; }
};

// The plain stream over a connected blocking socket, which the caller keeps owning. The first
// receive after a send waits before it looks, since the answer cannot have come yet. On a
// connection `keptOpen` for more requests, a later receive that has to wait first acknowledges
// what came (AcknowledgeNow).
class SocketStream final : public ByteStream {
 public:
  explicit SocketStream(int socket, int receiveTimeoutMs = NetTimeouts{}.receiveMs,
                        bool keptOpen = false)
      : socket_(socket), receiveTimeoutMs_(receiveTimeoutMs), keptOpen_(keptOpen) {}

  ReceiveResult Receive(char* buffer, std::size_t size, const std::atomic<int>* cancel) override;
  ReceiveResult Peek(char* buffer, std::size_t size, const std::atomic<int>* cancel) override;
  void Send(const std::string& data) override;
  ReceiveFailure LastFailure() const override { return lastFailure_; }
  bool DataWaiting() override;

 private:
  ReceiveResult ReceiveWith(char* buffer, std::size_t size, int flags,
                            const std::atomic<int>* cancel);

  int socket_;
  int receiveTimeoutMs_;
  bool keptOpen_;
  bool sentSinceReceive_ = false;
  ReceiveFailure lastFailure_;
};
