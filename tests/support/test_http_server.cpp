/*
 * Runs an HTTP server on a loopback port that answers from scripts. The constructor listens and
 * starts an acceptor thread, which starts a worker for each connection; the worker reads a
 * request, records it, picks a script and plays it, and repeats this while the script keeps the
 * connection open. mutex_ guards the requests, counters, open sockets and scripts that these
 * threads share with the test. At the end, a byte left unread in a pipe wakes the threads that
 * poll.
 */
#include "tests/support/test_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>

#include "base/text_util.h"

namespace {

// A request that grows beyond this without its blank line is given up.
constexpr std::size_t kMaxRequestBytes = 1 << 20;

// The query stays in the path: "GET /a?b=1 HTTP/1.0" gives "/a?b=1". A line without a blank gives
// an empty path.
std::string PathOfRequestLine(const std::string& raw) {
  std::string line = raw.substr(0, raw.find('\n'));
  std::size_t first = line.find(' ');
  if (first == std::string::npos) return "";
  std::size_t second = line.find(' ', first + 1);
  if (second == std::string::npos) second = line.size();
  return line.substr(first + 1, second - first - 1);
}

// Reads whatever the client has already sent, so that closing does not turn into a reset.
void DrainPendingInput(int socket) {
  // The reads do not wait: the loop ends as soon as nothing is queued or the client has closed.
  char buffer[4096];
  while (::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
  }
}

// Works on the bare socket without owning it; Finish closes the descriptor after the session's
// last use.
class PlainSession final : public ServerSession {
 public:
  explicit PlainSession(int socket) : socket_(socket) {}
  long Receive(char* buffer, std::size_t size) override { return ::recv(socket_, buffer, size, 0); }
  bool Send(const std::string& bytes) override {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      // send may take only part of the bytes, so the loop goes on after those taken. MSG_NOSIGNAL
      // turns a vanished client into an error return, where SIGPIPE would end the test program.
      ssize_t n = ::send(socket_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  int socket_;
};

class PlainLayer final : public ConnectionLayer {
 public:
  // There is no handshake to hold up, so the wait callback goes unused.
  Opened Open(int socket, const std::function<void()>&) override {
    return {std::make_unique<PlainSession>(socket)};
  }
};

}  // namespace

Script& Script::Send(std::string bytes) {
  steps_.push_back({StepKind::Send, std::move(bytes), 0});
  return *this;
}

Script& Script::SendBesideTls(std::string bytes) {
  steps_.push_back({StepKind::SendBesideTls, std::move(bytes), 0});
  return *this;
}

Script& Script::Pause(int milliseconds) {
  steps_.push_back({StepKind::Pause, "", milliseconds});
  return *this;
}

Script& Script::Drip(std::string bytes, int everyMs) {
  steps_.push_back({StepKind::Drip, std::move(bytes), everyMs});
  return *this;
}

Script& Script::Endless(std::string bytes) {
  steps_.push_back({StepKind::Endless, std::move(bytes), 0});
  return *this;
}

// Cuts are offsets from the start of `bytes`, in rising order. "abcdef" with cuts 2 and 4 becomes
// Send "ab", Pause, Send "cd", Pause, Send "ef".
Script& Script::SendInChunks(const std::string& bytes, const std::vector<std::size_t>& cuts,
                             int pauseMs) {
  std::size_t begin = 0;
  bool sentAny = false;
  auto sendPiece = [&](std::size_t end) {
    // A zero, repeated or falling cut adds neither an empty piece nor an extra pause.
    if (end <= begin) return;
    if (sentAny) Pause(pauseMs);
    Send(bytes.substr(begin, end - begin));
    sentAny = true;
    begin = end;
  };
  // A cut past the end counts as the end, and the call after the loop then finds nothing left to
  // send.
  for (std::size_t cut : cuts) sendPiece(cut < bytes.size() ? cut : bytes.size());
  sendPiece(bytes.size());
  return *this;
}

Script& Script::Close() {
  steps_.push_back({StepKind::Close, "", 0});
  return *this;
}

Script& Script::CloseWithoutTlsNotify() {
  steps_.push_back({StepKind::CloseWithoutTlsNotify, "", 0});
  return *this;
}

Script& Script::Reset() {
  steps_.push_back({StepKind::Reset, "", 0});
  return *this;
}

Script& Script::StaySilent() {
  steps_.push_back({StepKind::StaySilent, "", 0});
  return *this;
}

Script& Script::AwaitRequests(std::size_t count, int timeoutMs) {
  // The time-out travels in the same field as a pause's length.
  steps_.push_back({StepKind::AwaitRequests, "", timeoutMs, count});
  return *this;
}

Script& Script::SendWithNextAnswer(std::string bytes) {
  steps_.push_back({StepKind::SendWithNextAnswer, std::move(bytes), 0});
  return *this;
}

Script& Script::KeepOpen() {
  steps_.push_back({StepKind::KeepOpen, "", 0});
  return *this;
}

// Each of the headerLines must bring its own CR LF, since only the blank line is added after them.
// No Content-Length is added either, so the body ends where Play closes the connection at the
// script's end.
Script Response::Status(int code, const std::string& reason, const std::string& headerLines,
                        const std::string& body) {
  Script script;
  script.Send("HTTP/1.0 " + std::to_string(code) + " " + reason + "\r\n" + headerLines + "\r\n" +
              body);
  return script;
}

Script Response::Ok(const std::string& contentType, const std::string& body) {
  return Status(200, "OK", "Content-Type: " + contentType + "\r\n", body);
}

Script Response::Redirect(const std::string& location, int code) {
  return Status(code, code == 302 ? "Found" : "Moved", "Location: " + location + "\r\n");
}

Script Response::NotFound() {
  return Status(404, "Not Found", "Content-Type: text/html\r\n",
                "<html><body>404 Not Found</body></html>");
}

Script Response::Kept(const std::string& contentType, const std::string& body) {
  Script script;
  // The connection stays open afterwards, so the length is what tells the client where the body
  // ends.
  script.Send("HTTP/1.1 200 OK\r\nContent-Type: " + contentType +
              "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  return script.KeepOpen();
}

Script Response::Raw(const std::string& bytes) {
  Script script;
  script.Send(bytes);
  return script;
}

TestHttpServer::TestHttpServer() : TestHttpServer(std::make_unique<PlainLayer>()) {}

TestHttpServer::TestHttpServer(Loopback address)
    : TestHttpServer(std::make_unique<PlainLayer>(), address) {}

TestHttpServer::TestHttpServer(std::unique_ptr<ConnectionLayer> layer, Loopback address)
    : layer_(std::move(layer)), address_(address), defaultScript_(Response::NotFound()) {
  // Comes last because it starts a thread that uses the members set above.
  Start();
}

bool TestHttpServer::Ipv6LoopbackWorks() {
  const int probe = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  // A system can create IPv6 sockets and still have no ::1 address; only the bind shows that.
  const bool bound = ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(probe);
  return bound;
}

void TestHttpServer::Start() {
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "test server: pipe2 failed, errno " << errno;
    // The object is still constructed after a failed start, so the destructor tests each
    // descriptor and the thread before it uses them.
    return;
  }
  wakeRead_ = pipeEnds[0];
  wakeWrite_ = pipeEnds[1];

  const bool inet6 = address_ == Loopback::Inet6;
  // Large enough for either family. The port stays 0, which lets bind choose a free one.
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (inet6) {
    sockaddr_in6& address = *reinterpret_cast<sockaddr_in6*>(&storage);
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    length = sizeof address;
  } else {
    sockaddr_in& address = *reinterpret_cast<sockaddr_in*>(&storage);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof address;
  }
  listener_ = ::socket(inet6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // ::1 alone, so that the same port on 127.0.0.1 stays free for a test to use otherwise.
  const int v6Only = 1;
  if (inet6 && listener_ >= 0)
    ::setsockopt(listener_, IPPROTO_IPV6, IPV6_V6ONLY, &v6Only, sizeof v6Only);
  // getsockname overwrites storage with the bound address, from which the chosen port is read
  // below.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
      ::listen(listener_, 128) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    ADD_FAILURE() << "test server: cannot listen on " << host() << ", errno " << errno;
    return;
  }
  port_ = inet6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port)
                : ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  // Started only once the listener, the pipe and the port are set, so the threads can read them
  // without a lock.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

// Stops in a fixed order: mark and shut down, wake the polls, join the threads, and only then
// close the descriptors they poll.
TestHttpServer::~TestHttpServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Unblocks sends into a client that stopped reading; closing is left to the workers.
    for (int socket : openSockets_) ::shutdown(socket, SHUT_RDWR);
  }
  if (wakeWrite_ >= 0) {
    char wake = 'x';
    while (::write(wakeWrite_, &wake, 1) < 0 && errno == EINTR) {
    }
  }
  // Only the acceptor adds to workers_, so it must be finished before the list is walked.
  if (acceptor_.joinable()) acceptor_.join();
  for (std::thread& worker : workers_) worker.join();
  for (int fd : {listener_, wakeRead_, wakeWrite_})
    if (fd >= 0) ::close(fd);
}

