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
#include <vector>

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

// The lookup of a name, or of a bracketed literal (`numeric`), for the families kept, with the
// port set in each address; false after the lookup's line, which names `shownHost`.
bool LookUp(const std::string& name, const std::string& shownHost, bool numeric,
            AddressFamilies families, in_port_t port, std::vector<HostAddress>& addresses,
            LogSink& log) {
  addrinfo hints{};
  hints.ai_family = families == AddressFamilies::Inet4Only   ? AF_INET
                    : families == AddressFamilies::Inet6Only ? AF_INET6
                                                             : AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  if (numeric) hints.ai_flags = AI_NUMERICHOST;
  addrinfo* found = nullptr;
  const int code = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
  if (code == 0) {
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
      if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) continue;
      if (entry->ai_addrlen > sizeof(sockaddr_storage)) continue;
      HostAddress address;
      std::memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
      address.length = entry->ai_addrlen;
      if (address.family() == AF_INET)
        reinterpret_cast<sockaddr_in*>(&address.storage)->sin_port = port;
      else
        reinterpret_cast<sockaddr_in6*>(&address.storage)->sin6_port = port;
      addresses.push_back(address);
    }
    ::freeaddrinfo(found);
  }
  if (addresses.empty()) {
    log.Write(LookupFailureMessage(code, shownHost.c_str()), 0);
    return false;
  }
  return true;
}

bool SameAddress(const HostAddress& a, const HostAddress& b) {
  return a.length == b.length && std::memcmp(&a.storage, &b.storage, a.length) == 0;
}

// One connect of a race, begun on a non-blocking socket of its own.
struct Attempt {
  int socket = kNoSocket;  // kNoSocket: it failed at once
  bool connected = false;  // it connected at once
  bool noSocket = false;   // no socket could be made for it
};

