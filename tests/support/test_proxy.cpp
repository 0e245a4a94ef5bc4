/*
 * Runs a loopback proxy with one accepting thread and one blocking thread per client. Serve reads
 * a request head, records it, checks the login and passes the client to Tunnel or Relay; both get
 * an origin socket from ConnectTo and finish in Pipe. Routes, login, records and live sockets are
 * shared with the test's thread under mutex_. Stopping rests on two signals: a shutdown of the
 * sockets in open_, and one byte in the wake pipe that nobody reads, so it stays readable for
 * every poll.
 */
#include "tests/support/test_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "engine/session/http_auth.h"

namespace {

// send may take only part of the bytes, so the loop goes on from `sent`. MSG_NOSIGNAL turns a
// write to a closed peer into an error return instead of a SIGPIPE that would end the test
// process.
bool SendAll(int socket, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

TestProxy::TestProxy() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "test proxy: pipe2 failed";
    return;
  }
  wakeRead_ = ends[0];
  wakeWrite_ = ends[1];
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // sin_port is still 0, so bind picks a free port and getsockname writes it back into address.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) ||
      ::listen(listener_, 64) ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length)) {
    ADD_FAILURE() << "test proxy: cannot listen on 127.0.0.1";
    return;
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

TestProxy::~TestProxy() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Shutdown wakes a worker blocked in recv or send but leaves the descriptor open, since the
    // worker still uses it and closes it itself.
    for (int socket : open_) ::shutdown(socket, SHUT_RDWR);
  }
  char wake = 'x';
  if (wakeWrite_ >= 0) (void)!::write(wakeWrite_, &wake, 1);
  // The acceptor is joined first because it appends to workers_. mutex_ must be free by now, as
  // workers take it on their way out.
  if (acceptor_.joinable()) acceptor_.join();
  for (std::thread& worker : workers_) worker.join();
  for (int fd : {listener_, wakeRead_, wakeWrite_})
    if (fd >= 0) ::close(fd);
}

void TestProxy::Route(const std::string& authority, std::uint16_t port) {
  std::lock_guard lock(mutex_);
  routes_[authority] = port;
}

void TestProxy::RequireLogin(const std::string& user, const std::string& password) {
  std::lock_guard lock(mutex_);
  // Kept as the whole header value, which Authorized compares as it stands; an empty login_ lets
  // every request through.
  login_ = BasicAuthorization(user, password);
}

std::string TestProxy::Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

std::vector<RecordedRequest> TestProxy::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> TestProxy::RequestLines() const {
  std::vector<std::string> lines;
  for (const RecordedRequest& request : Requests())
    lines.push_back(request.raw.substr(0, request.raw.find("\r\n")));
  return lines;
}

