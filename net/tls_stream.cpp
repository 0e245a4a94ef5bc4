#include "net/tls_stream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <poll.h>

#include <system_error>

#include "log/activity_log.h"
#include "net/socket_io.h"
#include "net/tls_socket_bio.h"

namespace {

// The address an IP literal host names, an IPv6 one without the brackets of its URL ("[::1]" is
// "::1"); empty for a host name.
std::string IpLiteralOf(const std::string& host) {
  unsigned char address[sizeof(in6_addr)];
  if (::inet_pton(AF_INET, host.c_str(), address) == 1) return host;
  const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  const std::string inside = bracketed ? host.substr(1, host.size() - 2) : host;
  return ::inet_pton(AF_INET6, inside.c_str(), address) == 1 ? inside : std::string();
}

// OpenSSL's reason for the first error on this thread's queue, empty when there is none.
std::string QueuedReason(SSL* ssl) {
  // Peeking leaves the error queued, so IsCutEnd and DescribeFailure can look at the same one; the
  // callers clear the queue when they are done.
  const unsigned long code = ERR_peek_error();
  if (code == 0) return "";
  const char* reason = ERR_reason_error_string(code);
  std::string text;
  if (reason != nullptr) {
    text = reason;
  } else {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    text = buffer;
  }
  if (ssl != nullptr && ERR_GET_LIB(code) == ERR_LIB_SSL &&
      ERR_GET_REASON(code) == SSL_R_CERTIFICATE_VERIFY_FAILED) {
    text += " (";
    text += X509_verify_cert_error_string(SSL_get_verify_result(ssl));
    text += ")";
  }
  return text;
}

// Tells a TCP close without close_notify from a real failure. It shows either as SSL_ERROR_SYSCALL
// with no socket error and an empty queue, or as SSL_ERROR_SSL with the unexpected-EOF reason. A
// reset leaves an errno such as ECONNRESET, so it does not count as a cut end.
bool IsCutEnd(int sslError, int socketError) {
  if (sslError == SSL_ERROR_SYSCALL) return socketError == 0 && ERR_peek_error() == 0;
  if (sslError != SSL_ERROR_SSL) return false;
  const unsigned long code = ERR_peek_error();
  return ERR_GET_LIB(code) == ERR_LIB_SSL &&
         ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
}

}  // namespace

namespace {

// A client context, with the CA file's certificates when there is one; null with the reason in
// `error` when OpenSSL cannot set up or the file cannot be read.
SSL_CTX* NewClientContext(const TlsSettings& settings, std::string& error) {
  error.clear();
  ERR_clear_error();
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (context == nullptr) {
    error = "cannot set up TLS: " + QueuedReason(nullptr);
    return nullptr;
  }
  if (!settings.caFile.empty() &&
      SSL_CTX_load_verify_locations(context, settings.caFile.c_str(), nullptr) != 1) {
    error = "cannot read CA certificates from " + settings.caFile + ": " + QueuedReason(nullptr);
    ERR_clear_error();
    SSL_CTX_free(context);
    return nullptr;
  }
  ERR_clear_error();
  return context;
}

}  // namespace

bool TlsClient::CanUse(const TlsSettings& settings, std::string& error) {
  SSL_CTX* context = NewClientContext(settings, error);
  // SSL_CTX_free accepts null, and afterwards the pointer is only compared with null.
  SSL_CTX_free(context);
  return context != nullptr;
}

std::unique_ptr<TlsClient> TlsClient::Create(const TlsSettings& settings, std::string& error) {
  SSL_CTX* context = NewClientContext(settings, error);
  if (context == nullptr) return nullptr;
  // From here the client owns the context, and its destructor frees it.
  std::unique_ptr<TlsClient> client(new TlsClient(context, settings.verifyPeer));
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  SSL_CTX_set_verify(context, settings.verifyPeer ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
  SSL_CTX_set_default_verify_paths(context);
  ERR_clear_error();
  // A receive takes in whatever the peer has sent, not a record's header and then its body.
  SSL_CTX_set_read_ahead(context, 1);
  // Sessions are kept here by host and port, not in OpenSSL's own cache, which goes by server.
  SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_sess_set_new_cb(context, &TlsStream::OnNewSession);
  return client;
}

TlsClient::~TlsClient() {
  sessions_.Clear();  // before the context they were made in
  SSL_CTX_free(context_);
}

// OpenSSL calls this from inside a handshake or a read, as TLS 1.3 servers send their tickets
// after the handshake. Returning 1 tells OpenSSL that the reference now belongs to the cache;
// after 0 OpenSSL drops it itself.
int TlsStream::OnNewSession(SSL* ssl, SSL_SESSION* session) {
  auto* stream = static_cast<TlsStream*>(SSL_get_app_data(ssl));
  if (stream == nullptr) return 0;
  stream->client_.sessions_.Keep(stream->sessionKey_, session);
  return 1;  // the reference is kept
}

TlsStream::TlsStream(TlsClient& client, int socket, const std::string& host, std::uint16_t port,
                     int receiveTimeoutMs, LogSink& log)
    : client_(client),
      log_(&log),
      socket_(socket),
      receiveTimeoutMs_(receiveTimeoutMs),
      host_(host),
      sessionKey_(host + ":" + std::to_string(port)) {
  ERR_clear_error();
  ::fcntl(socket_, F_SETFL, ::fcntl(socket_, F_GETFL) | O_NONBLOCK);
  ssl_ = SSL_new(client_.context_);
  bio_ = ssl_ ? NewSocketBio(socket_) : nullptr;
  if (bio_ == nullptr) {
    failure_ = "cannot set up TLS: " + QueuedReason(nullptr);
    ERR_clear_error();
    SSL_free(ssl_);
    ssl_ = nullptr;
    return;
  }
  SSL_set_bio(ssl_, bio_, bio_);
  SSL_set_app_data(ssl_, this);
  SSL_set_connect_state(ssl_);
  // The server ends every response, so no close_notify of ours is needed; a quiet shutdown also
  // keeps the stream from touching the socket once the caller is done with it.
  SSL_set_quiet_shutdown(ssl_, 1);
  const std::string ipLiteral = IpLiteralOf(host_);
  // SSL_set_tlsext_host_name spelt out: the macro's C cast would be the only one in the tree.
  if (ipLiteral.empty() && !host_.empty())
    SSL_ctrl(ssl_, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
             const_cast<char*>(host_.c_str()));
  if (client_.verifyPeer_) {
    if (!ipLiteral.empty()) {
      X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), ipLiteral.c_str());
    } else {
      SSL_set_hostflags(ssl_, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
      SSL_set1_host(ssl_, host_.c_str());
    }
  }
  client_.sessions_.Resume(sessionKey_, ssl_);
  ERR_clear_error();
}

