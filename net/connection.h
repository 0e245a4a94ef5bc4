#pragma once

#include <netinet/in.h>

#include <sys/socket.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "log/log_sink.h"
#include "net/address_families.h"
#include "net/socket_io.h"

inline constexpr int kNoSocket = -1;

// Fills an IPv4 address for host and port. A host that reads as "%d.%d.%d.%d" is taken as its
// four numbers (low 8 bits each, trailing text ignored) without a lookup; any other host is
// looked up by name. Port 0 means the "http"/"tcp" service port, 80 when there is none.
// Returns 1, or 0 after logging "Error %d: Unable to resolve IP address for '%s'." at level 0
// (at most 199 characters: a longer host is cut to fit) to `log`. ConnectToHost reaches hosts
// through ResolveHost, which reads a dotted host as this does and writes the same line; filladdr
// stays as the IPv4-only form of it.
int filladdr(sockaddr_in& address, const char* host, std::uint16_t port,
             LogSink& log = ActivityLog());

// How filladdr reads a host without a lookup: "%d.%d.%d.%d" as the C library's scanner reads it
// (white space and a sign allowed before each number, a number beyond a long taken as the
// long's limit, and each then cut to its low 8 bits; whatever follows the fourth ignored).
// False, with `address` untouched, for a host of any other form.
bool ReadDottedHost(const char* host, in_addr& address);

// An address a host stands for, with its port, as the connect call takes it.
struct HostAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;

  int family() const { return storage.ss_family; }
};

// The pause between the start of one connect of a race and the next (RFC 8305's Connection
// Attempt Delay).
inline constexpr int kConnectionAttemptDelayMs = 250;

// The addresses host stands for, with port (0: the "http"/"tcp" service port, 80 when there is
// none), in the order getaddrinfo gives them. An IPv6 address in brackets ("[::1]") is taken as
// it is, a host that reads as "%d.%d.%d.%d" as filladdr reads it, each without a lookup; any
// other host is looked up by name, for IPv6 and IPv4 alike, or for the one family `families`
// keeps (a literal of the other family is then refused as a failed lookup). False, after
// filladdr's line "Error %d: Unable to resolve IP address for '%s'." to `log`, when there is
// none.
bool ResolveHost(const std::string& host, std::uint16_t port, AddressFamilies families,
                 std::vector<HostAddress>& addresses, LogSink& log = ActivityLog());

// The order the connects of a race are started in, as RFC 8305 interleaves the families: the
// first IPv4 address (the one filladdr's lookup reached first, so that a host is reached where it
// always was), then the first IPv6 address, then the second IPv4 one, and so on; a host of one
// family keeps its order. At most kMaxRacedAddresses are kept.
inline constexpr std::size_t kMaxRacedAddresses = 16;
std::vector<HostAddress> RaceOrder(const std::vector<HostAddress>& addresses);

// Connects to one of `addresses`, raced as Happy Eyeballs: the first connect starts at once,
// each next one kConnectionAttemptDelayMs after the one before or as soon as every one begun has
// failed; the first connect that succeeds wins and the others are closed. The socket is returned
// in blocking mode, with Nagle's algorithm off (TCP_NODELAY); kNoSocket when every connect was
// refused (no line; "socket() failed" once where no socket could be made), when `timeoutMs` passed
// first (the line "Connecting to <host> timed out after ..." at level 0) or when *cancel became
// non-zero (no line; a connect that completes within the first wait of kReceiveSliceMs stands).
int ConnectToFirstAnswering(const std::vector<HostAddress>& addresses, const std::string& host,
                            const std::atomic<int>* cancel, int timeoutMs,
                            LogSink& log = ActivityLog());

// Opens a TCP connection to host and port: ResolveHost, then ConnectToFirstAnswering over the
// addresses in RaceOrder. Returns 0 with the connected socket in `socket`, or -1 with `socket`
// -1 and no socket left open. A failed lookup writes filladdr's line and "filladdr() failed"; a
// refused connect writes nothing; a connect that takes longer than `timeoutMs` a line at level
// 0 naming the host; one cut short by *cancel becoming non-zero none. The host lookup is not cut
// short. Every line goes to `log`. A host with one IPv4 address is connected to just as
// filladdr's address always was.
int ConnectToHost(int& socket, const std::string& host, std::uint16_t port,
                  const std::atomic<int>* cancel = nullptr, int timeoutMs = NetTimeouts{}.connectMs,
                  LogSink& log = ActivityLog(), AddressFamilies families = AddressFamilies::Both);

void CloseSocket(int& socket);

// The numeric address of the peer a connected socket talks to ("127.0.0.1", "::1"); empty when
// the system cannot tell.
std::string PeerAddress(int socket);