Attempt StartConnect(const HostAddress& address) {
  Attempt attempt;
  attempt.socket = ::socket(address.family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (attempt.socket < 0) {
    attempt.socket = kNoSocket;
    attempt.noSocket = true;
    return attempt;
  }
  // Each request goes out at once: without it, a request written right after the last flight of
  // a resumed TLS 1.2 handshake waits for the server's delayed acknowledgement, about 40 ms.
  const int noDelay = 1;
  ::setsockopt(attempt.socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
  if (::connect(attempt.socket, reinterpret_cast<const sockaddr*>(&address.storage),
                address.length) == 0)
    attempt.connected = true;
  else if (errno != EINPROGRESS && errno != EINTR)
    CloseSocket(attempt.socket);
  return attempt;
}

// Whether a connect that was waited for has succeeded: the socket's pending error tells.
bool Succeeded(int socket) {
  int error = 0;
  socklen_t length = sizeof error;
  return ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

// The race of ConnectToFirstAnswering: the connects begun and not yet ended, the next address,
// and the winner. Whatever it still holds when it ends is closed.
class ConnectRace {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ConnectRace(const std::vector<HostAddress>& addresses) : addresses_(addresses) {}
  ~ConnectRace() {
    for (pollfd& waiting : pending_) ::close(waiting.fd);
    CloseSocket(winner_);
  }
  ConnectRace(const ConnectRace&) = delete;
  ConnectRace& operator=(const ConnectRace&) = delete;

  // Begins what is due: the next connect when none is pending or the delay after the last one
  // has passed, and after one that failed at once the next at once. A connect that succeeds at
  // once is the winner.
  void StartDue(Clock::time_point now, LogSink& log) {
    while (winner_ == kNoSocket && next_ < addresses_.size() &&
           (pending_.empty() || now >= nextStart_)) {
      const Attempt attempt = StartConnect(addresses_[next_++]);
      // One line for the race, however many of its addresses got no socket.
      if (attempt.noSocket && !socketLineWritten_) log.Write("socket() failed", 0);
      socketLineWritten_ = socketLineWritten_ || attempt.noSocket;
      if (attempt.connected) {
        winner_ = attempt.socket;
      } else if (attempt.socket != kNoSocket) {
        pending_.push_back(pollfd{attempt.socket, POLLOUT, 0});
        nextStart_ = now + std::chrono::milliseconds(kConnectionAttemptDelayMs);
      }
    }
  }

  // Waits up to waitMs, less when the next connect is due sooner, for pending connects to end. A
  // failed one is closed, and the next connect is then due at once. False when poll failed.
  bool Wait(int waitMs, Clock::time_point now) {
    if (next_ < addresses_.size()) {
      const long long untilNext =
          std::chrono::ceil<std::chrono::milliseconds>(nextStart_ - now).count();
      if (untilNext < waitMs) waitMs = untilNext < 0 ? 0 : static_cast<int>(untilNext);
    }
    const int ready = ::poll(pending_.data(), pending_.size(), waitMs);
    if (ready < 0) return errno == EINTR;
    for (std::size_t i = 0; i < pending_.size() && winner_ == kNoSocket;) {
      if (pending_[i].revents == 0) {
        ++i;
        continue;
      }
      const int socket = pending_[i].fd;
      // POLLOUT with neither an error nor a hang-up is a connect made: its status need not be
      // asked for.
      const short events = pending_[i].revents;
      const bool made = (events & (POLLERR | POLLHUP)) == 0 && (events & POLLOUT) != 0;
      pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
      if (made || Succeeded(socket)) {
        winner_ = socket;
      } else {
        ::close(socket);
        nextStart_ = Clock::now();
      }
    }
    return true;
  }

  // A connect won, or every address was tried and every connect failed.
  bool Over() const {
    return winner_ != kNoSocket || (pending_.empty() && next_ == addresses_.size());
  }

  // The winner, the caller's from now on; kNoSocket when there is none.
  int TakeWinner() {
    const int socket = winner_;
    winner_ = kNoSocket;
    return socket;
  }

 private:
  const std::vector<HostAddress>& addresses_;
  std::vector<pollfd> pending_;
  std::size_t next_ = 0;
  Clock::time_point nextStart_{};
  int winner_ = kNoSocket;
  bool socketLineWritten_ = false;
};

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

bool ResolveHost(const std::string& host, std::uint16_t port, AddressFamilies families,
                 std::vector<HostAddress>& addresses, LogSink& log) {
  addresses.clear();
  const in_port_t networkPort = port == 0 ? DefaultHttpPort() : htons(port);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    return LookUp(host.substr(1, host.size() - 2), host, true, families, networkPort, addresses,
                  log);
  if (families != AddressFamilies::Inet6Only) {
    HostAddress dotted;
    sockaddr_in& address = *reinterpret_cast<sockaddr_in*>(&dotted.storage);
    if (ReadDottedHost(host.c_str(), address.sin_addr)) {
      address.sin_family = AF_INET;
      address.sin_port = networkPort;
      dotted.length = sizeof address;
      addresses.push_back(dotted);
      return true;
    }
  }
  return LookUp(host, host, false, families, networkPort, addresses, log);
}

std::vector<HostAddress> RaceOrder(const std::vector<HostAddress>& addresses) {
  std::vector<HostAddress> inet4, inet6;
  for (const HostAddress& address : addresses) {
    std::vector<HostAddress>& family = address.family() == AF_INET ? inet4 : inet6;
    bool seen = false;
    for (const HostAddress& earlier : family) seen = seen || SameAddress(earlier, address);
    if (!seen) family.push_back(address);
  }
  std::vector<HostAddress> order;
  for (std::size_t i = 0; i < inet4.size() || i < inet6.size(); ++i) {
    if (i < inet4.size()) order.push_back(inet4[i]);
    if (i < inet6.size()) order.push_back(inet6[i]);
  }
  if (order.size() > kMaxRacedAddresses) order.resize(kMaxRacedAddresses);
  return order;
}

int ConnectToFirstAnswering(const std::vector<HostAddress>& addresses, const std::string& host,
                            const std::atomic<int>* cancel, int timeoutMs, LogSink& log) {
  ConnectRace race(addresses);
  const auto deadline = ConnectRace::Clock::now() + std::chrono::milliseconds(timeoutMs);
  bool firstWait = true;
  for (;;) {
    const auto now = ConnectRace::Clock::now();
    race.StartDue(now, log);
    if (race.Over()) break;
    // A connect that completes within the first wait stands even when *cancel was set
    // meanwhile: the caller looks at the stop flag right after connecting.
    if (!firstWait && cancel && cancel->load()) return kNoSocket;
    const long long leftMs = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    if (leftMs <= 0 && !firstWait) {
      log.Write(
          "Connecting to " + LogSafeText(host) + " timed out after " + DescribeWait(timeoutMs), 0);
      return kNoSocket;
    }
    const int sliceMs = leftMs < kReceiveSliceMs ? static_cast<int>(leftMs) : kReceiveSliceMs;
    if (!race.Wait(sliceMs < 0 ? 0 : sliceMs, now)) return kNoSocket;
    firstWait = false;
  }
  int socket = race.TakeWinner();
  if (socket != kNoSocket && ::fcntl(socket, F_SETFL, 0) != 0) CloseSocket(socket);
  return socket;
}

int ConnectToHost(int& socket, const std::string& host, std::uint16_t port,
                  const std::atomic<int>* cancel, int timeoutMs, LogSink& log,
                  AddressFamilies families) {
  socket = kNoSocket;
  std::vector<HostAddress> addresses;
  if (!ResolveHost(host, port, families, addresses, log)) {
    log.Write("filladdr() failed", 0);
    return -1;
  }
  socket = ConnectToFirstAnswering(RaceOrder(addresses), host, cancel, timeoutMs, log);
  return socket == kNoSocket ? -1 : 0;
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