void TestProxy::AcceptLoop() {
  for (;;) {
    pollfd waiting[2] = {{listener_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    if (::poll(waiting, 2, -1) < 0 && errno == EINTR) continue;
    // The wake pipe is looked at before the listener, so a stop wins over a client that arrives at
    // the same moment.
    if (waiting[1].revents) return;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::lock_guard lock(mutex_);
    // Checked under the same lock as the insert: a client is either in open_ before the destructor
    // goes through it, or closed here.
    if (stopping_) {
      ::close(client);
      return;
    }
    open_.insert(client);
    workers_.emplace_back([this, client] { Serve(client); });
  }
}

bool TestProxy::Authorized(const RecordedRequest& request) const {
  std::lock_guard lock(mutex_);
  return login_.empty() || RequestHeader(request, "Proxy-Authorization") == login_;
}

void TestProxy::Serve(int client) {
  RecordedRequest request;
  char buffer[4096];
  // The size is tested before each read, so raw can pass 65536 by up to 4095 bytes less one.
  while (request.raw.find("\r\n\r\n") == std::string::npos && request.raw.size() < 65536) {
    const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    request.raw.append(buffer, static_cast<std::size_t>(got));
  }
  request.complete = request.raw.find("\r\n\r\n") != std::string::npos;
  const std::string line = request.raw.substr(0, request.raw.find("\r\n"));
  // For "CONNECT a.test:443 HTTP/1.1", first is 7 and second is 18, so target is the 10 characters
  // from 8, "a.test:443".
  const std::size_t first = line.find(' ');
  const std::size_t second = line.find(' ', first + 1);
  const std::string method = line.substr(0, first);
  const std::string target =
      first == std::string::npos ? "" : line.substr(first + 1, second - first - 1);
  request.path = target;
  {
    std::lock_guard lock(mutex_);
    // Recorded before anything is answered, so a client that has its answer finds the request in
    // Requests(). Incomplete requests are recorded too, but get no answer.
    requests_.push_back(request);
  }
  if (!request.complete) {
  } else if (!Authorized(request)) {
    SendAll(client,
            "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
            "realm=\"proxy\"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  } else if (method == "CONNECT") {
    Tunnel(client, target);
  } else {
    Relay(client, request, target);
  }
  {
    std::lock_guard lock(mutex_);
    // Erased before the close: once closed, the number may be given to another socket, which the
    // destructor would then shut down by mistake.
    open_.erase(client);
  }
  ::close(client);
}

// Returns -1 both for a host without a route and for a failed connect. On success the caller owns
// the socket and hands it to Pipe, which closes it.
int TestProxy::ConnectTo(const std::string& authority) {
  std::uint16_t port = 0;
  {
    std::lock_guard lock(mutex_);
    const auto found = routes_.find(authority);
    if (found == routes_.end()) return -1;
    port = found->second;
  }
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (socket < 0 || ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address)) {
    if (socket >= 0) ::close(socket);
    return -1;
  }
  std::lock_guard lock(mutex_);
  open_.insert(socket);
  return socket;
}

void TestProxy::Relay(int client, const RecordedRequest& request, const std::string& target) {
  constexpr std::string_view kScheme = "http://";
  const std::size_t slash = target.find('/', kScheme.size());
  const std::string authority = target.substr(
      kScheme.size(), slash == std::string::npos ? std::string::npos : slash - kScheme.size());
  const std::string path = slash == std::string::npos ? "/" : target.substr(slash);
  const int origin = target.starts_with(kScheme) ? ConnectTo(authority) : -1;
  if (origin < 0) {
    SendAll(client, "HTTP/1.0 502 Bad Gateway\r\n\r\n");
    return;
  }
  const std::size_t lineEnd = request.raw.find("\r\n");
  // The substring starts at the CR LF that ended the old request line, so the client's header
  // lines and the blank line follow the new one unchanged.
  SendAll(origin, "GET " + path + " HTTP/1.0" + request.raw.substr(lineEnd));
  Pipe(origin, client);
}

void TestProxy::Tunnel(int client, const std::string& authority) {
  const int origin = ConnectTo(authority);
  if (origin < 0) {
    SendAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  SendAll(client, "HTTP/1.1 200 Connection established\r\n\r\n");
  Pipe(origin, client);
}

// Bytes both ways until either side closes or the proxy stops; the origin's socket is closed.
void TestProxy::Pipe(int origin, int client) {
  char buffer[16384];
  for (bool open = true; open;) {
    pollfd fds[3] = {{origin, POLLIN, 0}, {client, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[2].revents) break;
    for (int i = 0; i < 2 && open; ++i) {
      if (!fds[i].revents) continue;
      const ssize_t got = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
      // fds[1 - i] is the opposite side: 0 is the origin, 1 the client. A hang-up also sets
      // revents, and recv then returns 0 or an error, which ends both directions.
      open = got > 0 && SendAll(fds[1 - i].fd, std::string(buffer, static_cast<std::size_t>(got)));
    }
  }
  // The lock covers the close as well, so the destructor cannot meet a closed descriptor in open_.
  std::lock_guard lock(mutex_);
  open_.erase(origin);
  ::close(origin);
}
