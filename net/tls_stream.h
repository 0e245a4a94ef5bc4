#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "log/log_sink.h"
#include "net/byte_stream.h"
#include "net/socket_io.h"
#include "net/tls_session_cache.h"
#include "net/tls_settings.h"

// The client side of TLS for one crawl run: TLS 1.2 or newer, the system's trusted certificates
// (and those of the CA file), and the last session of each host and port, which the next
// connection to them resumes, for the hosts used last (TlsSessionCache). Streams of one client
// may run on several threads at once.
class TlsClient {
 public:
  // A client with these settings; null, with the reason in `error`, when the CA file cannot be
  // read or OpenSSL cannot set up.
  static std::unique_ptr<TlsClient> Create(const TlsSettings& settings, std::string& error);
  // Whether a client could be made with these settings (false with the reason in `error`, as
  // Create gives it), without loading the system's trusted certificates, which takes its time.
  static bool CanUse(const TlsSettings& settings, std::string& error);
  ~TlsClient();
  TlsClient(const TlsClient&) = delete;
  TlsClient& operator=(const TlsClient&) = delete;

  bool verifiesPeers() const { return verifyPeer_; }
  // The sessions kept, by "host:port".
  const TlsSessionCache& sessions() const { return sessions_; }

 private:
  friend class TlsStream;
  TlsClient(SSL_CTX* context, bool verifyPeer) : context_(context), verifyPeer_(verifyPeer) {}

  SSL_CTX* context_;
  bool verifyPeer_;
  TlsSessionCache sessions_;
};

// A TLS session over a connected socket, which the caller keeps owning; the socket is put into
// non-blocking mode. The stream sends no close_notify of its own and does no I/O when it goes,
// so the caller may close the socket before or after. Every wait goes in slices, as on a plain
// socket, so the receive time-out and *cancel hold the same way; OpenSSL writes through a BIO
// that never raises SIGPIPE. After the handshake, a receive that has to wait for more of what the
// peer is sending first acknowledges what came (AcknowledgeNow), as on a plain connection kept
// open.
//
// The stream's end: close_notify ends it cleanly; the peer's TCP close without close_notify, or a
// receive that fails on the socket (a reset, say), also ends it, keeping what came before, but
// first writes one line at level 2, "Connection with <host> ended without TLS close_notify". A
// receive that fails in TLS itself (a record that does not decrypt) writes no line: it answers
// Failed, and LastFailure gives OpenSSL's reason for the reader to report. The stream's lines go
// to the log sink it was made with, or the one set since.
class TlsStream final : public ByteStream {
 public:
  // SNI carries the host unless it is an IP literal (an IPv6 one in brackets, as a URL writes it);
  // the certificate must match the host name or
  // address (a wildcard only as a whole label). The port only tells sessions apart.
  TlsStream(TlsClient& client, int socket, const std::string& host, std::uint16_t port,
            int receiveTimeoutMs = NetTimeouts{}.receiveMs, LogSink& log = ActivityLog());
  ~TlsStream() override;
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  // Makes the handshake by `deadline`. True once the peer is verified (where the client checks
  // peers). Otherwise writes "TLS with <host> failed: <reason>" at level 2, OpenSSL's reason with
  // the certificate check's own in brackets, or the socket's, or the time-out (named as the
  // receive time-out, which the deadline is taken from); silently when *cancel cut it.
  bool Handshake(std::chrono::steady_clock::time_point deadline, const std::atomic<int>* cancel);
  // True after a handshake that failed because the peer's certificate chain or name did not
  // pass the check.
  bool VerificationFailed() const { return verificationFailed_; }
  // True when the handshake resumed an earlier session of the same host and port.
  bool Resumed() const;
  // True while bytes received from the peer wait inside the session, read or not yet decrypted.
  bool HasPending() const;
  // The session carries nothing more: the peer's close_notify has come, or it met a fatal error.
  bool Ended() const;
  // Where the stream's lines go from now on: a connection kept open serves one retrieval after
  // another, each with lines of its own.
  void SetLog(LogSink& log) { log_ = &log; }

  ReceiveResult Receive(char* buffer, std::size_t size, const std::atomic<int>* cancel) override;
  ReceiveResult Peek(char* buffer, std::size_t size, const std::atomic<int>* cancel) override;
  void Send(const std::string& data) override;
  ReceiveFailure LastFailure() const override { return lastFailure_; }
  // Application data decrypted and waiting, or records on the socket that bring some (or that
  // are cut, or do not decrypt: bytes all the same). Records that bring none (a close_notify, a
  // session ticket) are taken in on the way, without a wait.
  bool DataWaiting() override;

 private:
  friend class TlsClient;
  // OpenSSL's notice of a session that the server has issued: kept for the host and port.
  static int OnNewSession(SSL* ssl, SSL_SESSION* session);

  enum class Step { Done, CleanEnd, CutEnd, Failed, TimedOut, Cancelled };
  // Repeats an OpenSSL call, waiting for the socket whenever it wants to read or write, until
  // it succeeds, fails, ends, times out or is cancelled. A failure keeps its reason.
  Step Drive(const std::function<int()>& call, std::chrono::steady_clock::time_point deadline,
             const std::atomic<int>* cancel);
  ReceiveResult Read(char* buffer, std::size_t size, bool peek, const std::atomic<int>* cancel);
  std::string DescribeFailure(int sslError);

  // One receive time-out from now: the deadline of a receive or a send.
  std::chrono::steady_clock::time_point OneReceiveTimeOutFromNow() const;

  TlsClient& client_;
  LogSink* log_;
  int socket_;
  int receiveTimeoutMs_;
  std::string host_;
  std::string sessionKey_;
  SSL* ssl_ = nullptr;
  BIO* bio_ = nullptr;      // owned by ssl_
  bool connected_ = false;  // the handshake is done
  bool broken_ = false;     // OpenSSL met a fatal error: no close_notify may follow
  bool endLogged_ = false;
  bool verificationFailed_ = false;
  std::string failure_;   // the reason of the last failed step
  int failureError_ = 0;  // the socket's error number behind it; 0 when TLS itself failed
  ReceiveFailure lastFailure_;
};
