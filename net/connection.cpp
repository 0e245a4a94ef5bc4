#include "net/connection.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <string_view>

#include "base/text_util.h"
#include "log/activity_log.h"
#include "net/socket_io.h"

namespace {

// Reads one "%d" the way the C library's scanner does: optional white space, an optional sign,
// at least one digit. A value beyond the range of a long saturates, as the scanner's own
// conversion does, before its low 8 bits are taken. Advances `cursor` past the number.
bool ReadScannedByte(const char*& cursor, unsigned char& byte) {
  const char* at = cursor;
  while (IsWhiteSpace(*at)) ++at;
  bool negative = *at == '-';
  if (*at == '-' || *at == '+') ++at;
  if (!IsAsciiDigit(*at)) return false;
  const unsigned long long limit =
      negative ? static_cast<unsigned long long>(LONG_MAX) + 1 : LONG_MAX;
  unsigned long long magnitude = 0;
  bool saturated = false;
  for (; IsAsciiDigit(*at); ++at) {
    if (saturated) continue;
    const unsigned digit = static_cast<unsigned>(*at - '0');
    // Tested before the step, which could otherwise wrap past 64 bits back into range.
    if (magnitude > (limit - digit) / 10)
      saturated = true;
    else
      magnitude = magnitude * 10 + digit;
  }
  if (saturated) {
    byte = negative ? 0x00 : 0xFF;  // LONG_MIN and LONG_MAX
  } else {
    unsigned long long low = magnitude & 0xFF;
    byte = static_cast<unsigned char>(negative ? (0x100 - low) & 0xFF : low);
  }
  cursor = at;
  return true;
}

// "%d.%d.%d.%d": four numbers separated by single dots; whatever follows the fourth is ignored.
bool ReadDottedQuad(const char* host, unsigned char (&bytes)[4]) {
  const char* cursor = host;
  for (int i = 0; i < 4; ++i) {
    if (i > 0 && *cursor++ != '.') return false;
    if (!ReadScannedByte(cursor, bytes[i])) return false;
  }
  return true;
}

// The message fits a 200-byte buffer with its NUL: at most 199 characters, the host cut to fit.
std::string LookupFailureMessage(int code, const char* host) {
  constexpr std::size_t kMaxMessage = 199;
  const std::string before =
      "Error " + std::to_string(code) + ": Unable to resolve IP address for '";
  const std::string after = "'.";
  const std::size_t room = kMaxMessage - before.size() - after.size();
  return before + LogSafeTextWithin(host, room) + after;
}

bool LookUpByName(const char* host, in_addr& hostAddress, LogSink& log) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int code = ::getaddrinfo(host, nullptr, &hints, &found);
  if (code != 0 || found == nullptr) {
    log.Write(LookupFailureMessage(code, host), 0);
    return false;
  }
  hostAddress = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  ::freeaddrinfo(found);
  return true;
}

// The port of the "http" service over "tcp", in network order; 80 when the database has none.
in_port_t DefaultHttpPort() {
  servent entry{};
  servent* found = nullptr;
  char buffer[1024];
  if (::getservbyname_r("http", "tcp", &entry, buffer, sizeof buffer, &found) == 0 && found)
    return static_cast<in_port_t>(found->s_port);
  return htons(80);
}

// Connects within timeoutMs a socket made non-blocking (and with no other status flag): the
// connect is waited for in slices, so that *cancel ends the wait silently within one slice, then
// the socket is put into blocking mode. A time-out writes its own log line.
bool ConnectWithin(int socket, const sockaddr_in& address, int timeoutMs, const std::string& host,
                   const std::atomic<int>* cancel, LogSink& log) {
  int result = ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (result != 0) {
    if (errno != EINPROGRESS && errno != EINTR) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // A connect that completes within the first slice stands even when *cancel was set
    // meanwhile: the caller looks at the stop flag right after connecting.
    pollfd waiting{socket, POLLOUT, 0};
    const int firstSliceMs = timeoutMs < kReceiveSliceMs ? timeoutMs : kReceiveSliceMs;
    const int ready = ::poll(&waiting, 1, firstSliceMs);
    if (ready < 0 && errno != EINTR) return false;
    // A connect made within the first slice that reports neither an error nor a hang-up has
    // succeeded: its status need not be asked for.
    if (ready > 0 && (waiting.revents & (POLLERR | POLLHUP)) == 0 &&
        (waiting.revents & POLLOUT) != 0)
      return ::fcntl(socket, F_SETFL, 0) == 0;
    const WaitOutcome outcome =
        ready > 0 ? WaitOutcome::Ready : WaitForSocket(socket, POLLOUT, deadline, cancel);
    switch (outcome) {
      case WaitOutcome::Ready:
        break;
      case WaitOutcome::TimedOut:
        log.Write(
            "Connecting to " + LogSafeText(host) + " timed out after " + DescribeWait(timeoutMs),
            0);
        return false;
      case WaitOutcome::Cancelled:
      case WaitOutcome::Failed:
        return false;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
      return false;
  }
  return ::fcntl(socket, F_SETFL, 0) == 0;
}

}  // namespace

int filladdr(sockaddr_in& address, const char* host, std::uint16_t port, LogSink& log) {
  if (host == nullptr) host = "";
  address.sin_family = AF_INET;
  if (!ReadDottedHost(host, address.sin_addr) && !LookUpByName(host, address.sin_addr, log))
    return 0;
  address.sin_port = port == 0 ? DefaultHttpPort() : htons(port);
  return 1;
}

bool ReadDottedHost(const char* host, in_addr& address) {
  unsigned char bytes[4];
  if (!ReadDottedQuad(host, bytes)) return false;
  std::memcpy(&address, bytes, sizeof bytes);
  return true;
}

int ConnectToHost(int& socket, const std::string& host, std::uint16_t port,
                  const std::atomic<int>* cancel, int timeoutMs, LogSink& log) {
  socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (socket < 0) {
    socket = kNoSocket;
    log.Write("socket() failed", 0);
    return -1;
  }
  // Each request goes out at once: without it, a request written right after the last flight of
  // a resumed TLS 1.2 handshake waits for the server's delayed acknowledgement, about 40 ms.
  const int noDelay = 1;
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
  sockaddr_in address{};
  if (!filladdr(address, host.c_str(), port, log)) {
    log.Write("filladdr() failed", 0);
    CloseSocket(socket);
    return -1;
  }
  if (!ConnectWithin(socket, address, timeoutMs, host, cancel, log)) {
    CloseSocket(socket);
    return -1;
  }
  return 0;
}

void CloseSocket(int& socket) {
  if (socket == kNoSocket) return;
  ::close(socket);
  socket = kNoSocket;
}

std::string PeerAddress(int socket) {
  sockaddr_storage peer{};
  socklen_t size = sizeof peer;
  if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return "";
  char text[NI_MAXHOST];
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&peer), size, text, sizeof text, nullptr, 0,
                    NI_NUMERICHOST) != 0)
    return "";
  return text;
}
