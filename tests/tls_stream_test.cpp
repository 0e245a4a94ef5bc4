/*
 * Runs the TLS client against a local TLS server with test certificates: peer verification,
 * time-outs, stops, resets, unclean ends and session resumption. Most tests go through Fetch,
 * which connects, makes the handshake, sends one request and returns what came back as an
 * Exchange; the log is then compared line by line, since a failed handshake writes its reason
 * there while success and a stop write nothing. A TlsClient carries the trust settings and the
 * session cache shared by its streams, so using the same client again or a new one decides whether
 * a handshake can resume. The last test goes below the stream, to the socket BIO.
 */
#include "net/tls_stream.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "log/activity_log.h"
#include "net/connection.h"
#include "net/http_header.h"
#include "net/socket_io.h"
#include "net/tls_socket_bio.h"
#include "tests/support/log_fixture.h"
#include "tests/support/log_lines.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"
#include "tests/support/test_tls_server.h"

namespace {

using Lines = std::vector<std::string>;

const std::string kBody = "<html>secure</html>";

// What one Fetch saw. The defaults stand for steps not reached: status stays -1 when the
// connection or the handshake failed, which keeps that apart from the 0 that ReadHttpHeader
// returns when no header came.
struct Exchange {
  bool handshake = false;
  bool resumed = false;
  int status = -1;
  std::string statusLine;
  std::string rest;  // what came after the header
};

// Bounds every test that goes wrong.
constexpr int kReceiveMs = 5000;

class TlsStreamTest : public LogFixture {
 protected:
  // TlsClient takes its trusted CA as a file path, so the test CA has to be on disk before a test
  // creates a client.
  void SetUp() override { WriteCertificatePem(caFile_, TestCertificates::Get().ca.certificate); }

  // A helper that returns a value cannot use a fatal assertion, so a refusal is reported with its
  // reason as a non-fatal failure.
  std::unique_ptr<TlsClient> Client(TlsSettings settings) {
    std::string error;
    std::unique_ptr<TlsClient> client = TlsClient::Create(settings, error);
    EXPECT_TRUE(client) << error;
    return client;
  }
  std::unique_ptr<TlsClient> TrustingClient() { return Client({caFile_.string(), true}); }

  // Connects to the server on 127.0.0.1, makes the handshake with `host` as the peer's name, and
  // when it succeeds sends the request for path and reads the header and everything after it.
  // The name is never looked up, so a test may give any.
  static Exchange Fetch(TlsClient& client, std::uint16_t port, const std::string& path,
                        const std::string& host = "127.0.0.1",
                        const std::atomic<int>* cancel = nullptr, int receiveMs = kReceiveMs) {
    Exchange result;
    int socket = kNoSocket;
    if (ConnectToHost(socket, "127.0.0.1", port) != 0) return result;
    {
      // The inner block destroys the stream before the socket is closed, so no stream is left with
      // a descriptor number that the system may already have given to another connection.
      TlsStream stream(client, socket, host, port, receiveMs);
      // One deadline spans the handshake and the header together, and time lost in the first is
      // missing in the second. It is set after the connect, which therefore does not count. The
      // receives below do not get it.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(receiveMs);
      result.handshake = stream.Handshake(deadline, cancel);
      result.resumed = stream.Resumed();
      if (result.handshake) {
        SendGetRequest(stream, path, host);
        std::string contentType, location;
        result.status = ReadHttpHeader(stream, contentType, result.statusLine, location,
                                       HeaderReadContext{host, cancel, deadline, receiveMs});
        char buffer[1000];
        for (;;) {
          ReceiveResult got = stream.Receive(buffer, sizeof buffer, cancel);
          // A close, a time-out and a stop all end the loop alike, and rest keeps the bytes that
          // came before. The outcome is dropped, so a test that cares how the connection ended
          // looks at the log.
          if (got.outcome != ReceiveOutcome::Data) break;
          result.rest.append(buffer, got.bytes);
        }
      }
    }
    CloseSocket(socket);
    return result;
  }

