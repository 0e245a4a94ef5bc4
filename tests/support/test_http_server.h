#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// A loopback HTTP server for tests. It listens on 127.0.0.1 (or ::1) on a free port, reads each
// request up to its blank line, records it byte for byte and then plays the raw-byte script served
// for the request's path. Everything it does is scripted, so a test can cut a response into chunks,
// pause between them, close early, reset, stay silent or drip one byte at a time.
//
//   TestHttpServer server;
//   server.Serve("/a.html", Response::Ok("text/html", "<a href=\"b.html\">"));
//   server.Serve("/slow", Script().Send("HTTP/1.0 200 OK\r\n").Pause(50).Send("\r\n").Close());
//   FetchSomething(server.Url("/a.html"));
//   EXPECT_EQ(server.Requests()[0].path, "/a.html");
//
// Paths are matched exactly as they appear in the request line (so a percent-encoded path must
// be served under its encoded form). A path nobody served gets the default script, a 404
// response unless ServeDefault replaced it. Every connection is served on a thread of its own,
// so connections may overlap; all accessors are thread-safe and Serve may be called while
// clients are connected. The destructor returns promptly: it ends pauses, drips and silent
// connections at once and closes every socket. All sockets are close-on-exec, so a child
// process started by a test (such as the quorrel-vask binary) can use the server without
// inheriting it. Pauses are real time on the server's side; they imitate the network and do
// not go through the program's pacing.

// What the server does on one connection after reading the request, step by step. When the
// steps run out without Close, CloseWithoutTlsNotify, Reset or StaySilent, the connection is
// closed normally.
class Script {
 public:
  enum class StepKind {
    Send,
    SendBesideTls,
    Pause,
    Drip,
    Endless,
    Close,
    CloseWithoutTlsNotify,
    Reset,
    StaySilent,
    KeepOpen,
    AwaitRequests,
    SendWithNextAnswer
  };
  struct Step {
    StepKind kind;
    std::string bytes;      // Send, SendBesideTls, Drip
    int milliseconds;       // Pause; Drip: the pause after each byte; AwaitRequests: the bound
    std::size_t count = 0;  // AwaitRequests
  };

  // Writes the bytes in one send (the socket has no Nagle delay, so one send is one segment
  // for small writes).
  Script& Send(std::string bytes);
  // Over TLS, writes the bytes to the socket beneath the session, so the client takes them for
  // a record of it (an application-data record that does not decrypt, say); plain, as Send.
  Script& SendBesideTls(std::string bytes);
  Script& Pause(int milliseconds);
  // Sends the bytes one at a time, pausing `everyMs` after each.
  Script& Drip(std::string bytes, int everyMs);
  // Sends the bytes again and again, without end, until the client closes or the server stops.
  Script& Endless(std::string bytes);
  // Sends the bytes in pieces cut before each offset in `cuts` (ascending), pausing between.
  Script& SendInChunks(const std::string& bytes, const std::vector<std::size_t>& cuts, int pauseMs);
  // Ends the connection normally (FIN; over TLS, close_notify first).
  Script& Close();
  // Over TLS, ends the connection with a FIN but no close_notify; plain, the same as Close.
  Script& CloseWithoutTlsNotify();
  // Ends the connection with a reset (SO_LINGER 0).
  Script& Reset();
  // Keeps the connection open without sending anything until the server stops.
  Script& StaySilent();
  // Ends this response and keeps the connection for the client's next request, whose script is
  // played in turn: a connection kept open, as HTTP/1.1 keeps it. After an HTTP/1.0 request the
  // connection is closed instead, as a server closes it for a client that keeps none.
  Script& KeepOpen();
  // Waits until at least `count` requests have come, on any connection (this one's among them),
  // for at most `timeoutMs`: answers held back this way make a client that is to ask for that
  // many at once do so, or the answers come late and the requests' connections say so.
  Script& AwaitRequests(std::size_t count, int timeoutMs);

