// ReadHttpHeader on a 300-byte response header over a connected socket pair (a Unix socket
// pair and a loopback TCP connection): time per header, and recv() and poll() calls per header,
// counted by wrappers that the linker puts in front of the C library's functions
// (-Wl,--wrap=recv,--wrap=poll) for this program only. After each header the benchmark checks
// that the next byte on the socket is the body's first.
//
// For comparison, the one-byte-per-receive reading with a search of the whole text after every
// byte, which is the simplest reading that never takes a byte of the body.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "net/http_header.h"

namespace {
long g_recvCalls = 0;
long g_pollCalls = 0;
}  // namespace

extern "C" {
ssize_t __real_recv(int socket, void* buffer, size_t length, int flags);
int __real_poll(struct pollfd* fds, nfds_t count, int timeout);

ssize_t __wrap_recv(int socket, void* buffer, size_t length, int flags) {
  ++g_recvCalls;
  return __real_recv(socket, buffer, length, flags);
}

int __wrap_poll(struct pollfd* fds, nfds_t count, int timeout) {
  ++g_pollCalls;
  return __real_poll(fds, count, timeout);
}
}

namespace {

constexpr std::size_t kHeaderBytes = 300;
const std::string kBody = "BODY-FIRST-BYTES";

// A plausible server header of exactly 300 bytes, ending in CR LF CR LF.
std::string Header() {
  std::string header =
      "HTTP/1.1 200 OK\r\n"
      "Server: nginx/1.22.1\r\n"
      "Date: Mon, 02 Jun 2025 10:00:00 GMT\r\n"
      "Content-Type: text/html\r\n"
      "Content-Length: 4096\r\n"
      "Last-Modified: Mon, 02 Jun 2025 09:59:00 GMT\r\n"
      "Connection: close\r\n"
      "ETag: \"665c4294-1000\"\r\n"
      "Accept-Ranges: bytes\r\n";
  const std::string padStart = "X-Pad: ";
  const std::size_t fixed = header.size() + padStart.size() + 4;
  header += padStart + std::string(kHeaderBytes - fixed, 'p') + "\r\n\r\n";
  return header;
}

struct SocketPair {
  int reader = -1;
  int writer = -1;
  ~SocketPair() {
    if (reader >= 0) ::close(reader);
    if (writer >= 0) ::close(writer);
  }
};

bool MakeUnixPair(SocketPair& pair) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return false;
  pair.reader = fds[0];
  pair.writer = fds[1];
  return true;
}

bool MakeTcpPair(SocketPair& pair) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listener < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bool ok = ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listener, 1) == 0 &&
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  if (ok) {
    pair.reader = ::socket(AF_INET, SOCK_STREAM, 0);
    ok = pair.reader >= 0 &&
         ::connect(pair.reader, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  if (ok) {
    pair.writer = ::accept(listener, nullptr, nullptr);
    ok = pair.writer >= 0;
    int one = 1;
    if (ok) ::setsockopt(pair.writer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ::close(listener);
  return ok;
}

bool WriteAll(int socket, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::write(socket, bytes.data() + sent, bytes.size() - sent);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads the body that follows the header with read(), which the wrappers do not count.
bool BodyFollows(int socket) {
  std::string got(kBody.size(), '\0');
  std::size_t have = 0;
  while (have < got.size()) {
    ssize_t n = ::read(socket, got.data() + have, got.size() - have);
    if (n <= 0) return false;
    have += static_cast<std::size_t>(n);
  }
  return got == kBody;
}

// The reference reading: one byte per receive, the whole text searched after each byte.
int ReadHeaderByteByByte(int socket) {
  std::string text;
  char byte = 0;
  while (::recv(socket, &byte, 1, 0) == 1 && byte != '\n') text += byte;
  for (;;) {
    if (::recv(socket, &byte, 1, 0) != 1) return 0;
    text += byte;
    if (text.find("\r\n\r\n") != std::string::npos) return 200;
  }
}

template <typename Read>
void MeasureHeaders(benchmark::State& state, bool (*makePair)(SocketPair&), Read read) {
  SocketPair pair;
  if (!makePair(pair)) {
    state.SkipWithError("cannot make the socket pair");
    return;
  }
  const std::string response = Header() + kBody;
  long recvCalls = 0;
  long pollCalls = 0;
  for (auto _ : state) {
    if (!WriteAll(pair.writer, response)) {
      state.SkipWithError("write failed");
      return;
    }
    const long recvBefore = g_recvCalls;
    const long pollBefore = g_pollCalls;
    const auto start = std::chrono::steady_clock::now();
    const int status = read(pair.reader);
    const auto end = std::chrono::steady_clock::now();
    recvCalls += g_recvCalls - recvBefore;
    pollCalls += g_pollCalls - pollBefore;
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    if (status != 200 || !BodyFollows(pair.reader)) {
      state.SkipWithError("the header was not read exactly");
      return;
    }
  }
  const double headers = static_cast<double>(state.iterations());
  state.counters["recv_per_header"] = static_cast<double>(recvCalls) / headers;
  state.counters["poll_per_header"] = static_cast<double>(pollCalls) / headers;
}

int ReadWithEngine(int socket) {
  std::string contentType, statusLine, location;
  return ReadHttpHeader(socket, contentType, statusLine, location);
}

void BM_ReadHttpHeaderUnixPair(benchmark::State& state) {
  MeasureHeaders(state, MakeUnixPair, ReadWithEngine);
}
BENCHMARK(BM_ReadHttpHeaderUnixPair)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ReadHttpHeaderTcpLoopback(benchmark::State& state) {
  MeasureHeaders(state, MakeTcpPair, ReadWithEngine);
}
BENCHMARK(BM_ReadHttpHeaderTcpLoopback)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ByteByByteReferenceUnixPair(benchmark::State& state) {
  MeasureHeaders(state, MakeUnixPair, ReadHeaderByteByByte);
}
BENCHMARK(BM_ByteByByteReferenceUnixPair)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