  // The base class is constructed before this member, so directory() can already be called in the
  // initializer.
  const std::filesystem::path caFile_ = directory() / "ca.pem";
};

// Each row pairs a server identity with the trust and verify settings and the name the client
// expects. The two rows with verifyPeer false show that certificates refused elsewhere in the
// table then pass.
TEST_F(TlsStreamTest, VerifiesTheChainAndTheNameAndSaysWhyAHandshakeFailed) {
  const TestCertificates& certificates = TestCertificates::Get();
  const std::string failed = "TLS with ";
  struct {
    const char* name;
    const TestIdentity& identity;
    bool trustTestCa;
    bool verifyPeer;
    std::string host;
    std::string failure;  // empty: the page comes
  } const cases[] = {
      {"good certificate, by address", certificates.good, true, true, "127.0.0.1", ""},
      {"good certificate, by name", certificates.good, true, true, "localhost", ""},
      {"test CA not trusted", certificates.good, false, true, "localhost",
       "certificate verify failed (unable to get local issuer certificate)"},
      {"self-signed", certificates.selfSigned, true, true, "localhost",
       "certificate verify failed (self-signed certificate)"},
      {"unknown CA", certificates.unknownCa, true, true, "localhost",
       "certificate verify failed (unable to get local issuer certificate)"},
      {"expired", certificates.expired, true, true, "localhost",
       "certificate verify failed (certificate has expired)"},
      {"another name, by name", certificates.otherName, true, true, "localhost",
       "certificate verify failed (hostname mismatch)"},
      {"another name, by address", certificates.otherName, true, true, "127.0.0.1",
       "certificate verify failed (IP address mismatch)"},
      {"a wildcard for a whole label", certificates.wildcard, true, true, "foo.example.test", ""},
      {"a wildcard within a label", certificates.partialWildcard, true, true, "foo.example.test",
       "certificate verify failed (hostname mismatch)"},
      {"nothing checked", certificates.selfSigned, false, false, "localhost", ""},
      {"nothing checked, another name", certificates.otherName, false, false, "127.0.0.1", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one log, so lines from an earlier row would break the exact comparison below.
    ClearLog();
    TestTlsServer server(c.identity);
    server.Serve("/p.html", Response::Ok("text/html", kBody));
    // A client for each row also means an empty session cache, so every row makes a full handshake
    // and its certificate is really examined.
    std::unique_ptr<TlsClient> client =
        Client({c.trustTestCa ? caFile_.string() : "", c.verifyPeer});
    Exchange result = Fetch(*client, server.port(), "/p.html", c.host);
    if (c.failure.empty()) {
      EXPECT_TRUE(result.handshake);
      EXPECT_EQ(result.status, 200);
      EXPECT_EQ(result.rest, kBody);
      EXPECT_EQ(LogLines(), Lines{});
    } else {
      EXPECT_FALSE(result.handshake);
      EXPECT_EQ(LogLines(), Lines{LogLine(2, "TLS with " + c.host + " failed: " + c.failure)});
      // Fetch sends the request only after a successful handshake, so a refused server must never
      // see the path or the host header.
      EXPECT_EQ(server.Requests().size(), 0u);
    }
  }
}

// The script is registered under the encoded path while the client asks for the one with a space,
// so a status of 200 also shows that the space went out as %20.
TEST_F(TlsStreamTest, SendsTheSameRequestWithTheHostAsServerNameUnlessItIsAnAddress) {
  TestTlsServer server(TestCertificates::Get().good);
  server.Serve("/a%20b", Response::Ok("text/plain", "x"));
  std::unique_ptr<TlsClient> client = TrustingClient();
  EXPECT_EQ(Fetch(*client, server.port(), "/a b", "localhost").status, 200);
  EXPECT_EQ(Fetch(*client, server.port(), "/a b", "127.0.0.1").status, 200);
  // The TLS server name extension carries DNS names only, so for an address none is sent and the
  // server records an empty string.
  EXPECT_EQ(server.ServerNames(), (Lines{"localhost", ""}));
  ASSERT_EQ(server.Requests().size(), 2u);
  // Comparing the raw bytes with BuildGetRequest shows that TLS changes nothing in the request
  // itself.
  EXPECT_EQ(server.Requests()[0].raw, BuildGetRequest("/a b", "localhost"));
  EXPECT_EQ(server.Requests()[1].raw, BuildGetRequest("/a b", "127.0.0.1"));
}

TEST_F(TlsStreamTest, RefusesAServerThatOffersOnlyTls10Or11) {
  for (int version : {TLS1_VERSION, TLS1_1_VERSION}) {
    SCOPED_TRACE(version);
    ClearLog();
    // The same version as lower and upper bound leaves the server nothing newer to agree on.
    TestTlsServer server(TestCertificates::Get().good, version, version);
    std::unique_ptr<TlsClient> client = TrustingClient();
    EXPECT_FALSE(Fetch(*client, server.port(), "/", "localhost").handshake);
    // OpenSSL uses this text for an alert it received, so here it is the server that gives up,
    // having found no common version in the client's hello.
    EXPECT_EQ(LogLines(),
              Lines{LogLine(2, "TLS with localhost failed: tlsv1 alert protocol version")});
    EXPECT_EQ(server.Requests().size(), 0u);
  }
}

// The server never answers the hello, so however short the time-out, it is the time-out that
// ends the handshake.
TEST_F(TlsStreamTest, HandshakeCountsAgainstTheHeaderTimeOut) {
  TestTlsServer server(TestCertificates::Get().good);
  server.SetHandshake(TlsHandshake::StaySilent);
  std::unique_ptr<TlsClient> client = TrustingClient();
  // The final argument sets Fetch's deadline as well as the stream's receive time-out, so the
  // logged 1 ms matches both.
  EXPECT_FALSE(Fetch(*client, server.port(), "/", "127.0.0.1", nullptr, 1).handshake);
  EXPECT_EQ(LogLines(), Lines{LogLine(2, "TLS with 127.0.0.1 failed: timed out after 1 ms")});
}

TEST_F(TlsStreamTest, StopCutsAHandshakeSilently) {
  TestTlsServer server(TestCertificates::Get().good);
  server.SetHandshake(TlsHandshake::StaySilent);
  std::unique_ptr<TlsClient> client = TrustingClient();
  std::atomic<int> stop{0};
  std::thread stopper([&] {
    // Waiting for the connection keeps the stop from being set before the client has reached the
    // server. The long limits ensure that the stop, not a time-out, ends the handshake.
    server.WaitForConnections(1, 60000);
    stop = 1;
  });
  // Without the stop the handshake would wait this long.
  EXPECT_FALSE(Fetch(*client, server.port(), "/", "127.0.0.1", &stop, 120000).handshake);
  // The thread uses stop and server by reference, so it has to end before they go out of scope.
  stopper.join();
  EXPECT_EQ(LogLines(), Lines{});
}

TEST_F(TlsStreamTest, AResetDuringTheHandshakeFailsIt) {
  TestTlsServer server(TestCertificates::Get().good);
  server.SetHandshake(TlsHandshake::ResetOnHello);
  std::unique_ptr<TlsClient> client = TrustingClient();
  EXPECT_FALSE(Fetch(*client, server.port(), "/").handshake);
  EXPECT_EQ(LogLines(), Lines{LogLine(2, "TLS with 127.0.0.1 failed: Connection reset by peer")});
}

// Fetch is not used here because the test must wait between the handshake and the request, until
// the reset has reached the socket.
TEST_F(TlsStreamTest, AResetBeforeTheRequestRaisesNoSigpipe) {
  TestTlsServer server(TestCertificates::Get().good);
  server.SetHandshake(TlsHandshake::ResetAfterwards);
  std::unique_ptr<TlsClient> client = TrustingClient();
  int socket = kNoSocket;
  ASSERT_EQ(ConnectToHost(socket, "127.0.0.1", server.port()), 0);
  {
    TlsStream stream(*client, socket, "127.0.0.1", server.port(), kReceiveMs);
    ASSERT_TRUE(
        stream.Handshake(std::chrono::steady_clock::now() + std::chrono::seconds(5), nullptr));
    // Waits for the reset to arrive: with no events asked, poll reports only an error or a
    // hang-up.
    pollfd waiting{socket, 0, 0};
    ASSERT_EQ(::poll(&waiting, 1, 5000), 1);
    // The first send into the reset connection fails with the reset, a second with EPIPE,
    // which would end the process without MSG_NOSIGNAL.
    SendGetRequest(stream, "/", "127.0.0.1");
    SendGetRequest(stream, "/", "127.0.0.1");
    std::string contentType, statusLine, location;
    // Getting here at all shows that no signal ended the process; 0 is the status when no header
    // could be read.
    EXPECT_EQ(ReadHttpHeader(stream, contentType, statusLine, location, {"127.0.0.1", nullptr}), 0);
  }
  CloseSocket(socket);
  // Two sends and a read met the dead connection, yet the log holds a single line.
  EXPECT_EQ(LogLines(),
            Lines{LogLine(2, "Connection with 127.0.0.1 ended without TLS close_notify")});
}

// Three endings of the same answer: an orderly one, a close without the TLS notice and a reset.
// Only the first may leave the log empty, because without close_notify a truncated body cannot be
// told from a whole one.
TEST_F(TlsStreamTest, AnEndWithoutCloseNotifyKeepsTheBytesAndSaysSo) {
  TestTlsServer server(TestCertificates::Get().good);
  server.Serve("/clean", Response::Ok("text/html", kBody));
  server.Serve("/cut", Response::Ok("text/html", kBody).CloseWithoutTlsNotify());
  server.Serve("/reset", Response::Ok("text/html", kBody).Reset());
  std::unique_ptr<TlsClient> client = TrustingClient();
  EXPECT_EQ(Fetch(*client, server.port(), "/clean").rest, kBody);
  EXPECT_EQ(LogLines(), Lines{});
  for (const char* path : {"/cut", "/reset"}) {
    SCOPED_TRACE(path);
    ClearLog();
    Exchange result = Fetch(*client, server.port(), path);
    if (std::string(path) == "/cut") {  // a reset may overtake the bytes sent before it
      EXPECT_EQ(result.status, 200);
      EXPECT_EQ(result.rest, kBody);
    }
    EXPECT_EQ(LogLines(),
              Lines{LogLine(2, "Connection with 127.0.0.1 ended without TLS close_notify")});
  }
}

// The server waits for a request that never comes, so no application data can come: however
// short the stream's receive time-out, a receive ends with it (after whatever session tickets
// the server sends), and a set stop flag ends one at once. Neither writes a line.
TEST_F(TlsStreamTest, AReceiveWaitsAsOnAPlainSocket) {
  TestTlsServer server(TestCertificates::Get().good);
  std::unique_ptr<TlsClient> client = TrustingClient();
  int socket = kNoSocket;
  ASSERT_EQ(ConnectToHost(socket, "127.0.0.1", server.port()), 0);
  {
    // The 1 ms applies to the receives below; the handshake has its own deadline of five seconds
    // and is not cut by it.
    TlsStream stream(*client, socket, "127.0.0.1", server.port(), 1);
    ASSERT_TRUE(
        stream.Handshake(std::chrono::steady_clock::now() + std::chrono::seconds(5), nullptr));
    char buffer[100];
    EXPECT_EQ(stream.Receive(buffer, sizeof buffer, nullptr).outcome, ReceiveOutcome::TimedOut);
    // Peek has to obey the same time-out as Receive.
    EXPECT_EQ(stream.Peek(buffer, sizeof buffer, nullptr).outcome, ReceiveOutcome::TimedOut);
    // The flag is set before the call, so the result must be Cancelled and not TimedOut, even with
    // so short a time-out.
    std::atomic<int> stop{1};
    EXPECT_EQ(stream.Receive(buffer, sizeof buffer, &stop).outcome, ReceiveOutcome::Cancelled);
  }
  CloseSocket(socket);
  EXPECT_EQ(LogLines(), Lines{});
}

// The two servers share a certificate and an address and differ in port only, so the second one
// shows that the port is part of what a session is kept under.
TEST_F(TlsStreamTest, ResumesTheSessionOfTheSameHostAndPortWithinOneClient) {
  TestTlsServer first(TestCertificates::Get().good);
  TestTlsServer second(TestCertificates::Get().good);
  std::unique_ptr<TlsClient> client = TrustingClient();
  EXPECT_FALSE(Fetch(*client, first.port(), "/").resumed);
  EXPECT_TRUE(Fetch(*client, first.port(), "/").resumed);
  EXPECT_TRUE(Fetch(*client, first.port(), "/").resumed);
  EXPECT_FALSE(Fetch(*client, first.port(), "/", "localhost").resumed);  // another host name
  EXPECT_FALSE(Fetch(*client, second.port(), "/").resumed);
  // The server's own count confirms the client's view: of the four handshakes made with it so far,
  // the second and third resumed.
  EXPECT_EQ(first.ResumedHandshakes(), 2u);
  // The cache belongs to the client, so a new one starts with a full handshake even for a host and
  // port already visited.
  std::unique_ptr<TlsClient> fresh = TrustingClient();
  EXPECT_FALSE(Fetch(*fresh, first.port(), "/").resumed);
}

// A crawl over many hosts keeps the sessions of those used last, as many as the cache holds:
// the oldest host makes a full handshake again, the newest resumes.
TEST_F(TlsStreamTest, SessionsAreKeptForTheHostsUsedLastOnly) {
  TestTlsServer server(TestCertificates::Get().good);
  std::unique_ptr<TlsClient> client = Client({"", false});  // any host name goes
  const std::size_t capacity = client->sessions().capacity();
  const auto host = [](std::size_t i) { return "h" + std::to_string(i) + ".example.test"; };
  // With a capacity of 32, for example, this visits hosts 0 to 39; hosts 0 to 7 are pushed out and
  // 8 to 39 stay. All use one server and port, so only the name tells the sessions apart.
  for (std::size_t i = 0; i < capacity + 8; ++i)
    ASSERT_TRUE(Fetch(*client, server.port(), "/", host(i)).handshake);
  EXPECT_EQ(client->sessions().size(), capacity);
  EXPECT_TRUE(Fetch(*client, server.port(), "/", host(capacity + 7)).resumed);
  EXPECT_TRUE(Fetch(*client, server.port(), "/", host(8)).resumed);  // the oldest one kept
  // This has to come last: the full handshake stores a session for host 7 again and pushes out
  // another. Asked before host 8, it would have pushed out that one, then the least recently used.
  EXPECT_FALSE(Fetch(*client, server.port(), "/", host(7)).resumed);
  EXPECT_EQ(client->sessions().size(), capacity);
}

TEST_F(TlsStreamTest, AnUnreadableCaFileIsRefused) {
  WriteFileBytes("bad.pem", "not a certificate\n");
  for (const char* file : {"missing.pem", "bad.pem"}) {
    SCOPED_TRACE(file);
    std::string error;
    EXPECT_EQ(TlsClient::Create({file, true}, error), nullptr);
    // rfind with position 0 tests for a prefix. The reason after the colon is left open, as it
    // differs between a missing file and one without a certificate.
    EXPECT_EQ(error.rfind(std::string("cannot read CA certificates from ") + file + ": ", 0), 0u)
        << error;
  }
}

// With the other end of the pair closed, a plain write would raise SIGPIPE and end the test
// process; the BIO must turn it into an error return.
TEST(TlsSocketBioTest, WritingToAPeerThatHasGoneRaisesNoSigpipe) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ::close(pair[1]);
  BIO* bio = NewSocketBio(pair[0]);
  ASSERT_NE(bio, nullptr);
  EXPECT_EQ(BIO_write(bio, "x", 1), -1);
  EXPECT_EQ(SocketBioError(bio), EPIPE);
  // EPIPE is final. Marked as retryable, it would make a caller that repeats such writes try again
  // without end.
  EXPECT_FALSE(BIO_should_retry(bio));
  BIO_free(bio);
  ::close(pair[0]);  // the BIO left the socket open
}

}  // namespace
