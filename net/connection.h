#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "log/log_sink.h"
#include "net/socket_io.h"

inline constexpr int kNoSocket = -1;

// Fills an IPv4 address for host and port. A host that reads as "%d.%d.%d.%d" is taken as its
// four numbers (low 8 bits each, trailing text ignored) without a lookup; any other host is
// looked up by name. Port 0 means the "http"/"tcp" service port, 80 when there is none.
// Returns 1, or 0 after logging "Error %d: Unable to resolve IP address for '%s'." at level 0
// (at most 199 characters: a longer host is cut to fit) to `log`.
int filladdr(sockaddr_in& address, const char* host, std::uint16_t port,
             LogSink& log = ActivityLog());

// How filladdr reads a host without a lookup: "%d.%d.%d.%d" as the C library's scanner reads it
// (white space and a sign allowed before each number, a number beyond a long taken as the
// long's limit, and each then cut to its low 8 bits; whatever follows the fourth ignored).
// False, with `address` untouched, for a host of any other form.
bool ReadDottedHost(const char* host, in_addr& address);

// Opens a TCP connection to host and port, with Nagle's algorithm off (TCP_NODELAY), so that
// every write is sent at once. Returns 0 with the connected socket in `socket`, or -1 with
// `socket` -1 and no socket left open. A connect that takes longer than `timeoutMs`
// fails like a refused one, but first logs a line at level 0 naming the host; one cut short by
// *cancel becoming non-zero fails without a line. The host lookup is not cut short. Every line
// goes to `log`.
int ConnectToHost(int& socket, const std::string& host, std::uint16_t port,
                  const std::atomic<int>* cancel = nullptr, int timeoutMs = NetTimeouts{}.connectMs,
                  LogSink& log = ActivityLog());

void CloseSocket(int& socket);

// The numeric address of the peer a connected socket talks to ("127.0.0.1", "::1"); empty when
// the system cannot tell.
std::string PeerAddress(int socket);
