// Connections kept open between requests (FetchSettings::keepConnections, on with more than one
// job): HTTP/1.1 requests, bodies framed by their length or the chunked coding, one connection
// and one TLS handshake for a host, a connection the server has closed replaced once, and the
// pool's bound on a host's connections.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/context/connection_pool.h"
#include "engine/context/crawl_context.h"
#include "engine/retrieval/page_retrieval.h"
#include "engine/surface/memory_surface.h"
#include "tests/support/engine_scope.h"
#include "tests/support/log_lines.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"
#include "tests/support/test_http_server.h"
#include "tests/support/test_tls_server.h"

namespace {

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
  for (int peer : peers) ::close(peer);
}

}  // namespace
