/*
 * Puts TLS under the scripted HTTP server. For each accepted connection the base server calls
 * Layer::Open, which carries out the chosen handshake behaviour and returns either a TlsSession to
 * play scripts on or no session, with a flag for a reset. Layer also keeps the handshake setting,
 * server names and resumption count, which the test reads and changes through TestTlsServer while
 * connections run, so they are guarded by its mutex.
 */
#include "tests/support/test_tls_server.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "net/tls_socket_bio.h"

namespace {

// Owns the SSL object, and with it the BIO attached in Open.
class TlsSession final : public ServerSession {
 public:
  TlsSession(SSL* ssl, int socket) : ssl_(ssl), socket_(socket) {}
  ~TlsSession() override { SSL_free(ssl_); }
  // Bytes already decrypted inside the session do not make the socket readable, so a poll alone
  // would miss them.
  bool HasPending() override { return SSL_pending(ssl_) > 0; }
  long Receive(char* buffer, std::size_t size) override {
    std::size_t got = 0;
    if (SSL_read_ex(ssl_, buffer, size, &got) == 1) return static_cast<long>(got);
    // Only the client's close_notify counts as a normal end (0); a connection cut without one
    // gives -1.
    return SSL_get_error(ssl_, 0) == SSL_ERROR_ZERO_RETURN ? 0 : -1;
  }
  bool Send(const std::string& bytes) override {
    std::size_t written = 0;
    return bytes.empty() || SSL_write_ex(ssl_, bytes.data(), bytes.size(), &written) == 1;
  }
  bool SendBeneath(const std::string& bytes) override {
    return ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  void End(bool notify) override {
    // A single call sends close_notify without waiting for the client's own.
    if (notify) SSL_shutdown(ssl_);
  }

 private:
  SSL* ssl_;
  int socket_;
};

}  // namespace

class TestTlsServer::Layer final : public ConnectionLayer {
 public:
  Layer(const TestIdentity& identity, int minVersion, int maxVersion)
      : context_(SSL_CTX_new(TLS_server_method())) {
    if (context_ == nullptr || SSL_CTX_use_certificate(context_, identity.certificate) != 1 ||
        SSL_CTX_use_PrivateKey(context_, identity.key) != 1) {
      ADD_FAILURE() << "TLS test server: cannot set up its certificate";
      return;
    }
    // OpenSSL's default security level can rule out versions below TLS 1.2 even when the range
    // allows them. A minVersion of 0 means the library's lowest version and leaves the level
    // alone.
    if (minVersion != 0 && minVersion < TLS1_2_VERSION) {
      SSL_CTX_set_security_level(context_, 0);
      SSL_CTX_set_cipher_list(context_, "DEFAULT:@SECLEVEL=0");
    }
    SSL_CTX_set_min_proto_version(context_, minVersion);
    SSL_CTX_set_max_proto_version(context_, maxVersion);
  }
  ~Layer() override { SSL_CTX_free(context_); }

  Opened Open(int socket, const std::function<void()>& waitForStop) override {
    // Read once per connection, so a later SetHandshake affects only connections opened after it.
    const TlsHandshake handshake = Handshake();
    if (handshake == TlsHandshake::StaySilent) {
      waitForStop();
      return {};
    }
    if (handshake == TlsHandshake::ResetOnHello) {
      // Waits until the client's first bytes arrive, or it closes, and leaves them unread.
      pollfd waiting{socket, POLLIN, 0};
      while (::poll(&waiting, 1, -1) < 0 && errno == EINTR) {
      }
      return {nullptr, true};
    }
    SSL* ssl = SSL_new(context_);
    BIO* bio = ssl ? NewSocketBio(socket) : nullptr;
    if (bio == nullptr) {
      SSL_free(ssl);
      return {};
    }
    // From here the SSL object owns the BIO, so freeing ssl is enough on the paths below.
    SSL_set_bio(ssl, bio, bio);
    if (SSL_accept(ssl) != 1) {
      SSL_free(ssl);
      return {};
    }
    {
      std::lock_guard lock(mutex_);
      const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
      // One entry per completed handshake, empty when the client sent no name; failed handshakes
      // leave none.
      names_.push_back(name ? name : "");
      if (SSL_session_reused(ssl)) ++resumed_;
    }
    // The client has finished its handshake and is counted above, but is reset before any request
    // is read.
    if (handshake == TlsHandshake::ResetAfterwards) {
      SSL_free(ssl);
      return {nullptr, true};
    }
    return {std::make_unique<TlsSession>(ssl, socket)};
  }

  TlsHandshake Handshake() const {
    std::lock_guard lock(mutex_);
    return handshake_;
  }
  void SetHandshake(TlsHandshake handshake) {
    std::lock_guard lock(mutex_);
    handshake_ = handshake;
  }
  std::vector<std::string> Names() const {
    std::lock_guard lock(mutex_);
    return names_;
  }
  std::size_t Resumed() const {
    std::lock_guard lock(mutex_);
    return resumed_;
  }

 private:
  SSL_CTX* context_;
  mutable std::mutex mutex_;
  TlsHandshake handshake_ = TlsHandshake::Complete;
  std::vector<std::string> names_;
  std::size_t resumed_ = 0;
};

TestTlsServer::TestTlsServer(const TestIdentity& identity, int minVersion, int maxVersion,
                             Loopback address)
    : TestTlsServer(std::make_unique<Layer>(identity, minVersion, maxVersion), address) {}

TestTlsServer::TestTlsServer(std::unique_ptr<Layer> layer, Loopback address)
    : TestHttpServer(std::move(layer), address) {}

// The cast holds because both constructors accept or make only a Layer for the base class.
TestTlsServer::Layer& TestTlsServer::tls() const { return static_cast<Layer&>(layer()); }

void TestTlsServer::SetHandshake(TlsHandshake handshake) { tls().SetHandshake(handshake); }

std::string TestTlsServer::Url(const std::string& path) const {
  return "https://" + HostAndPort() + path;
}

std::vector<std::string> TestTlsServer::ServerNames() const { return tls().Names(); }

// Includes resumed handshakes whose connection was then reset by ResetAfterwards.
std::size_t TestTlsServer::ResumedHandshakes() const { return tls().Resumed(); }
