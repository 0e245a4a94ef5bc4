// Connections kept open between requests (FetchSettings::keepConnections, on with more than one
// job, and https's always): HTTP/1.1 requests, bodies framed by their length or the chunked
// coding, one connection and one TLS handshake for a host, a connection the server has closed
// replaced once, the pool's bound on a host's connections, and answers that would put another
// answer's bytes in a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/context/connection_pool.h"
#include "engine/context/crawl_context.h"
#include "engine/retrieval/net_hop.h"
#include "engine/retrieval/page_retrieval.h"
#include "engine/retrieval/retrieval_plan.h"
#include "engine/run/crawl_run.h"
#include "engine/surface/memory_surface.h"
#include "log/activity_log.h"
#include "log/log_sink.h"
#include "net/byte_stream.h"
#include "net/connection.h"
#include "net/http_header.h"
#include "tests/support/engine_scope.h"
#include "tests/support/log_lines.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"
#include "tests/support/test_http_server.h"
#include "tests/support/test_tls_server.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

class KeptConnectionsTest : public ::testing::Test {
 protected:
  void SetUp() override { settings_.fetch.keepConnections = true; }

  // Fetches each path of the server in turn in one run's context, as the run would.
  void FetchAll(TestHttpServer& server, const std::vector<std::string>& paths) {
    CrawlContext context(settings_);
    for (const std::string& path : paths) FetchUrl(surface_, server.Url(path), 1, context);
  }

  EngineTestScope engine_;
  CrawlSettings settings_ = TestSettings();
  ScopedTempDir dir_;
  MemorySurface surface_;
};

TEST_F(KeptConnectionsTest, RequestsOfOneHostGoInHttp11OnOneConnection) {
  TestHttpServer server;
  server.Serve("/a.html", Response::Kept("text/html", "<p>a</p>"));
  server.Serve("/b.gif", Response::Kept("image/gif", "GIF89a"));
  server.Serve("/c/", Script()
                          .Send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                                "Transfer-Encoding: chunked\r\n\r\n4\r\nchun\r\n")
                          .Send("3\r\nked\r\n0\r\n\r\n")
                          .KeepOpen());
  FetchAll(server, {"/a.html", "/b.gif", "/c/"});

  EXPECT_EQ(server.ConnectionCount(), 1u);
  const std::vector<RecordedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].raw,
            "GET /a.html HTTP/1.1\r\nAccept: text/*, image/*, */*\r\n"
            "User-Agent: Quorrel 1.0 Beta\r\nHost: " +
                server.HostAndPort() + "\r\n\r\n");
  EXPECT_EQ(requests[2].connection, 1u);
  EXPECT_EQ(ReadFileBytes("127.0.0.1/a.html"), "<p>a</p>");
  EXPECT_EQ(ReadFileBytes("127.0.0.1/b.gif"), "GIF89a");
  EXPECT_EQ(ReadFileBytes("127.0.0.1/c/index.html"), "chunked");
  EXPECT_EQ(LogMessagesAt(2), (Lines{"Read 8 bytes", "Read 6 bytes", "Read 7 bytes"}));
}

// A connection the server closed while it was idle is not used; one it closes as the next
// request comes is replaced once, without a line, and the request is answered on the new one.
TEST_F(KeptConnectionsTest, AConnectionTheServerClosedIsReplacedOnce) {
  TestHttpServer server;
  server.Serve("/a.html", Response::Kept("text/html", "a"));
  server.Serve("/closed.html", Response::Ok("text/html", "closed"));  // HTTP/1.0: then closed
  server.ServeInTurn("/b.html", {Script().Close(), Response::Kept("text/html", "b")});
  FetchAll(server, {"/closed.html", "/a.html", "/b.html"});

  EXPECT_EQ(server.RequestPaths(), (Lines{"/closed.html", "/a.html", "/b.html", "/b.html"}));
  EXPECT_EQ(server.ConnectionCount(), 3u);
  EXPECT_EQ(ReadFileBytes("127.0.0.1/b.html"), "b");
  EXPECT_EQ(LogMessagesAt(2), (Lines{"Read 6 bytes", "Read 1 bytes", "Read 1 bytes"}));
  EXPECT_EQ(LogMessagesAt(3), Lines{});
}

