/*
 * Checks over real loopback connections that TestHttpServer plays its scripts byte for byte and
 * that its records and counters match what the clients did. A test registers scripts with Serve,
 * sends a request through a RawClient and usually reads until the server ends the connection. The
 * server works alongside the test, so a test that reads no answer first has to wait with
 * WaitForRequests before it looks at the records.
 */
#include "tests/support/test_http_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

namespace {

// A bare client, independent of the program's own network code.
class RawClient {
 public:
  // A failed connect is only remembered, since a constructor cannot hold a fatal gtest assertion;
  // a test that depends on it asks connected().
  explicit RawClient(std::uint16_t port) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() { ::close(socket_); }

  bool connected() const { return connected_; }
  int socket() const { return socket_; }
  void Send(const std::string& bytes) {
    // MSG_NOSIGNAL makes a send to a closed peer fail here instead of ending the test process with
    // SIGPIPE. The fatal assertion leaves only Send, not the test that called it.
    ASSERT_EQ(::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // Everything until the server closes; errorNumber gets the errno of a failed receive.
  std::string ReadToEnd(int* errorNumber = nullptr) {
    std::string all;
    char buffer[4096];
    for (;;) {
      // The five seconds start again for every receive, so a slow drip is still read whole. On a
      // time-out the bytes so far are returned and errorNumber stays as it was.
      if (!Readable(5000)) break;
      ssize_t got = ::recv(socket_, buffer, sizeof buffer, 0);
      if (got < 0 && errorNumber) *errorNumber = errno;
      if (got <= 0) break;
      all.append(buffer, static_cast<std::size_t>(got));
    }
    return all;
  }
  // poll also reports a hang-up or an error, so true means that recv will not block, not that
  // bytes are waiting.
  bool Readable(int timeoutMs) {
    pollfd waiting{socket_, POLLIN, 0};
    return ::poll(&waiting, 1, timeoutMs) > 0;
  }

 private:
  int socket_;
  bool connected_ = false;
};

std::string Get(const std::string& path) {
  return "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
}

TEST(TestHttpServerTest, PlaysScriptsByPathAndRecordsRequestsExactly) {
  TestHttpServer server;
  server.Serve("/a.html", Response::Ok("text/html", "<p>a</p>"));
  server.Serve("/moved", Response::Redirect("http://127.0.0.1/b"));
  {
    RawClient client(server.port());
    ASSERT_TRUE(client.connected());
    client.Send(Get("/a.html"));
    EXPECT_EQ(client.ReadToEnd(), "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<p>a</p>");
  }
  {
    RawClient client(server.port());
    client.Send(Get("/moved"));
    EXPECT_EQ(client.ReadToEnd(), "HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1/b\r\n\r\n");
  }
  {
    RawClient client(server.port());
    client.Send(Get("/unknown"));
    // The status line with its CRLF is 24 bytes long; whatever headers or body follow are left
    // open.
    EXPECT_EQ(client.ReadToEnd().substr(0, 24), "HTTP/1.0 404 Not Found\r\n");
  }
  ASSERT_EQ(server.Requests().size(), 3u);
  EXPECT_EQ(server.Requests()[0].raw, Get("/a.html"));
  EXPECT_TRUE(server.Requests()[0].complete);
  EXPECT_EQ(server.RequestPaths(), (std::vector<std::string>{"/a.html", "/moved", "/unknown"}));
  EXPECT_EQ(server.ConnectionCount(), 3u);
  EXPECT_EQ(server.Url("/x"), "http://127.0.0.1:" + std::to_string(server.port()) + "/x");
}

TEST(TestHttpServerTest, ChunksPausesAndDripsDeliverEveryByte) {
  TestHttpServer server;
  const std::string bytes = "HTTP/1.0 200 OK\r\n\r\nbody";
  // The text is 23 bytes long. The list holds a zero, a repeat and a number beyond that length,
  // and still every byte must arrive once and in order.
  server.Serve("/chunks", Script().SendInChunks(bytes, {0, 3, 3, 10, 99}, 5));
  server.Serve("/paused", Script().Send("HTTP/1.0").Pause(20).Send(" 200 OK\r\n\r\n").Close());
  server.Serve("/drip", Script().Drip("abc", 2));
  for (const char* path : {"/chunks", "/paused", "/drip"}) {
    SCOPED_TRACE(path);
    RawClient client(server.port());
    client.Send(Get(path));
    std::string expected = std::string(path) == "/paused" ? "HTTP/1.0 200 OK\r\n\r\n"
                           : std::string(path) == "/drip" ? "abc"
                                                          : bytes;
    EXPECT_EQ(client.ReadToEnd(), expected);
  }
}

TEST(TestHttpServerTest, ResetEndsTheConnectionWithAnError) {
  TestHttpServer server;
  server.Serve("/reset", Script().Reset());
  RawClient client(server.port());
  client.Send(Get("/reset"));
  int errorNumber = 0;
  EXPECT_EQ(client.ReadToEnd(&errorNumber), "");
  EXPECT_EQ(errorNumber, ECONNRESET);
}

TEST(TestHttpServerTest, SilentConnectionsStayOpenUntilTheServerStops) {
  auto server = std::make_unique<TestHttpServer>();
  server->Serve("/silent", Script().Send("HTTP").StaySilent());
  RawClient client(server->port());
  client.Send(Get("/silent"));
  ASSERT_TRUE(client.Readable(5000));
  char buffer[16];
  ASSERT_EQ(::recv(client.socket(), buffer, sizeof buffer, 0), 4);
  // The four bytes are drained and a close would show as readable too, so nothing within 100 ms
  // means the connection is both silent and open.
  EXPECT_FALSE(client.Readable(100));
  EXPECT_EQ(server->OpenConnectionCount(), 1u);
  server.reset();  // returns at once although the connection is silent
  EXPECT_EQ(client.ReadToEnd(), "");
}

TEST(TestHttpServerTest, ServesOverlappingConnectionsAndCountsThem) {
  auto server = std::make_unique<TestHttpServer>();
  // Four connections answer and are then held open until the server stops, so they overlap
  // each other and a fifth that is served and ended meanwhile.
  server->Serve("/held", Script().Send("held").StaySilent());
  server->Serve("/done", Response::Raw("done"));
  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(std::make_unique<RawClient>(server->port()));
    held.back()->Send(Get("/held"));
  }
  ASSERT_TRUE(server->WaitForRequests(4, 5000));
  // A request is recorded before its script plays: wait for each answer, or the server's end
  // could cut a script that has not sent yet.
  for (auto& client : held) ASSERT_TRUE(client->Readable(5000));
  EXPECT_EQ(server->OpenConnectionCount(), 4u);
  {
    RawClient client(server->port());
    client.Send(Get("/done"));
    EXPECT_EQ(client.ReadToEnd(), "done");
  }
  EXPECT_EQ(server->ConnectionCount(), 5u);
  EXPECT_EQ(server->PeakOpenConnectionCount(), 5u);
  EXPECT_EQ(server->OpenConnectionCount(), 4u);  // the fifth left the count before its end
  server.reset();                                // ends the held connections
  // Readable only polled, so the four bytes still wait in each socket and are read here before the
  // end.
  for (auto& client : held) EXPECT_EQ(client->ReadToEnd(), "held");
}

TEST(TestHttpServerTest, RecordsARequestCutShortByTheClient) {
  TestHttpServer server;
  {
    RawClient client(server.port());
    // No blank line ends the header; the close at the end of this block is what cuts the request
    // short.
    client.Send("GET /half HTTP/1.0\r\n");
  }
  // The client reads no answer, so only this wait tells that the server has recorded the request.
  ASSERT_TRUE(server.WaitForRequests(1, 5000));
  EXPECT_EQ(server.Requests()[0].raw, "GET /half HTTP/1.0\r\n");
  EXPECT_EQ(server.Requests()[0].path, "/half");
  EXPECT_FALSE(server.Requests()[0].complete);
}

}  // namespace