// May be called while the server runs. A script already playing is a copy and goes on unchanged;
// the new one counts from the next request.
void TestHttpServer::Serve(const std::string& path, const Script& script) {
  std::lock_guard lock(mutex_);
  scripts_.insert_or_assign(path, script);
}

void TestHttpServer::ServeInTurn(const std::string& path, const std::vector<Script>& scripts) {
  std::lock_guard lock(mutex_);
  // The number is the index of the script to play next, so setting a path again starts its turns
  // over.
  turns_.insert_or_assign(path, std::make_pair(scripts, std::size_t{0}));
}

void TestHttpServer::ServeDefault(const Script& script) {
  std::lock_guard lock(mutex_);
  defaultScript_ = script;
}

std::string TestHttpServer::HostAndPort() const { return host() + ":" + std::to_string(port_); }

std::string TestHttpServer::Url(const std::string& path) const {
  return "http://" + HostAndPort() + path;
}

std::vector<RecordedRequest> TestHttpServer::Requests() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so the caller can read it without the lock while workers add more.
  return requests_;
}

std::vector<std::string> TestHttpServer::RequestPaths() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> paths;
  for (const RecordedRequest& request : requests_) paths.push_back(request.path);
  return paths;
}

std::size_t TestHttpServer::ConnectionCount() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