  // Holds the bytes back for the next Send on this connection, which sends them first, in the
  // same send. As the last step before KeepOpen, that is the first Send of the next request's
  // script: an answer nobody asked for reaches the client after its next request, in one segment
  // with that request's answer, so that what the client makes of it does not hang on timing.
  // Bytes that no Send follows are never sent.
  Script& SendWithNextAnswer(std::string bytes);

  const std::vector<Step>& steps() const { return steps_; }

 private:
  std::vector<Step> steps_;
};

// Ready-made scripts of whole HTTP/1.0 responses; each may be extended with further steps.
struct Response {
  // "HTTP/1.0 200 OK", "Content-Type: <type>", blank line, body, close.
  static Script Ok(const std::string& contentType, const std::string& body);
  // "HTTP/1.0 <code> <reason>", the extra header lines (each ended by CR LF, as given), blank
  // line, body, close.
  static Script Status(int code, const std::string& reason, const std::string& headerLines = "",
                       const std::string& body = "");
  // "HTTP/1.0 302 Found" (or the code given) with "Location: <location>".
  static Script Redirect(const std::string& location, int code = 302);
  // "HTTP/1.0 404 Not Found" with a small HTML body.
  static Script NotFound();
  // "HTTP/1.1 200 OK" with the Content-Type and a Content-Length, the body, and the connection
  // kept open for the next request.
  static Script Kept(const std::string& contentType, const std::string& body);
  // Exactly these bytes, then close.
  static Script Raw(const std::string& bytes);
};

// One request as the server received it.
struct RecordedRequest {
  std::string raw;   // every byte read before the script started, up to and past the blank line
  std::string path;  // the second word of the request line; empty when it has none
  bool complete = false;       // the blank line came (false when the client closed before it)
  std::size_t connection = 0;  // which accepted connection carried it, from 1
};

// The value of the request's first header line named `name` (any letter case), blanks around it
// left out; empty when it has none. `present`, when given, says whether it had one.
std::string RequestHeader(const RecordedRequest& request, const std::string& name,
                          bool* present = nullptr);

// One accepted connection as the server reads and writes it, after its set-up: the plain socket,
// or a TLS session over it.
class ServerSession {
 public:
  virtual ~ServerSession() = default;
  // True when bytes have already been taken in from the socket and wait to be received.
  virtual bool HasPending() { return false; }
  // Waits for bytes as recv does on a blocking socket: > 0 bytes, 0 at the end, < 0 on failure.
  virtual long Receive(char* buffer, std::size_t size) = 0;
  // Sends all of the bytes; false when the connection failed.
  virtual bool Send(const std::string& bytes) = 0;
  // Sends the bytes on the socket itself, beneath any TLS session.
  virtual bool SendBeneath(const std::string& bytes) { return Send(bytes); }
  // Called before a normal close; a TLS session sends close_notify when `notify` is true.
  virtual void End(bool /*notify*/) {}
};

// Sets up each accepted connection; the plain layer is the default.
class ConnectionLayer {
 public:
  struct Opened {
    std::unique_ptr<ServerSession> session;  // null: the connection ends before any request
    bool reset = false;                      // how it ends when there is no session
  };
  virtual ~ConnectionLayer() = default;
  // `waitForStop` blocks until the server stops, for a set-up that is to stall.
  virtual Opened Open(int socket, const std::function<void()>& waitForStop) = 0;
};

// The loopback address a server listens on.
enum class Loopback {
  Inet4,  // 127.0.0.1
  Inet6,  // ::1 alone (IPV6_V6ONLY): the host "[::1]"
};

class TestHttpServer {
 public:
  // Starts listening at once; a failure to listen fails the test that made the server.
  TestHttpServer();
  // The same, on ::1 for Loopback::Inet6 (see Ipv6LoopbackWorks, to skip where there is none).
  explicit TestHttpServer(Loopback address);
  // The same, setting up each connection through `layer`.
  explicit TestHttpServer(std::unique_ptr<ConnectionLayer> layer,
                          Loopback address = Loopback::Inet4);

