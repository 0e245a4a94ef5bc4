#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log/log_sink.h"
#include "net/byte_stream.h"
#include "net/socket_io.h"

// A header longer than this without its blank line ends like a connection closed before it.
inline constexpr std::size_t kMaxHeaderBytes = 65536;

// What a request carries beside its fixed lines (the runner's identity, cookie, login and proxy
// options); empty, the request is the fixed one, byte for byte.
struct RequestExtras {
  // The request target in absolute form ("http://host:8080/path"), for a proxy; empty for the
  // path. Sent percent-encoded as the path is.
  std::string absoluteTarget;
  // In place of "Quorrel 1.0 Beta" in the User-Agent line; an empty one leaves the line out.
  std::optional<std::string> userAgent;
  // Further lines, "Name: value" each without its line end: one named as a fixed line (Accept,
  // User-Agent, Host; the name in any letter case) takes that line's place, the others follow
  // the fixed lines in their order.
  std::vector<std::string> lines;

  bool empty() const { return absoluteTarget.empty() && !userAgent && lines.empty(); }
};

// Builds the fixed HTTP/1.0 GET request. Bytes of path and host outside printable ASCII
// (below 0x21, 0x7F and above) are sent as %XX. A conditional request (`ifModifiedSince` not
// empty: an HTTP-date) carries "If-Modified-Since: <date>" after the Host line; a request for the
// rest of a file from its byte `rangeStart` on (above 0) carries "Range: bytes=<rangeStart>-"
// there. `extras`, when given and not empty, changes the request as RequestExtras says.
std::string BuildGetRequest(const std::string& path, const std::string& host,
                            std::string_view ifModifiedSince = {}, long long rangeStart = 0,
                            const RequestExtras* extras = nullptr);

// A path (or an absolute target) as the request line sends it: bytes outside printable ASCII
// as %XX.
std::string RequestTargetOf(const std::string& path);

// Sends the GET request for path on host in one send; the result is not examined.
void SendGetRequest(ByteStream& stream, const std::string& path, const std::string& host,
                    std::string_view ifModifiedSince = {}, long long rangeStart = 0,
                    const RequestExtras* extras = nullptr);
void SendGetRequest(int socket, const std::string& path, const std::string& host);

// What ReadHttpHeader needs beside the stream: the host (for its own log lines), the stop flag
// that cuts a wait short, when the whole header must have come, and the receive time-out (the
// one the stream was made with). Without a deadline it is one receive time-out from the start of
// the read; a TLS connection sets it before its handshake, which so counts against the same
// time-out. The reader's own lines go to `log`, the activity log when it is null.
struct HeaderReadContext {
  std::string host;
  const std::atomic<int>* cancel = nullptr;
  std::chrono::steady_clock::time_point deadline{};
  int receiveTimeoutMs = NetTimeouts{}.receiveMs;
  LogSink* log = nullptr;
  // The header is read as HTTP/1.1 reads it, for a connection kept open: a line ends in CR LF or
  // in a bare LF, the header at its first empty line (right after the status line, too), and
  // the fields are read from lines ended either way. Interim answers (1xx but 101) are read past
  // to the final one, all of them within the same deadline and size cap. Off, the reader of the
  // HTTP/1.0 request reads as it always has.
  bool asHttp11 = false;
};

// How a header read ended.
enum class HeaderEnd {
  Complete,   // the blank line came
  NotHttp,    // the first line came, without a blank or tab in it
  Closed,     // the connection closed first
  Failed,     // a receive failed first
  TimedOut,   // the receive time-out ran out first
  TooLong,    // the size cap came first
  Cancelled,  // *cancel cut it short
};

// A header that announces no body length, or none that reads as one.
inline constexpr long long kNoContentLength = -1;
// The largest Content-Length taken as one; a larger value is read as none.
inline constexpr long long kMaxContentLength = 1LL << 62;

// What a header read found out beside the status code and the two fields.
struct HeaderFacts {
  HeaderEnd end = HeaderEnd::Closed;
  // The value of the header's Content-Length line: decimal digits alone, blanks around them
  // allowed, at most kMaxContentLength; lines that disagree, or any other value, give
  // kNoContentLength.
  long long contentLength = kNoContentLength;
  // The value of the header's first Last-Modified line (the name in any letter case), blanks
  // around it left out; empty for none.
  std::string lastModified;
  // The same of the first Retry-After line: when the server would have the request made again.
  std::string retryAfter;
  // The value of the header's first Content-Range line likewise; empty for none.
  std::string contentRange;
  // The values of every Set-Cookie line, in order, for the run's cookies.
  std::vector<std::string> setCookies;
  // The values of every WWW-Authenticate and every Proxy-Authenticate line, in order: the
  // challenges of a 401 and a 407.
  std::vector<std::string> authenticate;
  std::vector<std::string> proxyAuthenticate;
};

// Reads the status line and header block from the stream, consuming exactly up to and including the
// first CR LF CR LF (with `asHttp11`, the end of the first empty line), so the next byte received
// is the body's first. Returns the status code, or 0
// when no complete header came. statusLine is the first line without its LF (a CR stays);
// contentType is lower-cased; location keeps its letter case. A time-out (the whole header, too,
// has to come within the receive time-out), the size cap or a cancel ends like a closed
// connection; the first two log a line at level 2 naming the host, and so does a receive that
// fails in TLS ("TLS with <host> failed: <reason>"). `facts`, when given, learns how the read
// ended and the Content-Length. When `received` is given it gets the whole header as it came,
// from the status line to the blank line (empty when the header was not complete). With
// `asHttp11`, all of this is of the final answer; where the read ends after an interim answer
// and before the final one's first byte, statusLine is the interim one's.
int ReadHttpHeader(ByteStream& stream, std::string& contentType, std::string& statusLine,
                   std::string& location, const HeaderReadContext& context = {},
                   HeaderFacts* facts = nullptr, std::string* received = nullptr);
// The same on a plain socket.
int ReadHttpHeader(int socket, std::string& contentType, std::string& statusLine,
                   std::string& location, const HeaderReadContext& context = {});