std::size_t TestHttpServer::OpenConnectionCount() const {
  std::lock_guard lock(mutex_);
  return openSockets_.size();
}

std::size_t TestHttpServer::PeakOpenConnectionCount() const {
  std::lock_guard lock(mutex_);
  return peakOpen_;
}

bool TestHttpServer::WaitForRequests(std::size_t count, int timeoutMs) const {
  std::unique_lock lock(mutex_);
  // Counts from the server's start, not from this call, so it returns at once if enough requests
  // have already come. The lock is released during the wait, which lets workers record.
  return requestArrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return requests_.size() >= count; });
}

bool TestHttpServer::WaitForConnections(std::size_t count, int timeoutMs) const {
  std::unique_lock lock(mutex_);
  // Shares the condition with WaitForRequests, as AcceptLoop signals it for new connections.
  return requestArrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return connections_ >= count; });
}

bool TestHttpServer::WaitForFinishedConnections(std::size_t count, int timeoutMs) const {
  std::unique_lock lock(mutex_);
  // Finish raises finished_ after closing the socket, so a true result means that many sockets are
  // closed.
  return connectionFinished_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                      [&] { return finished_ >= count; });
}

void TestHttpServer::AcceptLoop() {
  for (;;) {
    pollfd waiting[2] = {{listener_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    if (::poll(waiting, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Looked at before the listener, so that stopping wins over a connection still waiting to be
    // accepted.
    if (waiting[1].revents) return;
    int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) continue;
    std::lock_guard lock(mutex_);
    // Tested under the same lock that adds the socket. A connection accepted after the destructor
    // has shut down the open ones is closed here; otherwise its worker could block in a send that
    // nothing interrupts.
    if (stopping_) {
      ::close(socket);
      return;
    }
    // Connections are numbered from 1, and the number goes into each request recorded on them.
    const std::size_t number = ++connections_;
    requestArrived_.notify_all();
    openSockets_.insert(socket);
    if (openSockets_.size() > peakOpen_) peakOpen_ = openSockets_.size();
    workers_.emplace_back([this, socket, number] { ServeConnection(socket, number); });
  }
}

void TestHttpServer::ServeConnection(int socket, std::size_t number) {
  int on = 1;
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // The callback lets the layer hold the connection until the server stops.
  ConnectionLayer::Opened opened = layer_->Open(socket, [this] { Wait(-1); });
  if (!opened.session) {
    Finish(socket, opened.reset);
    return;
  }
  ServerSession& session = *opened.session;
  Ending ending = Ending::KeepOpen;
  // Lives as long as the connection, so bytes held back by one answer can go out in front of the
  // next.
  std::string heldBack;
  while (ending == Ending::KeepOpen) {
    RecordedRequest request = ReadRequest(socket, session);
    request.connection = number;
    const bool complete = request.complete;
    // Copied before the request is moved into the record, because choosing the script still needs
    // it.
    const RecordedRequest asked = request;
    const std::string line = request.raw.substr(0, request.raw.find("\r\n"));
    const bool keepsNone = line.ends_with(" HTTP/1.0");
    // A connection closed without sending anything leaves no record. A request cut short is
    // recorded as incomplete and gets no answer.
    if (!request.raw.empty()) {
      std::lock_guard lock(mutex_);
      // Recorded before it is answered, so an AwaitRequests step counts its own request too: with
      // a count of 2, the first request waits for one more.
      requests_.push_back(std::move(request));
      requestArrived_.notify_all();
    }
    ending = complete ? Play(session, ScriptFor(asked), heldBack) : Ending::Close;
    // A request line ending in " HTTP/1.0" closes the connection even after a script that ends
    // with KeepOpen.
    if (ending == Ending::KeepOpen && keepsNone) ending = Ending::Close;
  }
  // A reset skips End. The argument is true for an ordinary close and false for
  // CloseWithoutTlsNotify.
  if (ending != Ending::Reset) session.End(ending == Ending::Close);
  Finish(socket, ending == Ending::Reset);
}

RecordedRequest TestHttpServer::ReadRequest(int socket, ServerSession& session) {
  RecordedRequest request;
  char buffer[4096];
  while (request.raw.size() < kMaxRequestBytes) {
    // A session may already hold bytes it took from the socket, as TLS does. poll would not report
    // those, and the wait could hang.
    if (!session.HasPending()) {
      pollfd waiting[2] = {{socket, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
      if (::poll(waiting, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (waiting[1].revents) break;
    }
    long got = session.Receive(buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    request.raw.append(buffer, static_cast<std::size_t>(got));
    // The whole text is searched, because the blank line can be split between two receives. A body
    // is not waited for, but what came along with the headers stays in raw.
    if (request.raw.find("\r\n\r\n") != std::string::npos) {
      request.complete = true;
      break;
    }
  }
  request.path = PathOfRequestLine(request.raw);
  return request;
}

void TestHttpServer::Respond(const std::string& path,
                             std::function<Script(const RecordedRequest&)> responder) {
  std::lock_guard lock(mutex_);
  responders_[path] = std::move(responder);
}

// Names match whatever their case, and the first of several equal headers wins. `present` tells a
// header with an empty value from a missing one.
std::string RequestHeader(const RecordedRequest& request, const std::string& name, bool* present) {
  if (present) *present = false;
  const std::string& raw = request.raw;
  for (std::size_t at = raw.find("\r\n"); at != std::string::npos;) {
    at += 2;
    const std::size_t end = raw.find("\r\n", at);
    // An empty line ends the headers, so nothing in a body is taken for one.
    if (end == std::string::npos || end == at) break;
    const std::string line = raw.substr(at, end - at);
    at = end;
    const std::size_t colon = line.find(':');
    // Comparing lengths first is cheap: for "Host: a" the colon is at 4, the length of "Host".
    if (colon != name.size() || LowerCopy(line.substr(0, colon)) != LowerCopy(name)) continue;
    if (present) *present = true;
    return std::string(TrimBlanks(std::string_view(line).substr(colon + 1)));
  }
  return "";
}

// Looks for a responder first, then scripts in turn, then the exact path, then the path without
// its query if that is allowed, and last the default.
Script TestHttpServer::ScriptFor(const RecordedRequest& request) {
  const std::string& path = request.path;
  std::function<Script(const RecordedRequest&)> responder;
  {
    std::lock_guard lock(mutex_);
    if (auto found = responders_.find(path); found != responders_.end()) responder = found->second;
  }
  // Called on a copy with the mutex released, so a responder may use methods that lock, such as
  // Requests, and a slow one does not hold up other workers.
  if (responder) return responder(request);
  std::lock_guard lock(mutex_);
  auto turn = turns_.find(path);
  if (turn != turns_.end() && !turn->second.first.empty()) {
    auto& [scripts, next] = turn->second;
    // The last script repeats: with two scripts, the third request finds next at 2 and gets index
    // 1.
    const Script& script = scripts[next < scripts.size() ? next : scripts.size() - 1];
    ++next;
    return script;
  }
  auto found = scripts_.find(path);
  if (found == scripts_.end() && ignoreUnservedQueries_)
    found = scripts_.find(path.substr(0, path.find('?')));
  return found != scripts_.end() ? found->second : defaultScript_;
}

void TestHttpServer::IgnoreUnservedQueries() {
  std::lock_guard lock(mutex_);
  ignoreUnservedQueries_ = true;
}

// Plays the steps in order up to the first that ends the script; steps after that one are not
// reached. A failed send or a wait cut short by the server's end gives Close.
TestHttpServer::Ending TestHttpServer::Play(ServerSession& session, const Script& script,
                                            std::string& heldBack) {
  using Kind = Script::StepKind;
  for (const Script::Step& step : script.steps()) {
    switch (step.kind) {
      case Kind::Send:
        // Only a Send step lets held-back bytes out, joined to its own in one call. They stay held
        // over a KeepOpen until a later answer sends.
        if (!session.Send(heldBack + step.bytes)) return Ending::Close;
        heldBack.clear();
        break;
      case Kind::SendWithNextAnswer:
        heldBack += step.bytes;
        break;
      case Kind::SendBesideTls:
        if (!session.SendBeneath(step.bytes)) return Ending::Close;
        break;
      case Kind::Pause:
        if (!Wait(step.milliseconds)) return Ending::Close;
        break;
      case Kind::Drip:
        for (char byte : step.bytes) {
          // The wait follows the last byte too, so three bytes at 10 ms take about 30 ms.
          if (!session.Send(std::string(1, byte)) || !Wait(step.milliseconds)) return Ending::Close;
        }
        break;
      case Kind::Endless:
        // Sending nothing succeeds at once, so an empty text would keep the loop below spinning.
        if (step.bytes.empty()) return Ending::Close;
        // Ends when the client goes away or the destructor shuts the socket down.
        while (session.Send(step.bytes)) {
        }
        return Ending::Close;
      case Kind::Close:
        return Ending::Close;
      case Kind::CloseWithoutTlsNotify:
        return Ending::CloseWithoutTlsNotify;
      case Kind::Reset:
        return Ending::Reset;
      case Kind::StaySilent:
        Wait(-1);
        return Ending::Close;
      case Kind::KeepOpen:
        return Ending::KeepOpen;
      case Kind::AwaitRequests: {
        std::unique_lock lock(mutex_);
        // A time-out is no failure: the script goes on with its next step either way.
        requestArrived_.wait_for(lock, std::chrono::milliseconds(step.milliseconds),
                                 [&] { return stopping_ || requests_.size() >= step.count; });
        break;
      }
    }
  }
  // A script without an ending of its own closes the connection.
  return Ending::Close;
}

// True when the full time has passed, false when the server is stopping or poll fails. A negative
// time waits for the stop alone.
bool TestHttpServer::Wait(int milliseconds) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    int remaining = -1;
    if (milliseconds >= 0) {
      // Worked out afresh on each round, so a signal that interrupts poll does not lengthen the
      // wait.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      remaining = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    pollfd waiting{wakeRead_, POLLIN, 0};
    int ready = ::poll(&waiting, 1, remaining);
    // The wake byte is left in the pipe, so every other thread sees it as well and later waits
    // return at once.
    if (ready > 0) return false;
    if (ready == 0) return true;
    if (errno != EINTR) return false;
  }
}

void TestHttpServer::Finish(int socket, bool reset) {
  if (reset) {
    // Lingering for zero seconds makes close send a reset and drop whatever is still unsent.
    linger abortive{1, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  } else {
    DrainPendingInput(socket);
  }
  // The socket leaves the open set before the client can see its end, so a client that saw the
  // end also sees the count drop.
  std::lock_guard lock(mutex_);
  // Erasing and closing under one lock keeps the destructor from shutting down a descriptor number
  // that has been closed and given out again.
  openSockets_.erase(socket);
  ::close(socket);
  ++finished_;
  connectionFinished_.notify_all();
}