  // Whether this machine has ::1 to listen on and connect to.
  static bool Ipv6LoopbackWorks();
  // Virtual, as is Url: a test may hold a TestTlsServer as a TestHttpServer.
  virtual ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  void Serve(const std::string& path, const Script& script);
  // The n-th request for the path gets the n-th script, every later one the last.
  void ServeInTurn(const std::string& path, const std::vector<Script>& scripts);
  void ServeDefault(const Script& script);
  // Answers each request for the path with what `responder` makes of it (its header lines, say),
  // on the connection's thread; before the scripts of Serve and ServeInTurn.
  void Respond(const std::string& path, std::function<Script(const RecordedRequest&)> responder);
  // From now on a request whose whole path and query nobody served is answered with the script
  // of its path without the query, as a server of static files answers it.
  void IgnoreUnservedQueries();

  std::uint16_t port() const { return port_; }
  // "127.0.0.1", or "[::1]" as a URL writes it.
  std::string host() const { return address_ == Loopback::Inet6 ? "[::1]" : "127.0.0.1"; }
  // "127.0.0.1:PORT" ("[::1]:PORT")
  std::string HostAndPort() const;
  // "http://127.0.0.1:PORT" + path ("http://[::1]:PORT" + path); path should begin with '/'.
  virtual std::string Url(const std::string& path) const;

  // Requests in the order their reading ended.
  std::vector<RecordedRequest> Requests() const;
  std::vector<std::string> RequestPaths() const;
  // Connections accepted so far, including those that sent nothing.
  std::size_t ConnectionCount() const;
  // Connections being served right now, and the most that were ever served at once.
  std::size_t OpenConnectionCount() const;
  std::size_t PeakOpenConnectionCount() const;
  // Waits up to timeoutMs for at least `count` recorded requests; true when they came.
  bool WaitForRequests(std::size_t count, int timeoutMs) const;
  // Waits up to timeoutMs for at least `count` accepted connections; true when they came.
  bool WaitForConnections(std::size_t count, int timeoutMs) const;
  // Waits up to timeoutMs until at least `count` connections have been served to their end
  // (every byte of their script sent and the socket closed); true when they were.
  bool WaitForFinishedConnections(std::size_t count, int timeoutMs) const;

 protected:
  ConnectionLayer& layer() const { return *layer_; }

 private:
  enum class Ending { Close, CloseWithoutTlsNotify, Reset, KeepOpen };
  void Start();
  void AcceptLoop();
  void ServeConnection(int socket, std::size_t number);
  RecordedRequest ReadRequest(int socket, ServerSession& session);
  Script ScriptFor(const RecordedRequest& request);
  // Plays the steps; says how the connection is to end. `heldBack` carries the bytes of
  // SendWithNextAnswer from one request's script to the next one's on the connection.
  Ending Play(ServerSession& session, const Script& script, std::string& heldBack);
  // Sleeps up to `milliseconds`; false when the server stopped meanwhile.
  bool Wait(int milliseconds);
  // Ends the connection (FIN, or a reset) and forgets the socket.
  void Finish(int socket, bool reset);

  std::unique_ptr<ConnectionLayer> layer_;
  Loopback address_;
  int listener_ = -1;
  int wakeRead_ = -1;  // readable once the server stops
  int wakeWrite_ = -1;
  std::uint16_t port_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable requestArrived_;  // also told of each accepted connection
  mutable std::condition_variable connectionFinished_;
  std::map<std::string, Script> scripts_;
  std::map<std::string, std::function<Script(const RecordedRequest&)>> responders_;
  std::map<std::string, std::pair<std::vector<Script>, std::size_t>> turns_;  // next turn
  Script defaultScript_;
  bool ignoreUnservedQueries_ = false;
  std::vector<RecordedRequest> requests_;
  std::set<int> openSockets_;
  std::size_t connections_ = 0;
  std::size_t peakOpen_ = 0;
  std::size_t finished_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};
