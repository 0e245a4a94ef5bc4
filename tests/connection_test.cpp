#include "net/connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "log/activity_log.h"
#include "log/log_sink.h"
#include "net/socket_io.h"
#include "tests/support/full_listener.h"
#include "tests/support/log_fixture.h"
#include "tests/support/refusing_port.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"

namespace {

// A name the resolver refuses by itself (a label may hold at most 63 bytes), so the failing
// lookup never leaves the machine.
const std::string kUnresolvable = "no-such-host-" + std::string(64, 'x') + ".invalid";

std::size_t OpenDescriptorCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

std::string Dotted(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return text;
}

using ConnectionTest = LogFixture;

// The line the log must hold for a failed lookup of host; the number is the lookup's own code.
bool IsLookupFailureLine(const std::string& line, const std::string& host) {
  const std::string before = "Error ";
  const std::string after = ": Unable to resolve IP address for '" + host + "'.\r\n";
  std::size_t start = line.find(before);
  if (start == std::string::npos || line.size() < after.size()) return false;
  if (line.compare(line.size() - after.size(), after.size(), after) != 0) return false;
  std::string number =
      line.substr(start + before.size(), line.size() - after.size() - start - before.size());
  if (!number.empty() && number[0] == '-') number.erase(0, 1);
  return !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
}

TEST_F(ConnectionTest, FillAddrReadsFourNumbersWithoutLookup) {
  struct {
    const char* host;
    const char* address;
  } const cases[] = {
      // host, address filled
      {"10.1.2.3", "10.1.2.3"},
      {"10.1.2.300", "10.1.2.44"},
      {"10.1.2.3.4", "10.1.2.3"},
      {"10.1.2.3x", "10.1.2.3"},
      {"10.1.2.3 and more", "10.1.2.3"},
      {" 10.\t1.+2.-1", "10.1.2.255"},
      {"256.257.-256.4294967297", "0.1.0.1"},
      {"99999999999999999999.-99999999999999999999.1.2", "255.0.1.2"},
      // 2^64 + 4: a reading that wrapped in 64 bits would give 4 and 252
      {"18446744073709551620.-18446744073709551620.1.2", "255.0.1.2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    sockaddr_in address{};
    ASSERT_EQ(filladdr(address, c.host, 8080), 1);
    EXPECT_EQ(address.sin_family, AF_INET);
    EXPECT_EQ(Dotted(address), c.address);
  }
  EXPECT_FALSE(std::filesystem::exists(kLogFileName));
}

TEST_F(ConnectionTest, FillAddrLooksUpWhatIsNotFourNumbers) {
  sockaddr_in address{};
  ASSERT_EQ(filladdr(address, "localhost", 80), 1);
  EXPECT_EQ(Dotted(address), "127.0.0.1");

  // Three numbers are no numeric address here; the name lookup decides what they mean: the
  // C library reads "10.1.2" as 10.1.0.2, without asking a name server.
  ASSERT_EQ(filladdr(address, "10.1.2", 80), 1);
  EXPECT_EQ(Dotted(address), "10.1.0.2");
  EXPECT_FALSE(std::filesystem::exists(kLogFileName));
}

TEST_F(ConnectionTest, FillAddrLogsAFailedLookupCuttingALongHostToFit) {
  // The fixed text and the lookup's code come to 44 to 47 characters; the host fills the rest of
  // at most 199. A 258-character host used to give 304.
  const std::string longHost = std::string(250, 'y') + ".invalid";
  const std::string hugeHost = std::string(600, 'z') + ".invalid";
  for (const std::string& host : {kUnresolvable, longHost, hugeHost}) {
    SCOPED_TRACE(host.substr(0, 20));
    ClearLog();
    sockaddr_in address{};
    EXPECT_EQ(filladdr(address, host.c_str(), 80), 0);
    std::string log = Log();
    EXPECT_EQ(log.substr(0, 28), StampedLine(0, "").substr(0, 28));
    const std::size_t messageStart = log.find("Error ");
    ASSERT_NE(messageStart, std::string::npos) << log;
    const std::string message = log.substr(messageStart, log.size() - messageStart - 2);
    if (host == kUnresolvable) {
      EXPECT_TRUE(IsLookupFailureLine(log, host)) << log;
    } else {
      EXPECT_EQ(message.size(), 199u) << message;
      const std::size_t hostStart = message.find('\'') + 1;
      const std::string shown = message.substr(hostStart, message.size() - hostStart - 2);
      EXPECT_EQ(shown, host.substr(0, shown.size()));
      EXPECT_TRUE(IsLookupFailureLine(log, shown)) << log;
    }
  }
}

TEST_F(ConnectionTest, FillAddrEscapesTheHostWithinTheLookupLine) {
  // A line feed in the host would begin a line of its own; its escape counts towards the 199.
  const std::string forged = "Thu Mar 06 14:05:09 1997   - forged " + std::string(60, 'z');
  const std::string host = std::string(140, 'y') + "\n" + forged + ".invalid";
  sockaddr_in address{};
  EXPECT_EQ(filladdr(address, host.c_str(), 80), 0);
  const std::string log = Log();
  EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
  const std::size_t messageStart = log.find("Error ");
  ASSERT_NE(messageStart, std::string::npos) << log;
  const std::string message = log.substr(messageStart, log.size() - messageStart - 2);
  EXPECT_EQ(message.size(), 199u) << message;
  const std::size_t hostStart = message.find('\'') + 1;
  const std::string shown = message.substr(hostStart, message.size() - hostStart - 2);
  const std::string escaped = std::string(140, 'y') + "%0A" + forged;
  EXPECT_GT(shown.size(), 143u);
  EXPECT_EQ(shown, escaped.substr(0, shown.size()));
  EXPECT_TRUE(IsLookupFailureLine(log, shown)) << log;
}

TEST_F(ConnectionTest, FillAddrPortZeroTakesTheHttpServicePort) {
  servent* service = getservbyname("http", "tcp");
  const in_port_t expected = service ? static_cast<in_port_t>(service->s_port) : htons(80);
  sockaddr_in address{};
  ASSERT_EQ(filladdr(address, "10.0.0.1", 0), 1);
  EXPECT_EQ(address.sin_port, expected);
  ASSERT_EQ(filladdr(address, "10.0.0.1", 8080), 1);
  EXPECT_EQ(address.sin_port, htons(8080));
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&address.sin_port);
  EXPECT_EQ(bytes[0], 0x1F);
  EXPECT_EQ(bytes[1], 0x90);
}

TEST_F(ConnectionTest, UnresolvableHostLogsBothLinesAndLeavesNoSocket) {
  const std::size_t before = OpenDescriptorCount();
  int socket = 12345;
  EXPECT_EQ(ConnectToHost(socket, kUnresolvable, 80), -1);
  EXPECT_EQ(socket, kNoSocket);
  EXPECT_EQ(OpenDescriptorCount(), before);
  std::string log = Log();
  std::size_t firstEnd = log.find("\r\n") + 2;
  EXPECT_TRUE(IsLookupFailureLine(log.substr(0, firstEnd), kUnresolvable)) << log;
  EXPECT_EQ(log.substr(firstEnd), StampedLine(0, "filladdr() failed"));
}

// A connection made ahead of its turn keeps its lines until they are written in their turn.
TEST_F(ConnectionTest, TheLinesOfAFailedConnectGoToTheSinkItIsGiven) {
  RecordedLines recorded;
  int socket = 12345;
  EXPECT_EQ(ConnectToHost(socket, kUnresolvable, 80, nullptr, 30000, recorded), -1);
  EXPECT_FALSE(std::filesystem::exists(kLogFileName));
  ASSERT_EQ(recorded.lines().size(), 2u);
  EXPECT_EQ(recorded.lines()[1], std::make_pair(std::string("filladdr() failed"), 0));
  recorded.MoveTo(ActivityLog());
  EXPECT_TRUE(recorded.empty());
  const std::string log = Log();
  const std::size_t firstEnd = log.find("\r\n") + 2;
  EXPECT_TRUE(IsLookupFailureLine(log.substr(0, firstEnd), kUnresolvable)) << log;
  EXPECT_EQ(log.substr(firstEnd), StampedLine(0, "filladdr() failed"));
}

TEST_F(ConnectionTest, RefusedConnectLeavesNoSocketAndNoLogLine) {
  RefusingPort refusing;
  const std::uint16_t port = refusing.port();
  const std::size_t before = OpenDescriptorCount();
  int socket = 12345;
  EXPECT_EQ(ConnectToHost(socket, "127.0.0.1", port), -1);
  EXPECT_EQ(socket, kNoSocket);
  EXPECT_EQ(OpenDescriptorCount(), before);
  EXPECT_FALSE(std::filesystem::exists(kLogFileName));
}

TEST_F(ConnectionTest, ConnectsToALoopbackServerWithABlockingSocket) {
  TestHttpServer server;
  int socket = kNoSocket;
  ASSERT_EQ(ConnectToHost(socket, "127.0.0.1", server.port()), 0);
  ASSERT_NE(socket, kNoSocket);
  EXPECT_EQ(::fcntl(socket, F_GETFL) & O_NONBLOCK, 0);
  CloseSocket(socket);
  EXPECT_EQ(socket, kNoSocket);
  CloseSocket(socket);  // closing twice is harmless
  EXPECT_FALSE(std::filesystem::exists(kLogFileName));
}

// Every write goes out at once, the request after a TLS handshake's last flight among them.
TEST_F(ConnectionTest, AConnectionSendsWithoutNagleDelay) {
  TestHttpServer server;
  int socket = kNoSocket;
  ASSERT_EQ(ConnectToHost(socket, "127.0.0.1", server.port()), 0);
  int noDelay = 0;
  socklen_t length = sizeof noDelay;
  ASSERT_EQ(::getsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
  EXPECT_EQ(noDelay, 1);
  CloseSocket(socket);
}

// The connect can never complete, so however short the time-out, it is the time-out that ends it.
TEST_F(ConnectionTest, ConnectGivesUpAfterTheConnectTimeOut) {
  FullListener listener;
  ASSERT_TRUE(listener.full());
  const std::size_t before = OpenDescriptorCount();
  int socket = kNoSocket;
  EXPECT_EQ(ConnectToHost(socket, "127.0.0.1", listener.port(), nullptr, 1), -1);
  EXPECT_EQ(socket, kNoSocket);
  EXPECT_EQ(OpenDescriptorCount(), before);
  EXPECT_EQ(Log(), StampedLine(0, "Connecting to 127.0.0.1 timed out after 1 ms"));
}

TEST_F(ConnectionTest, StopCutsAHangingConnectSilently) {
  FullListener listener;
  ASSERT_TRUE(listener.full());
  std::atomic<int> stop{0};
  std::thread stopper([&] { stop = 1; });
  const std::size_t before = OpenDescriptorCount();
  int socket = kNoSocket;
  // Without the stop the connect would wait this long and then log its time-out.
  EXPECT_EQ(ConnectToHost(socket, "127.0.0.1", listener.port(), &stop, 120000), -1);
  stopper.join();
  EXPECT_EQ(socket, kNoSocket);
  EXPECT_EQ(OpenDescriptorCount(), before);
  EXPECT_FALSE(std::filesystem::exists(kLogFileName));
}

// The addresses of a literal host, as ResolveHost gives them (no lookup is made for either form).
std::vector<HostAddress> AddressesOf(const std::string& host, std::uint16_t port) {
  std::vector<HostAddress> addresses;
  EXPECT_TRUE(ResolveHost(host, port, AddressFamilies::Both, addresses)) << host;
  return addresses;
}

std::vector<HostAddress> Joined(std::vector<HostAddress> first,
                                const std::vector<HostAddress>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

std::string Numeric(const HostAddress& address) {
  char text[NI_MAXHOST] = "";
  char port[NI_MAXSERV] = "";
  getnameinfo(reinterpret_cast<const sockaddr*>(&address.storage), address.length, text,
              sizeof text, port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV);
  return std::string(text) + " " + port;
}

long long MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

class Ipv6ConnectionTest : public ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    if (!TestHttpServer::Ipv6LoopbackWorks()) GTEST_SKIP() << "this machine has no ::1";
  }
};

// Literals are taken without a lookup, a family refused as a lookup that failed: the line names
// the host as written, and ConnectToHost adds "filladdr() failed".
TEST_F(Ipv6ConnectionTest, ResolvesLiteralsOfTheFamiliesKept) {
  const struct {
    const char* host;
    AddressFamilies families;
    const char* address;  // nullptr: refused
  } cases[] = {
      {"[::1]", AddressFamilies::Both, "::1 8080"},
      {"[::1]", AddressFamilies::Inet6Only, "::1 8080"},
      {"[0:0::1]", AddressFamilies::Both, "::1 8080"},
      {"[::ffff:127.0.0.1]", AddressFamilies::Both, "::ffff:127.0.0.1 8080"},
      {"127.0.0.1", AddressFamilies::Both, "127.0.0.1 8080"},
      {"127.0.0.1", AddressFamilies::Inet4Only, "127.0.0.1 8080"},
      {"10.1.2.300", AddressFamilies::Inet4Only, "10.1.2.44 8080"},
      {"[::1]", AddressFamilies::Inet4Only, nullptr},
      {"127.0.0.1", AddressFamilies::Inet6Only, nullptr},
      {"[www.site]", AddressFamilies::Both, nullptr},
      {"[::1%lo]", AddressFamilies::Both, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    ClearLog();
    std::vector<HostAddress> addresses;
    const bool resolved = ResolveHost(c.host, 8080, c.families, addresses);
    if (!c.address) {
      EXPECT_FALSE(resolved);
      EXPECT_TRUE(addresses.empty());
      EXPECT_TRUE(IsLookupFailureLine(Log(), c.host)) << Log();
      continue;
    }
    ASSERT_TRUE(resolved);
    ASSERT_EQ(addresses.size(), 1u);
    EXPECT_EQ(Numeric(addresses[0]), c.address);
    EXPECT_FALSE(std::filesystem::exists(kLogFileName));
  }
}

// IPv4 first, so a host is reached first where filladdr reached it; then the families take turns.
TEST(RaceOrderTest, StartsWithTheFirstIpv4AddressAndInterleavesTheFamilies) {
  const auto four = [](const char* host) { return AddressesOf(host, 80); };
  std::vector<HostAddress> given;
  for (const char* host : {"[::1]", "[::2]", "10.0.0.1", "[::3]", "10.0.0.2", "10.0.0.1"})
    given = Joined(given, four(host));
  std::vector<std::string> order;
  for (const HostAddress& address : RaceOrder(given)) order.push_back(Numeric(address));
  EXPECT_EQ(order,
            (std::vector<std::string>{"10.0.0.1 80", "::1 80", "10.0.0.2 80", "::2 80", "::3 80"}));

  std::vector<HostAddress> many;
  for (int i = 1; i <= 40; ++i)
    many = Joined(many, four(("[::" + std::to_string(i) + "]").c_str()));
  const std::vector<HostAddress> kept = RaceOrder(many);
  ASSERT_EQ(kept.size(), kMaxRacedAddresses);
  EXPECT_EQ(Numeric(kept[0]), "::1 80");
  EXPECT_EQ(Numeric(kept.back()), "::16 80");
}

TEST_F(Ipv6ConnectionTest, ConnectsToAnIpv6LiteralInBrackets) {
  TestHttpServer server(Loopback::Inet6);
  int socket = kNoSocket;
  ASSERT_EQ(ConnectToHost(socket, server.host(), server.port()), 0);
  EXPECT_EQ(PeerAddress(socket), "::1");
  EXPECT_EQ(::fcntl(socket, F_GETFL) & O_NONBLOCK, 0);
  int noDelay = 0;
  socklen_t length = sizeof noDelay;
  ASSERT_EQ(::getsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
  EXPECT_EQ(noDelay, 1);
  CloseSocket(socket);
  EXPECT_FALSE(std::filesystem::exists(kLogFileName));

  // Over IPv4 alone the literal is refused before any connect.
  EXPECT_EQ(ConnectToHost(socket, server.host(), server.port(), nullptr, 30000, ActivityLog(),
                          AddressFamilies::Inet4Only),
            -1);
  EXPECT_EQ(socket, kNoSocket);
  const std::string log = Log();
  const std::size_t firstEnd = log.find("\r\n") + 2;
  EXPECT_TRUE(IsLookupFailureLine(log.substr(0, firstEnd), "[::1]")) << log;
  EXPECT_EQ(log.substr(firstEnd), StampedLine(0, "filladdr() failed"));
  EXPECT_TRUE(server.WaitForConnections(1, 5000));
  EXPECT_EQ(server.ConnectionCount(), 1u);
}

// The first address that answers in time is the only one connected to: the other family is never
// tried, and nothing changes for a host reached on its first address.
TEST_F(Ipv6ConnectionTest, AnAddressThatAnswersAtOnceIsTheOnlyOneTried) {
  TestHttpServer inet4;
  TestHttpServer inet6(Loopback::Inet6);
  const std::vector<HostAddress> both = RaceOrder(
      Joined(AddressesOf(inet6.host(), inet6.port()), AddressesOf("127.0.0.1", inet4.port())));
  const int socket = ConnectToFirstAnswering(both, "both", nullptr, 30000);
  ASSERT_NE(socket, kNoSocket);
  EXPECT_EQ(PeerAddress(socket), "127.0.0.1");
  ::close(socket);
  EXPECT_TRUE(inet4.WaitForConnections(1, 5000));
  EXPECT_EQ(inet6.ConnectionCount(), 0u);
  EXPECT_FALSE(std::filesystem::exists(kLogFileName));
}

// A refused IPv4 address hands over to IPv6 at once; one that never answers after the attempt
// delay, well before the connect time-out. Every socket of the race but the winner is closed.
TEST_F(Ipv6ConnectionTest, ADeadIpv4AddressHandsOverToIpv6) {
  TestHttpServer inet6(Loopback::Inet6);
  RefusingPort refusing;
  FullListener hanging;
  ASSERT_TRUE(hanging.full());
  const struct {
    const char* name;
    std::uint16_t port;
    long long atLeastMs, belowMs;
  } cases[] = {
      {"refused", refusing.port(), 0, kConnectionAttemptDelayMs},
      {"never answers", hanging.port(), kConnectionAttemptDelayMs, 10 * kConnectionAttemptDelayMs},
  };
  std::size_t served = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = OpenDescriptorCount();
    const std::vector<HostAddress> both = RaceOrder(
        Joined(AddressesOf("127.0.0.1", c.port), AddressesOf(inet6.host(), inet6.port())));
    const auto start = std::chrono::steady_clock::now();
    const int socket = ConnectToFirstAnswering(both, "dual", nullptr, 30000);
    const long long tookMs = MillisecondsSince(start);
    ASSERT_NE(socket, kNoSocket);
    EXPECT_EQ(PeerAddress(socket), "::1");
    EXPECT_GE(tookMs, c.atLeastMs);
    EXPECT_LT(tookMs, c.belowMs);
    ::close(socket);
    ASSERT_TRUE(inet6.WaitForFinishedConnections(++served, 5000));
    EXPECT_EQ(OpenDescriptorCount(), before);
  }
  EXPECT_FALSE(std::filesystem::exists(kLogFileName));
}

// The connect time-out is the whole race's, and so is STOP: one line, or none, and no socket left.
TEST_F(ConnectionTest, TheTimeOutAndStopHoldForTheWholeRace) {
  FullListener first;
  FullListener second;
  ASSERT_TRUE(first.full() && second.full());
  const std::vector<HostAddress> both =
      Joined(AddressesOf("127.0.0.1", first.port()), AddressesOf("127.0.0.1", second.port()));
  const std::size_t before = OpenDescriptorCount();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ConnectToFirstAnswering(both, "slow.test", nullptr, 2 * kConnectionAttemptDelayMs),
            kNoSocket);
  EXPECT_GE(MillisecondsSince(start), 2 * kConnectionAttemptDelayMs);
  EXPECT_EQ(OpenDescriptorCount(), before);
  EXPECT_EQ(Log(), StampedLine(0, "Connecting to slow.test timed out after 500 ms"));

  ClearLog();
  std::atomic<int> stop{0};
  std::thread stopper([&] { stop = 1; });
  EXPECT_EQ(ConnectToFirstAnswering(both, "slow.test", &stop, 120000), kNoSocket);
  stopper.join();
  EXPECT_EQ(OpenDescriptorCount(), before);
  EXPECT_FALSE(std::filesystem::exists(kLogFileName));
}

// A cancel ends a wait, never what has come: with the flag set, a receive gives the bytes or the
// close already there, whether it would look first or wait first (right after a request), and
// Cancelled only where it would wait; MSG_PEEK leaves the bytes for the next receive.
TEST(ReceiveSomeTest, ACancelEndsOnlyAWait) {
  const std::atomic<int> cancel{1};
  for (FirstLook firstLook : {FirstLook::TakeWhatHasCome, FirstLook::WaitFirst}) {
    SCOPED_TRACE(firstLook == FirstLook::WaitFirst ? "wait first" : "take what has come");
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    char buffer[16];
    EXPECT_EQ(ReceiveSome(pair[0], buffer, sizeof buffer, 0, &cancel, 60000, firstLook).outcome,
              ReceiveOutcome::Cancelled);
    ASSERT_EQ(::write(pair[1], "answer", 6), 6);
    ReceiveResult got =
        ReceiveSome(pair[0], buffer, sizeof buffer, MSG_PEEK, &cancel, 60000, firstLook);
    EXPECT_EQ(got.outcome, ReceiveOutcome::Data);
    EXPECT_EQ(got.bytes, 6u);
    got = ReceiveSome(pair[0], buffer, sizeof buffer, 0, &cancel, 60000, firstLook);
    ASSERT_EQ(got.outcome, ReceiveOutcome::Data);
    EXPECT_EQ(std::string(buffer, got.bytes), "answer");
    ::close(pair[1]);
    EXPECT_EQ(ReceiveSome(pair[0], buffer, sizeof buffer, 0, &cancel, 60000, firstLook).outcome,
              ReceiveOutcome::Closed);
    ::close(pair[0]);
  }
}

}  // namespace
