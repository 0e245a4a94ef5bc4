#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_http_server.h"

// A forward proxy for tests, listening on 127.0.0.1 on a free port. It records every request
// it is sent, then:
// - a GET in absolute form ("GET http://host:port/path HTTP/1.1") is sent on to the server it
//   names, in origin form and as HTTP/1.0 (so that the server closes after its answer), and the
//   answer is sent back as it comes, up to the server's close;
// - a CONNECT ("CONNECT host:port HTTP/1.1") is answered "200 Connection established", and from
//   then on the bytes go both ways as they are until either side closes.
// Host names are the proxy's to resolve: Route maps a name (with its port) to a port on
// 127.0.0.1, and every other host is refused (502), so that nothing leaves loopback whatever
// a client asks. With RequireLogin, a request without that Proxy-Authorization gets 407.
class TestProxy {
 public:
  TestProxy();
  ~TestProxy();
  TestProxy(const TestProxy&) = delete;
  TestProxy& operator=(const TestProxy&) = delete;

  // "host:port" as a request names it, reached at 127.0.0.1:port.
  void Route(const std::string& authority, std::uint16_t port);
  void RequireLogin(const std::string& user, const std::string& password);

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:PORT/"
  std::string Url() const;
  std::vector<RecordedRequest> Requests() const;
  // The request lines ("GET http://... HTTP/1.1", "CONNECT h:p HTTP/1.1"), in order.
  std::vector<std::string> RequestLines() const;

 private:
  void AcceptLoop();
  void Serve(int client);
  // Sends a request on to the origin and the answer back; false when no route.
  void Relay(int client, const RecordedRequest& request, const std::string& target);
  void Tunnel(int client, const std::string& authority);
  int ConnectTo(const std::string& authority);
  void Pipe(int a, int b);
  bool Authorized(const RecordedRequest& request) const;

  int listener_ = -1;
  int wakeRead_ = -1, wakeWrite_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, std::uint16_t> routes_;
  std::string login_;  // the Proxy-Authorization required; empty for none
  std::vector<RecordedRequest> requests_;
  std::set<int> open_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};