// Only once: a server that closes the new connection too gives the usual error line.
TEST_F(KeptConnectionsTest, ASecondCloseBeforeTheAnswerIsAnError) {
  TestHttpServer server;
  server.Serve("/a.html", Response::Kept("text/html", "a"));
  server.Serve("/b.html", Script().Close());
  FetchAll(server, {"/a.html", "/b.html"});
  EXPECT_EQ(server.RequestPaths(), (Lines{"/a.html", "/b.html", "/b.html"}));
  EXPECT_EQ(LogMessagesAt(3), Lines{"ERROR -- ."});
}

// A redirect's own small body is read past, so that the Location is fetched on the same
// connection; so is the body of an error answer.
TEST_F(KeptConnectionsTest, AnAnswerWithoutAWantedBodyKeepsTheConnection) {
  TestHttpServer server;
  server.Serve("/old.html", Script()
                                .Send("HTTP/1.1 302 Found\r\nLocation: /new.html\r\n"
                                      "Content-Length: 5\r\n\r\nmoved")
                                .KeepOpen());
  server.Serve("/new.html", Response::Kept("text/html", "new"));
  server.Serve("/gone.html",
               Script().Send("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone").KeepOpen());
  FetchAll(server, {"/old.html", "/gone.html", "/new.html"});
  EXPECT_EQ(server.RequestPaths(), (Lines{"/old.html", "/new.html", "/gone.html", "/new.html"}));
  EXPECT_EQ(server.ConnectionCount(), 1u);
  EXPECT_EQ(ReadFileBytes("127.0.0.1/new.html"), "new");
}

// The rest of an error answer's body is waited for one receive time-out at most: one that drips
// in byte by byte (each byte well within the time-out) costs its connection, not the run.
TEST_F(KeptConnectionsTest, AnUnwantedBodyThatDripsIsGivenUpWithItsConnection) {
  settings_.net.receiveMs = 1000;
  TestHttpServer server;
  server.Serve("/drip.html", Script()
                                 .Send("HTTP/1.1 404 Not Found\r\nTransfer-Encoding: chunked"
                                       "\r\n\r\n10000\r\n")
                                 .Drip(std::string(65536, 'x'), 500));
  server.Serve("/new.html", Response::Kept("text/html", "new"));
  FetchAll(server, {"/drip.html", "/new.html"});
  EXPECT_EQ(server.RequestPaths(), (Lines{"/drip.html", "/new.html"}));
  EXPECT_EQ(server.ConnectionCount(), 2u);
  EXPECT_EQ(ReadFileBytes("127.0.0.1/new.html"), "new");
}

TEST_F(KeptConnectionsTest, AnHttpsHostCostsOneHandshake) {
  WriteCertificatePem("ca.pem", TestCertificates::Get().ca.certificate);
  settings_.tls = {"ca.pem", true};
  surface_.SetTicked(IDM_FETCH_HTTPS, true);
  TestTlsServer server(TestCertificates::Get().good);
  for (const char* path : {"/a.html", "/b.html", "/c.html"})
    server.Serve(path, Response::Kept("text/html", path));
  FetchAll(server, {"/a.html", "/b.html", "/c.html"});
  EXPECT_EQ(server.ConnectionCount(), 1u);
  EXPECT_EQ(server.ServerNames().size(), 1u);  // one handshake
  EXPECT_EQ(ReadFileBytes("127.0.0.1/c.html"), "/c.html");
  EXPECT_EQ(LogMessagesAt(2), (Lines{"Read 7 bytes", "Read 7 bytes", "Read 7 bytes"}));
}

