#pragma once

#include <openssl/ssl.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/test_certificates.h"
#include "tests/support/test_http_server.h"

// What the TLS test server does with a connection before any request.
enum class TlsHandshake {
  Complete,         // the handshake, then the request and its script
  StaySilent,       // reads nothing and answers nothing until the server stops
  ResetOnHello,     // waits for the client's first bytes, then resets the connection
  ResetAfterwards,  // completes the handshake, then resets before reading a request
};

// The loopback HTTP test server behind TLS: the same scripts, requests and accessors as
// TestHttpServer, served over OpenSSL's server side with one of the test certificates. Close in a
// script sends close_notify; CloseWithoutTlsNotify leaves it out. Sessions may be resumed.
//
//   TestTlsServer server(TestCertificates::Get().good);
//   server.Serve("/a.html", Response::Ok("text/html", "<p>"));
//   ... fetch server.Url("/a.html") with the test CA trusted ...
class TestTlsServer : public TestHttpServer {
 public:
  // Offers TLS versions from minVersion to maxVersion (OpenSSL's TLS1_VERSION and so on; 0 for
  // no bound); versions below TLS 1.2 are offered at OpenSSL's security level 0.
  // On ::1 for Loopback::Inet6, as TestHttpServer.
  explicit TestTlsServer(const TestIdentity& identity, int minVersion = TLS1_2_VERSION,
                         int maxVersion = 0, Loopback address = Loopback::Inet4);

  void SetHandshake(TlsHandshake handshake);
  // "https://127.0.0.1:PORT" + path ("https://[::1]:PORT" + path).
  std::string Url(const std::string& path) const override;
  // The server name each completed handshake was asked for (empty for none), in order.
  std::vector<std::string> ServerNames() const;
  // How many completed handshakes resumed an earlier session.
  std::size_t ResumedHandshakes() const;

 private:
  class Layer;
  TestTlsServer(std::unique_ptr<Layer> layer, Loopback address);
  Layer& tls() const;
};