TlsStream::~TlsStream() {
  if (ssl_ == nullptr) return;
  // A quiet shutdown sends nothing; it marks the session as ended properly, which OpenSSL
  // requires before it lets the session be resumed.
  if (connected_ && !broken_) SSL_shutdown(ssl_);
  ERR_clear_error();
  // With the app data cleared, OnNewSession finds no stream and cannot touch this one while it is
  // being destroyed.
  SSL_set_app_data(ssl_, nullptr);
  SSL_free(ssl_);
}

TlsStream::Step TlsStream::Drive(const std::function<int()>& call,
                                 std::chrono::steady_clock::time_point deadline,
                                 const std::atomic<int>* cancel) {
  // A cancel ends a wait for the socket (WaitForSocket), never a step that needs none.
  for (;;) {
    ERR_clear_error();
    const int result = call();
    if (result > 0) return Step::Done;
    const int sslError = SSL_get_error(ssl_, result);
    short events = 0;
    if (sslError == SSL_ERROR_WANT_READ) events = POLLIN;
    if (sslError == SSL_ERROR_WANT_WRITE) events = POLLOUT;
    if (events == 0) {
      Step step = Step::Failed;
      if (sslError == SSL_ERROR_ZERO_RETURN)
        step = Step::CleanEnd;
      else if (IsCutEnd(sslError, SocketBioError(bio_)))
        step = Step::CutEnd;
      if (step != Step::CleanEnd) {
        failure_ = DescribeFailure(sslError);
        failureError_ = SocketBioError(bio_);
        if (sslError == SSL_ERROR_SSL || sslError == SSL_ERROR_SYSCALL) broken_ = true;
      }
      ERR_clear_error();
      return step;
    }
    // After the handshake the session's connection is kept open for more requests: the rest of
    // an answer may be held back until what came of it is acknowledged.
    if (events == POLLIN && connected_ && SocketBioReceivedSinceSend(bio_)) AcknowledgeNow(socket_);
    switch (WaitForSocket(socket_, events, deadline, cancel)) {
      case WaitOutcome::Ready:
        continue;
      case WaitOutcome::TimedOut:
        return Step::TimedOut;
      case WaitOutcome::Cancelled:
        return Step::Cancelled;
      case WaitOutcome::Failed:
        failureError_ = errno;
        failure_ = std::generic_category().message(failureError_);
        return Step::Failed;
    }
  }
}

// Takes the most specific reason there is: OpenSSL's queued error, then the socket's errno, then a
// general text.
std::string TlsStream::DescribeFailure(int sslError) {
  std::string reason = QueuedReason(ssl_);
  if (!reason.empty()) return reason;
  if (int error = SocketBioError(bio_)) return std::generic_category().message(error);
  if (sslError == SSL_ERROR_SYSCALL) return "the connection ended";
  return "OpenSSL error " + std::to_string(sslError);
}

bool TlsStream::Handshake(std::chrono::steady_clock::time_point deadline,
                          const std::atomic<int>* cancel) {
  Step step = Step::Failed;
  if (ssl_ != nullptr) step = Drive([this] { return SSL_do_handshake(ssl_); }, deadline, cancel);
  if (step == Step::Done) {
    connected_ = true;
    return true;
  }
  // Returns before the line is written, so a cancelled handshake leaves no trace in the log.
  if (step == Step::Cancelled) return false;
  verificationFailed_ =
      client_.verifyPeer_ && ssl_ != nullptr && SSL_get_verify_result(ssl_) != X509_V_OK;
  std::string reason = failure_;
  if (step == Step::TimedOut) reason = "timed out after " + DescribeWait(receiveTimeoutMs_);
  if (step == Step::CleanEnd) reason = "the peer closed during the handshake";
  log_->Write("TLS with " + LogSafeText(host_) + " failed: " + reason, 2);
  return false;
}