// With one job https keeps its connections all the same, so a host costs one handshake, while
// plain http stays HTTP/1.0 on a connection of its own for each request.
TEST_F(KeptConnectionsTest, OneJobKeepsHttpsConnectionsAndNotPlainOnes) {
  settings_.fetch.keepConnections = false;
  WriteCertificatePem("ca.pem", TestCertificates::Get().ca.certificate);
  settings_.tls = {"ca.pem", true};
  surface_.SetTicked(IDM_FETCH_HTTPS, true);
  TestTlsServer secure(TestCertificates::Get().good);
  TestHttpServer plain;
  for (const char* path : {"/a.html", "/b.html"}) {
    secure.Serve(path, Response::Kept("text/html", path));
    plain.Serve(path, Response::Ok("text/html", path));
  }
  CrawlContext context(settings_);
  for (const char* path : {"/a.html", "/b.html"}) {
    FetchUrl(surface_, secure.Url(path), 1, context);
    FetchUrl(surface_, plain.Url(path), 1, context);
  }
  EXPECT_EQ(secure.ConnectionCount(), 1u);
  EXPECT_EQ(secure.ServerNames().size(), 1u);  // one handshake
  ASSERT_EQ(secure.Requests().size(), 2u);
  EXPECT_TRUE(secure.Requests()[1].raw.starts_with("GET /b.html HTTP/1.1\r\n"));
  EXPECT_EQ(plain.ConnectionCount(), 2u);
  ASSERT_EQ(plain.Requests().size(), 2u);
  EXPECT_EQ(plain.Requests()[1].raw,
            "GET /b.html HTTP/1.0\r\nAccept: text/*, image/*, */*\r\n"
            "User-Agent: Quorrel 1.0 Beta\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(LogMessagesAt(2), Lines(4, "Read 7 bytes"));
}

// A hop that asks for a fresh connection opens one of its own, room made for it as for any new
// one, though an idle connection to the host waits: the way to ask again after an answer on a kept
// connection could not be trusted.
TEST_F(KeptConnectionsTest, AFreshConnectionIsTheHopsOwn) {
  TestHttpServer server;
  server.Serve("/a.html", Response::Kept("text/html", "a"));
  server.Serve("/b.html", Response::Kept("text/html", "b"));
  CrawlContext context(settings_);
  FetchUrl(surface_, server.Url("/a.html"), 1, context);
  ASSERT_EQ(context.connections()->IdleCount(), 1u);

  HopTarget target;
  ASSERT_TRUE(PlanHop(server.Url("/b.html"), 0, target));
  target.freshConnection = true;
  NetHop hop(context, target, DiscardedLog(), nullptr);
  ASSERT_EQ(hop.Connect(), 0);
  EXPECT_EQ(context.connections()->IdleCount(), 0u);  // one job: the idle one made room
  hop.SendRequest();
  std::string contentType, statusLine, location;
  HeaderFacts facts;
  EXPECT_EQ(hop.ReadHeader(contentType, statusLine, location, facts), 200);
  char byte;
  EXPECT_EQ(hop.Body().Receive(&byte, 1, nullptr).outcome, ReceiveOutcome::Data);
  EXPECT_EQ(hop.Body().Receive(&byte, 1, nullptr).outcome, ReceiveOutcome::Closed);
  hop.Close();
  EXPECT_EQ(server.ConnectionCount(), 2u);
  EXPECT_EQ(server.Requests().at(1).connection, 2u);
  EXPECT_EQ(context.connections()->IdleCount(), 1u);  // the fresh one, kept for the next request
}

// Bytes that come after an answer's body has ended, before the hop is over, would be read as the
// next request's answer: the connection is closed, not kept.
TEST_F(KeptConnectionsTest, AConnectionThatBringsBytesAfterItsAnswerIsNotKept) {
  TestHttpServer server;
  // The stray bytes go once a second request has come, which the test sends on a connection of
  // its own when the body has ended.
  server.Serve("/a.html", Script()
                              .Send("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\na")
                              .AwaitRequests(2, 10000)
                              .Send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nstray")
                              .Close());
  CrawlContext context(settings_);
  HopTarget target;
  ASSERT_TRUE(PlanHop(server.Url("/a.html"), 0, target));
  NetHop hop(context, target, DiscardedLog(), nullptr);
  ASSERT_EQ(hop.Connect(), 0);
  hop.SendRequest();
  std::string contentType, statusLine, location;
  HeaderFacts facts;
  EXPECT_EQ(hop.ReadHeader(contentType, statusLine, location, facts), 200);
  char byte;
  EXPECT_EQ(hop.Body().Receive(&byte, 1, nullptr).outcome, ReceiveOutcome::Data);
  EXPECT_EQ(hop.Body().Receive(&byte, 1, nullptr).outcome, ReceiveOutcome::Closed);

  int other = kNoSocket;
  ASSERT_EQ(ConnectToHost(other, "127.0.0.1", server.port()), 0);
  SendGetRequest(other, "/other", "127.0.0.1");
  ASSERT_TRUE(server.WaitForFinishedConnections(2, 10000));
  CloseSocket(other);
  hop.Close();
  EXPECT_EQ(context.connections()->IdleCount(), 0u);
}

// Bytes waiting on a socket are told from its end, without a wait and without taking them.
TEST(SocketStreamTest, TellsBytesWaitingFromTheEnd) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  SocketStream stream(pair[0], 1000);
  EXPECT_FALSE(stream.DataWaiting());
  ASSERT_EQ(::write(pair[1], "x", 1), 1);
  EXPECT_TRUE(stream.DataWaiting());
  char byte = 0;
  EXPECT_EQ(stream.Receive(&byte, 1, nullptr).outcome, ReceiveOutcome::Data);
  EXPECT_EQ(byte, 'x');
  ::close(pair[1]);
  EXPECT_FALSE(stream.DataWaiting());
  ::close(pair[0]);
}