std::chrono::steady_clock::time_point TlsStream::OneReceiveTimeOutFromNow() const {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(receiveTimeoutMs_);
}

bool TlsStream::HasPending() const { return ssl_ != nullptr && SSL_has_pending(ssl_) == 1; }

bool TlsStream::Ended() const {
  return ssl_ == nullptr || broken_ || (SSL_get_shutdown(ssl_) & SSL_RECEIVED_SHUTDOWN) != 0;
}

bool TlsStream::DataWaiting() {
  if (ssl_ == nullptr || !connected_ || broken_) return false;
  if (SSL_pending(ssl_) > 0) return true;
  char byte;
  std::size_t got = 0;
  ERR_clear_error();
  const int result = SSL_peek_ex(ssl_, &byte, 1, &got);
  if (result > 0) return true;
  const int sslError = SSL_get_error(ssl_, result);
  const bool cutEnd = IsCutEnd(sslError, SocketBioError(bio_));
  ERR_clear_error();
  switch (sslError) {
    case SSL_ERROR_WANT_READ:
      return SSL_has_pending(ssl_) == 1;  // part of a record has come
    case SSL_ERROR_ZERO_RETURN:
      return false;
    case SSL_ERROR_SSL:
      broken_ = true;
      // OpenSSL 3 tells the socket's end without close_notify as an error of its own; any other
      // is a record that does not decrypt.
      return !cutEnd;
    case SSL_ERROR_SYSCALL:  // the socket ended without close_notify, or failed
      broken_ = true;
      return false;
    default:
      return false;
  }
}

bool TlsStream::Resumed() const { return ssl_ != nullptr && SSL_session_reused(ssl_) == 1; }

ReceiveResult TlsStream::Read(char* buffer, std::size_t size, bool peek,
                              const std::atomic<int>* cancel) {
  if (ssl_ == nullptr) return {ReceiveOutcome::Failed, 0};
  const auto deadline = OneReceiveTimeOutFromNow();
  // Right after a send nothing of the answer can have come yet, unless OpenSSL holds it: the
  // wait comes first, as on a plain socket, since a look would only find nothing. A cancel
  // looks first, so that what has come is still given.
  if (connected_ && !SocketBioReceivedSinceSend(bio_) && SSL_has_pending(ssl_) != 1 &&
      !(cancel && cancel->load())) {
    switch (WaitForSocket(socket_, POLLIN, deadline, cancel)) {
      case WaitOutcome::TimedOut:
        return {ReceiveOutcome::TimedOut, 0};
      case WaitOutcome::Cancelled:
        return {ReceiveOutcome::Cancelled, 0};
      case WaitOutcome::Ready:
      case WaitOutcome::Failed:  // the read below finds out why
        break;
    }
  }
  std::size_t got = 0;
  const Step step = Drive(
      [&] {
        return peek ? SSL_peek_ex(ssl_, buffer, size, &got) : SSL_read_ex(ssl_, buffer, size, &got);
      },
      deadline, cancel);
  switch (step) {
    case Step::Done:
      return {ReceiveOutcome::Data, got};
    case Step::CleanEnd:
      return {ReceiveOutcome::Closed, 0};
    case Step::TimedOut:
      return {ReceiveOutcome::TimedOut, 0};
    case Step::Cancelled:
      return {ReceiveOutcome::Cancelled, 0};
    case Step::CutEnd:
    case Step::Failed:
      break;
  }
  if (step == Step::Failed) {
    lastFailure_ = failureError_ != 0 ? FailureOfError(failureError_)
                                      : ReceiveFailure{ReceiveFailure::Kind::Tls, failure_};
    if (lastFailure_.kind == ReceiveFailure::Kind::Tls) return {ReceiveOutcome::Failed, 0};
  }
  if (connected_ && !endLogged_) {
    endLogged_ = true;
    log_->Write("Connection with " + LogSafeText(host_) + " ended without TLS close_notify", 2);
  }
  return {step == Step::CutEnd ? ReceiveOutcome::Closed : ReceiveOutcome::Failed, 0};
}

ReceiveResult TlsStream::Receive(char* buffer, std::size_t size, const std::atomic<int>* cancel) {
  return Read(buffer, size, false, cancel);
}

ReceiveResult TlsStream::Peek(char* buffer, std::size_t size, const std::atomic<int>* cancel) {
  return Read(buffer, size, true, cancel);
}

void TlsStream::Send(const std::string& data) {
  if (ssl_ == nullptr || data.empty()) return;
  std::size_t written = 0;
  // Partial writes are not enabled, so SSL_write_ex succeeds once all of the data is written. The
  // result is not reported to the caller.
  Drive([&] { return SSL_write_ex(ssl_, data.data(), data.size(), &written); },
        OneReceiveTimeOutFromNow(), nullptr);
}