// Connections of a host in use and idle together never pass the bound; room for a new one is
// made by closing the host's idle connection used least recently.
TEST(ConnectionPoolTest, AHostHasAtMostTheBoundOfConnections) {
  const auto connection = [] {
    int pair[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ::close(pair[1]);  // its end: the connection is not quiet any longer
    return std::make_unique<KeptConnection>(pair[0], 1000);
  };
  const auto quiet = [](std::vector<int>& peers) {
    int pair[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    peers.push_back(pair[1]);
    return std::make_unique<KeptConnection>(pair[0], 1000);
  };
  std::vector<int> peers;
  ConnectionPool pool(2);
  EXPECT_EQ(pool.Take("h", "http://h:80"), nullptr);
  EXPECT_EQ(pool.Take("h", "https://h:443"), nullptr);
  EXPECT_EQ(pool.ConnectionsTo("h"), 2u);
  pool.Done("h", "http://h:80", quiet(peers), true);
  pool.Done("h", "https://h:443", quiet(peers), true);
  EXPECT_EQ(pool.IdleCount(), 2u);
  EXPECT_EQ(pool.ConnectionsTo("h"), 2u);
  // A third key of the host: the idle connection used least recently makes room.
  EXPECT_EQ(pool.Take("h", "http://h:8080"), nullptr);
  EXPECT_EQ(pool.ConnectionsTo("h"), 2u);
  std::unique_ptr<KeptConnection> kept = pool.Take("h", "https://h:443");
  EXPECT_NE(kept, nullptr);
  EXPECT_EQ(pool.ConnectionsTo("h"), 2u);
  EXPECT_EQ(pool.Take("h", "http://h:80"), nullptr);  // the one closed
  EXPECT_EQ(pool.ConnectionsTo("h"), 3u);  // three taken at once: the callers' bound, not ours
  pool.Done("h", "", nullptr, false);
  pool.Done("h", "", nullptr, false);
  pool.Done("h", "", nullptr, false);
  EXPECT_EQ(pool.ConnectionsTo("h"), 0u);
  // An idle connection whose peer has closed is not given out.
  EXPECT_EQ(pool.Take("g", "http://g:80"), nullptr);
  pool.Done("g", "http://g:80", connection(), true);
  EXPECT_EQ(pool.Take("g", "http://g:80"), nullptr);
  pool.Done("g", "http://g:80", nullptr, false);
  EXPECT_EQ(pool.IdleCount(), 0u);
  // A caller that opens a connection of its own whatever waits idle holds one of the host's too,
  // room made for it as for a new one.
  EXPECT_EQ(pool.Take("k", "http://k:80"), nullptr);
  pool.Done("k", "http://k:80", quiet(peers), true);
  pool.Reserve("k");
  EXPECT_EQ(pool.IdleCount(), 1u);
  EXPECT_EQ(pool.ConnectionsTo("k"), 2u);
  pool.Reserve("k");
  EXPECT_EQ(pool.IdleCount(), 0u);
  EXPECT_EQ(pool.ConnectionsTo("k"), 2u);
  pool.Done("k", "", nullptr, false);
  pool.Done("k", "", nullptr, false);
  EXPECT_EQ(pool.ConnectionsTo("k"), 0u);
  for (int peer : peers) ::close(peer);
}

// ---------------------------------------------------------------------------------------------
// Hostile answers on kept connections. A run fetches /1.txt to /4.txt, /2.txt answered as the row
// says and the others well, on connections kept open by the offline copy (one job) or by two
// jobs, over http and https. Whatever the answer, a file holds exactly its URL's bytes (or, in
// update mode, the earlier copy's), or its retrieval failed with a line that says why.

const char* const kPaths[] = {"/1.txt", "/2.txt", "/3.txt", "/4.txt"};

std::string BodyOf(const std::string& path) { return "the body of " + path; }
std::string EarlierBytesOf(const std::string& path) { return "earlier " + path; }

// A whole answer framed by its Content-Length, its lines ended by `lineEnd`.
std::string LengthAnswer(const std::string& body, const std::string& lineEnd = "\r\n") {
  return "HTTP/1.1 200 OK" + lineEnd + "Content-Type: text/plain" + lineEnd +
         "Content-Length: " + std::to_string(body.size()) + lineEnd + lineEnd + body;
}

// A whole answer in one chunk of the size given, with more header lines before the coding's.
std::string ChunkedAnswer(const std::string& body, const std::string& size,
                          const std::string& fields = "") {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n" + fields +
         "Transfer-Encoding: chunked\r\n\r\n" + size + "\r\n" + body + "\r\n0\r\n\r\n";
}

const char kUnrequested[] = "Response from 127.0.0.1 was followed by bytes nobody asked for";

struct HostileAnswer {
  const char* name;
  Script second;  // the answer to /2.txt
  RetrievalOutcome secondEnds;
  std::string secondLine;  // a line of its retrieval; empty for none looked for
  // The next request on /2.txt's connection gets an answer nobody asked for before its own.
  bool strayFollows = false;
  bool updateMode = false;  // every file is there from before, and asked for If-Modified-Since
  int secondAsked = 0;      // how often /2.txt is asked for; 0 where any count will do
};

std::vector<HostileAnswer> HostileAnswers() {
  const std::string second = BodyOf("/2.txt");
  char size[16];
  std::snprintf(size, sizeof size, "%zx", second.size());
  const std::string stray = LengthAnswer("STRAY BYTES");
  const std::string read = "Read " + std::to_string(second.size()) + " bytes";
  return {
      {"a late answer nobody asked for",
       Script().Send(LengthAnswer(second)).Pause(50).SendWithNextAnswer(stray).KeepOpen(),
       RetrievalOutcome::Stored, read, true},
      {"a chunked body cut short",
       Script()
           .Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n400\r\nTRUNCATED")
           .Close(),
       RetrievalOutcome::NetworkFailure, "Connection closed after 9 bytes (chunked)"},
      {"a huge chunk size, then the close",
       Script()
           .Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nfffffffffffffff\r\nabc")
           .Close(),
       RetrievalOutcome::NetworkFailure, "Connection closed after 3 bytes (chunked)"},
      {"a bare 304", Script().Send("HTTP/1.1 304 Not Modified\r\n\r\n").KeepOpen(),
       RetrievalOutcome::ServerError, "ERROR -- HTTP/1.1 304 Not Modified\r."},
      {"lines ended by LF alone", Script().Send(LengthAnswer(second, "\n")).KeepOpen(),
       RetrievalOutcome::Stored, read},
      {"Content-Length beside chunked",
       Script().Send(ChunkedAnswer(second, size, "Content-Length: 100\r\n")).KeepOpen(),
       RetrievalOutcome::Stored, read},
      {"chunk sizes with leading zeros",
       Script().Send(ChunkedAnswer(second, std::string(16, '0') + size)).KeepOpen(),
       RetrievalOutcome::Stored, read},
      {"100 and 103 before the answer",
       Script()
           .Send("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\n"
                 "Link: </style.css>; rel=preload\r\n\r\n" +
                 LengthAnswer(second))
           .KeepOpen(),
       RetrievalOutcome::Stored, read},
      {"the close right after a whole answer", Script().Send(LengthAnswer(second)).Close(),
       RetrievalOutcome::Stored, read},
      // Over https OpenSSL tells that end as an error: no byte waits for all that.
      {"the close without close_notify right after a whole answer",
       Script().Send(LengthAnswer(second)).CloseWithoutTlsNotify(), RetrievalOutcome::Stored, read},
      // The file's body sent late after the 304 that kept it, as an answer of its own.
      {"a late body of a 304",
       Script()
           .Send("HTTP/1.1 304 Not Modified\r\nContent-Length: 15\r\n\r\n")
           .SendWithNextAnswer(LengthAnswer(second))
           .KeepOpen(),
       RetrievalOutcome::Kept, "", true, true},
      // Every answer longer than its Content-Length: asked again once only, on a connection of
      // its own, whose answer is no better.
      {"every answer longer than its Content-Length",
       Script().Send(LengthAnswer(second) + "EXTRA").KeepOpen(), RetrievalOutcome::NetworkFailure,
       kUnrequested, false, false, 2},
  };
}

// How a run keeps its connections open.
struct KeptRun {
  const char* name;
  bool offlineCopy;
  int jobs;
  bool https;
};

// What a run of the four URLs left.
struct HostileRun {
  std::map<std::string, RetrievalOutcome> ended;  // by path
  std::map<std::string, Lines> lines;             // the lines of each path's retrieval
  std::string origin;                             // the directory of the server's files
  std::map<std::string, std::string> files;       // every file but the log, by its path in the run
  std::vector<RecordedRequest> requests;
};

class EndedByPath final : public CrawlObserver {
 public:
  explicit EndedByPath(std::map<std::string, RetrievalOutcome>& ended) : ended_(ended) {}
  void RetrievalBegun(const std::string&, const std::string& path) override { path_ = path; }
  void RetrievalEnded(RetrievalOutcome outcome) override { ended_[path_] = outcome; }

 private:
  std::map<std::string, RetrievalOutcome>& ended_;
  std::string path_;
};

// The log's messages by the retrieval they belong to, from its "Processing <url> " line on.
std::map<std::string, Lines> LinesByPath(const std::string& hostAndPort) {
  std::map<std::string, Lines> byPath;
  Lines* current = nullptr;
  for (const std::string& message : LogMessages()) {
    const std::size_t host = message.find(hostAndPort);
    if (message.starts_with("Processing ") && host != std::string::npos) {
      std::string path = message.substr(host + hostAndPort.size());
      if (path.ends_with(" ")) path.pop_back();
      current = &byPath[path];
    } else if (current) {
      current->push_back(message);
    }
  }
  return byPath;
}

void ServeHostile(TestHttpServer& server, const HostileAnswer& row) {
  server.Serve("/robots.txt",
               Script().Send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n").KeepOpen());
  for (const char* path : kPaths) server.Serve(path, Response::Kept("text/plain", BodyOf(path)));
  server.Serve("/2.txt", row.second);
}

// A run as Start starts it, the four URLs in the page list and a depth of 1, in a directory of
// its own; in update mode every file is there from before.
HostileRun RunAgainst(TestHttpServer& server, const KeptRun& kept, bool updateMode) {
  HostileRun run;
  EngineTestScope engine;
  ScopedTempDir dir;
  CrawlSettings settings = TestSettings();
  settings.net.receiveMs = 3000;  // bounds an answer that never ends
  settings.fetch.jobs = kept.jobs;
  settings.retrieval.updateMode = updateMode;
  MemorySurface surface;
  surface.SetTicked(IDM_OFFLINE_COPY, kept.offlineCopy);
  if (kept.https) {
    WriteCertificatePem("ca.pem", TestCertificates::Get().ca.certificate);
    settings.tls = {"ca.pem", true};
    surface.SetTicked(IDM_FETCH_HTTPS, true);
  }
  // The offline copy names the origin: "+http" for http, and the port.
  run.origin = kept.offlineCopy ? std::string("127.0.0.1+") + (kept.https ? "" : "http+") +
                                      std::to_string(server.port())
                                : "127.0.0.1";
  const std::string& origin = run.origin;
  for (const char* path : kPaths) {
    surface.ListAdd(IDC_PAGE_LIST, server.Url(path));
    if (!updateMode) continue;
    fs::create_directories(origin);
    WriteFileBytes(origin + path, EarlierBytesOf(path));
    const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, (origin + path).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }
  surface.SetControlText(IDC_DEPTH, "1");
  EndedByPath observer(run.ended);
  EXPECT_EQ(CrawlThreadProc(&surface, settings, &observer), kCrawlThreadExitCode);
  run.lines = LinesByPath(server.HostAndPort());
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    const std::string name = fs::relative(entry.path(), dir.path()).string();
    if (entry.is_regular_file() && name != kLogFileName && name != "ca.pem")
      run.files[name] = ReadFileBytes(entry.path());
  }
  run.requests = server.Requests();
  return run;
}

bool Contains(const Lines& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// What every run must show, whatever its connections: each file holds its own URL's bytes, or
// the earlier copy's where a 304 kept it or the retrieval failed in update mode; /2.txt ends as
// the row says; every other URL is stored. One that got the answer nobody asked for says so and
// is asked for again on a connection of its own, which brings its own answer; only where that
// failed too does it end as a network failure.
void CheckHostileRun(const HostileAnswer& row, const KeptRun& kept, const HostileRun& run) {
  for (const auto& [name, bytes] : run.files) {
    SCOPED_TRACE("file " + name);
    const std::string path = name.substr(std::min(name.size(), run.origin.size()));
    ASSERT_TRUE(name.starts_with(run.origin) && run.ended.contains(path)) << "a file of no URL";
    if (run.ended.at(path) == RetrievalOutcome::Stored) {
      EXPECT_EQ(bytes, BodyOf(path));
    } else if (row.updateMode) {
      EXPECT_EQ(bytes, EarlierBytesOf(path));
    }
  }
  int unrequested = 0;
  for (const std::string path : kPaths) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(run.ended.contains(path) && run.lines.contains(path));
    const RetrievalOutcome ended = run.ended.at(path);
    const Lines& lines = run.lines.at(path);
    if (path == "/2.txt") {
      EXPECT_EQ(ended, row.secondEnds);
      if (!row.secondLine.empty()) {
        EXPECT_TRUE(Contains(lines, row.secondLine));
      }
    } else if (ended == RetrievalOutcome::Stored) {
      EXPECT_TRUE(run.files.contains(run.origin + path));
    } else {
      EXPECT_TRUE(row.strayFollows) << "failed with no cause";
      EXPECT_EQ(ended, RetrievalOutcome::NetworkFailure);
      EXPECT_TRUE(Contains(lines, kUnrequested));
      ++unrequested;
    }
  }
  EXPECT_EQ(unrequested, 0) << "asked again, every URL has its own answer";
  if (row.secondAsked != 0) {
    int asked = 0;
    for (const RecordedRequest& request : run.requests) asked += request.path == "/2.txt";
    EXPECT_EQ(asked, row.secondAsked);
  }
  // One job asks for /3.txt next on /2.txt's connection, gets the stray answer, says so and asks
  // again; with two the next request there may be any, or none.
  if (row.strayFollows && kept.jobs == 1) {
    EXPECT_EQ(run.ended.at("/3.txt"), RetrievalOutcome::Stored);
    EXPECT_TRUE(Contains(run.lines.at("/3.txt"), kUnrequested));
    int asked = 0;
    for (const RecordedRequest& request : run.requests) asked += request.path == "/3.txt";
    EXPECT_EQ(asked, 2);
  }
}

const KeptRun kOfflineCopy{"offline copy", true, 1, false};

TEST(HostileAnswersTest, NoFileHoldsAnotherAnswersBytes) {
  const KeptRun runs[] = {
      kOfflineCopy,
      {"two jobs", false, 2, false},
      {"one job over https", false, 1, true},
      {"offline copy over https", true, 1, true},
      {"two jobs over https", false, 2, true},
  };
  for (const HostileAnswer& row : HostileAnswers()) {
    for (const KeptRun& kept : runs) {
      SCOPED_TRACE(std::string(row.name) + ", " + kept.name);
      std::optional<TestTlsServer> tlsServer;
      std::optional<TestHttpServer> plainServer;
      TestHttpServer& server =
          kept.https ? static_cast<TestHttpServer&>(tlsServer.emplace(TestCertificates::Get().good))
                     : plainServer.emplace();
      ServeHostile(server, row);
      CheckHostileRun(row, kept, RunAgainst(server, kept, row.updateMode));
    }
  }
}

// Both framings named: the body is the chunked coding's, and the connection goes after it.
TEST(HostileAnswersTest, AnAnswerFramedTwiceEndsItsConnection) {
  TestHttpServer server;
  ServeHostile(server, HostileAnswers()[5]);
  const HostileRun run = RunAgainst(server, kOfflineCopy, false);
  std::map<std::string, std::size_t> connectionOf;
  for (const RecordedRequest& request : run.requests)
    connectionOf[request.path] = request.connection;
  EXPECT_EQ(connectionOf.at("/1.txt"), connectionOf.at("/2.txt"));
  EXPECT_NE(connectionOf.at("/2.txt"), connectionOf.at("/3.txt"));
  EXPECT_EQ(run.files.at(run.origin + "/2.txt"), BodyOf("/2.txt"));
}

}  // namespace
