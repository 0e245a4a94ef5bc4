#include "net/http_header.h"

#include <chrono>
#include <climits>
#include <cstddef>
#include <string_view>

#include "base/text_util.h"
#include "log/activity_log.h"
#include "net/socket_io.h"

namespace {

constexpr std::string_view kContentTypeKey = "content-type: ";
constexpr std::string_view kLocationKey = "location: ";
constexpr std::string_view kHeaderEnd = "\r\n\r\n";

// The most bytes looked at with one peek.
constexpr std::size_t kPeekBlock = 4096;

bool IsPrintableAscii(unsigned char c) { return c > 0x20 && c < 0x7F; }

void AppendPercentEncoded(std::string& out, const std::string& text) {
  for (char c : text) {
    if (IsPrintableAscii(static_cast<unsigned char>(c)))
      out += c;
    else
      AppendPercentEscape(out, c);
  }
}

// Leading white space, an optional sign, then digits up to the first non-digit; 0 without
// digits. A number beyond the range of int saturates.
int ReadStatusCode(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && IsWhiteSpace(text[at])) ++at;
  bool negative = at < text.size() && text[at] == '-';
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
  long long value = 0;
  for (; at < text.size() && IsAsciiDigit(text[at]); ++at) {
    value = value * 10 + (text[at] - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) return static_cast<int>(-value);
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// The value after the first occurrence of key in `lowered`, up to the next CR LF, taken from
// `source` (which has the same length): the header text itself or its lower-cased copy.
std::string FieldValue(const std::string& source, const std::string& lowered,
                       std::string_view key) {
  std::size_t at = lowered.find(key);
  if (at == std::string::npos) return "";
  std::size_t begin = at + key.size();
  std::size_t end = lowered.find("\r\n", begin);
  if (end == std::string::npos) end = lowered.size();
  return source.substr(begin, end - begin);
}

// The header read one byte at a time. The status line ends at the first LF, which is not kept;
// after it every byte is kept until the text ends in CR LF CR LF. As the status line holds no
// LF, an end found at the tail after each byte is the first one anywhere in the text. Read as
// HTTP/1.1, the header ends instead at the first line after the status line that is empty or a
// lone CR.
class HeaderScan {
 public:
  explicit HeaderScan(bool asHttp11) : asHttp11_(asHttp11) {}

  // The header as it came: the status line with its LF, then the rest.
  std::string Received() const {
    if (!inFields_) return text_;
    return text_.substr(0, statusLength_) + '\n' + text_.substr(statusLength_);
  }

  // Ended is never given by Feed: it stands for a read that the connection, a time-out, a
  // cancel or the size cap ended first.
  enum class Verdict { More, NoSeparator, Complete, Ended };

  Verdict Feed(char byte) {
    if (!inFields_) return FeedStatusLine(byte);
    text_ += byte;
    if (asHttp11_) return FeedHttp11Line(byte);
    return std::string_view(text_).ends_with(kHeaderEnd) ? Verdict::Complete : Verdict::More;
  }

  // The first line as far as it came.
  std::string StatusLine() const { return inFields_ ? text_.substr(0, statusLength_) : text_; }
  const std::string& text() const { return text_; }
  int statusCode() const { return statusCode_; }

 private:
  Verdict FeedStatusLine(char byte) {
    if (byte != '\n') {
      text_ += byte;
      return Verdict::More;
    }
    std::size_t separator = text_.find_first_of(" \t");
    if (separator == std::string::npos) return Verdict::NoSeparator;
    statusCode_ = ReadStatusCode(std::string_view(text_).substr(separator + 1));
    statusLength_ = text_.size();
    lineStart_ = statusLength_;
    inFields_ = true;
    return Verdict::More;
  }

  Verdict FeedHttp11Line(char byte) {
    if (byte != '\n') return Verdict::More;
    const std::size_t length = text_.size() - 1 - lineStart_;  // without the LF
    const bool empty = length == 0 || (length == 1 && text_[lineStart_] == '\r');
    lineStart_ = text_.size();
    return empty ? Verdict::Complete : Verdict::More;
  }

  bool asHttp11_;
  std::string text_;
  std::size_t statusLength_ = 0;
  std::size_t lineStart_ = 0;  // where the line being read begins (HTTP/1.1)
  bool inFields_ = false;
  int statusCode_ = 0;
};

// An answer that another follows on the same request: 1xx, but for 101, after which the
// connection speaks another protocol.
bool IsInterim(int status) { return status >= 100 && status < 200 && status != 101; }

// The header lines after the status line with every line end made CR LF.
std::string WithCrLfLines(std::string_view fields) {
  std::string lines;
  lines.reserve(fields.size() + 16);
  for (std::size_t at = 0; at < fields.size(); ++at) {
    if (fields[at] == '\n' && (at == 0 || fields[at - 1] != '\r')) lines += '\r';
    lines += fields[at];
  }
  return lines;
}

// Decimal digits alone, blanks around them allowed, at most kMaxContentLength; -1 otherwise.
long long ReadContentLengthValue(std::string_view value) {
  value = TrimBlanks(value);
  if (value.empty()) return kNoContentLength;
  long long length = 0;
  for (char c : value) {
    if (!IsAsciiDigit(c)) return kNoContentLength;
    const int digit = c - '0';
    if (length > (kMaxContentLength - digit) / 10) return kNoContentLength;
    length = length * 10 + digit;
  }
  return length;
}

// The value of the Content-Length lines among the header's CR LF lines (the status line is not
// one of them): the name in any letter case, directly followed by its colon. Lines that disagree
// leave the length unknown.
long long ContentLengthOf(std::string_view fields) {
  constexpr std::string_view kName = "content-length:";
  long long found = kNoContentLength;
  bool seen = false;
  for (std::size_t at = 0; at < fields.size();) {
    std::size_t end = fields.find("\r\n", at);
    if (end == std::string_view::npos) end = fields.size();
    const std::string_view line = fields.substr(at, end - at);
    at = end + 2;
    if (line.size() < kName.size() || LowerCopy(line.substr(0, kName.size())) != kName) continue;
    const long long length = ReadContentLengthValue(line.substr(kName.size()));
    if (seen && length != found) return kNoContentLength;
    found = length;
    seen = true;
  }
  return found;
}

// Hands `take` the value of each of the header's CR LF lines named `name` (lower case, with its
// colon), the name in any letter case, blanks around the value left out, until it returns false.
template <typename Take>
void EachFieldValue(std::string_view fields, std::string_view name, Take take) {
  for (std::size_t at = 0; at < fields.size();) {
    std::size_t end = fields.find("\r\n", at);
    if (end == std::string_view::npos) end = fields.size();
    const std::string_view line = fields.substr(at, end - at);
    at = end + 2;
    if (line.size() < name.size() || LowerCopy(line.substr(0, name.size())) != name) continue;
    if (!take(TrimBlanks(line.substr(name.size())))) return;
  }
}

// The value of the first line named `name`; empty for none.
std::string FirstFieldValue(std::string_view fields, std::string_view name) {
  std::string value;
  EachFieldValue(fields, name, [&value](std::string_view found) {
    value = found;
    return false;
  });
  return value;
}

// The values of every line named `name`, in order.
std::vector<std::string> AllFieldValues(std::string_view fields, std::string_view name) {
  std::vector<std::string> values;
  EachFieldValue(fields, name, [&values](std::string_view found) {
    values.emplace_back(found);
    return true;
  });
  return values;
}

// Whether the line "Name: value" is named `name` (any letter case), with its value.
bool IsNamed(std::string_view line, std::string_view name, std::string_view& value) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos ||
      !EqualsIgnoringAsciiCase(TrimBlanks(line.substr(0, colon)), name))
    return false;
  value = TrimBlanks(line.substr(colon + 1));
  return true;
}

// The request with its extras: the fixed lines, each replaced by an extra line of its name,
// then the other extra lines.
std::string RequestWithExtras(const std::string& path, const std::string& host,
                              std::string_view ifModifiedSince, long long rangeStart,
                              const RequestExtras& extras) {
  std::string accept = "text/*, image/*, */*";
  std::string agent = extras.userAgent.value_or("Quorrel 1.0 Beta");
  std::string hostValue;
  AppendPercentEncoded(hostValue, host);
  std::string others;
  for (const std::string& line : extras.lines) {
    std::string_view value;
    if (IsNamed(line, "accept", value))
      accept = value;
    else if (IsNamed(line, "user-agent", value))
      agent = value;
    else if (IsNamed(line, "host", value))
      hostValue = value;
    else
      others += line + "\r\n";
  }
  std::string request = "GET ";
  AppendPercentEncoded(request, extras.absoluteTarget.empty() ? path : extras.absoluteTarget);
  request += " HTTP/1.0\r\nAccept: " + accept + "\r\n";
  if (!agent.empty()) request += "User-Agent: " + agent + "\r\n";
  request += "Host: " + hostValue + "\r\n";
  if (!ifModifiedSince.empty()) {
    request += "If-Modified-Since: ";
    request += ifModifiedSince;
    request += "\r\n";
  }
  if (rangeStart > 0) request += "Range: bytes=" + std::to_string(rangeStart) + "-\r\n";
  return request + others + "\r\n";
}

HeaderEnd EndOfReceive(ReceiveOutcome outcome) {
  switch (outcome) {
    case ReceiveOutcome::Failed:
      return HeaderEnd::Failed;
    case ReceiveOutcome::TimedOut:
      return HeaderEnd::TimedOut;
    case ReceiveOutcome::Cancelled:
      return HeaderEnd::Cancelled;
    case ReceiveOutcome::Data:
    case ReceiveOutcome::Closed:
      break;
  }
  return HeaderEnd::Closed;
}

// Takes exactly `count` bytes that a peek has already shown.
ReceiveOutcome Consume(ByteStream& stream, std::size_t count, const HeaderReadContext& context) {
  char sink[kPeekBlock];
  while (count > 0) {
    ReceiveResult got = stream.Receive(sink, count, context.cancel);
    if (got.outcome != ReceiveOutcome::Data) return got.outcome;
    count -= got.bytes;
  }
  return ReceiveOutcome::Data;
}

LogSink& LogOf(const HeaderReadContext& context) {
  return context.log ? *context.log : ActivityLog();
}

void LogEndOfWait(ReceiveOutcome outcome, const ByteStream& stream,
                  const HeaderReadContext& context) {
  if (outcome == ReceiveOutcome::TimedOut) {
    LogOf(context).Write("Timed out after " + DescribeWait(context.receiveTimeoutMs) +
                             " waiting for the header from " + LogSafeText(context.host),
                         2);
  }
  if (outcome != ReceiveOutcome::Failed) return;
  const ReceiveFailure failure = stream.LastFailure();
  if (failure.kind == ReceiveFailure::Kind::Tls)
    LogOf(context).Write("TLS with " + LogSafeText(context.host) + " failed: " + failure.reason, 2);
}

// Feeds the scan from the stream, peeking a block at a time and then consuming exactly the
// bytes the scan took, so nothing past the header leaves the stream.
// A server that drips the header a byte at a time never lets a single receive time out, so the
// whole header is held to the receive time-out as well: it is looked at before every receive,
// so a header ends at most one receive time-out after its deadline.
// Read as HTTP/1.1, an interim answer is read past: the scan starts again for the final one, its
// status line kept in `interimLine` for a read that ends before the final one's first line.
HeaderScan::Verdict ScanHeader(ByteStream& stream, HeaderScan& scan,
                               const HeaderReadContext& context, HeaderEnd& end,
                               std::string& interimLine) {
  char block[kPeekBlock];
  std::size_t consumed = 0;
  const auto deadline =
      context.deadline != std::chrono::steady_clock::time_point{}
          ? context.deadline
          : std::chrono::steady_clock::now() + std::chrono::milliseconds(context.receiveTimeoutMs);
  for (;;) {
    if (std::chrono::steady_clock::now() >= deadline) {
      LogEndOfWait(ReceiveOutcome::TimedOut, stream, context);
      end = HeaderEnd::TimedOut;
      return HeaderScan::Verdict::Ended;
    }
    std::size_t room = kMaxHeaderBytes - consumed;
    if (room == 0) {
      LogOf(context).Write("Header from " + LogSafeText(context.host) + " is longer than " +
                               std::to_string(kMaxHeaderBytes) + " bytes",
                           2);
      end = HeaderEnd::TooLong;
      return HeaderScan::Verdict::Ended;
    }
    ReceiveResult peeked =
        stream.Peek(block, room < kPeekBlock ? room : kPeekBlock, context.cancel);
    if (peeked.outcome != ReceiveOutcome::Data) {
      LogEndOfWait(peeked.outcome, stream, context);
      end = EndOfReceive(peeked.outcome);
      return HeaderScan::Verdict::Ended;
    }
    HeaderScan::Verdict verdict = HeaderScan::Verdict::More;
    std::size_t taken = 0;
    while (taken < peeked.bytes && verdict == HeaderScan::Verdict::More)
      verdict = scan.Feed(block[taken++]);
    const ReceiveOutcome took = Consume(stream, taken, context);
    if (took != ReceiveOutcome::Data) {
      end = EndOfReceive(took);
      return HeaderScan::Verdict::Ended;
    }
    consumed += taken;
    if (verdict == HeaderScan::Verdict::Complete && context.asHttp11 &&
        IsInterim(scan.statusCode())) {
      interimLine = scan.StatusLine();
      scan = HeaderScan(true);  // the final answer follows
      continue;
    }
    if (verdict == HeaderScan::Verdict::Complete) end = HeaderEnd::Complete;
    if (verdict == HeaderScan::Verdict::NoSeparator) end = HeaderEnd::NotHttp;
    if (verdict != HeaderScan::Verdict::More) return verdict;
  }
}

}  // namespace

std::string RequestTargetOf(const std::string& path) {
  std::string target;
  AppendPercentEncoded(target, path);
  return target;
}

std::string BuildGetRequest(const std::string& path, const std::string& host,
                            std::string_view ifModifiedSince, long long rangeStart,
                            const RequestExtras* extras) {
  if (extras && !extras->empty())
    return RequestWithExtras(path, host, ifModifiedSince, rangeStart, *extras);
  std::string request = "GET ";
  AppendPercentEncoded(request, path);
  request += " HTTP/1.0\r\nAccept: text/*, image/*, */*\r\nUser-Agent: Quorrel 1.0 Beta\r\nHost: ";
  AppendPercentEncoded(request, host);
  request += "\r\n";
  if (!ifModifiedSince.empty()) {
    request += "If-Modified-Since: ";
    request += ifModifiedSince;
    request += "\r\n";
  }
  if (rangeStart > 0) request += "Range: bytes=" + std::to_string(rangeStart) + "-\r\n";
  request += "\r\n";
  return request;
}

void SendGetRequest(ByteStream& stream, const std::string& path, const std::string& host,
                    std::string_view ifModifiedSince, long long rangeStart,
                    const RequestExtras* extras) {
  stream.Send(BuildGetRequest(path, host, ifModifiedSince, rangeStart, extras));
}

void SendGetRequest(int socket, const std::string& path, const std::string& host) {
  SocketStream stream(socket);
  SendGetRequest(stream, path, host);
}

int ReadHttpHeader(ByteStream& stream, std::string& contentType, std::string& statusLine,
                   std::string& location, const HeaderReadContext& context, HeaderFacts* facts,
                   std::string* received) {
  contentType.clear();
  statusLine.clear();
  location.clear();
  if (received) received->clear();
  HeaderScan scan(context.asHttp11);
  HeaderFacts found;
  std::string interimLine;
  HeaderScan::Verdict verdict = ScanHeader(stream, scan, context, found.end, interimLine);
  statusLine = scan.StatusLine();
  if (statusLine.empty()) statusLine = interimLine;
  if (verdict == HeaderScan::Verdict::Complete) {
    // Read as HTTP/1.1, lines ended by a bare LF are read as those ended by CR LF.
    const std::string text = context.asHttp11
                                 ? statusLine + WithCrLfLines(scan.text().substr(statusLine.size()))
                                 : scan.text();
    const std::string lowered = LowerCopy(text);
    contentType = FieldValue(lowered, lowered, kContentTypeKey);
    location = FieldValue(text, lowered, kLocationKey);
    const std::string_view fields = std::string_view(text).substr(statusLine.size());
    found.contentLength = ContentLengthOf(fields);
    found.lastModified = FirstFieldValue(fields, "last-modified:");
    found.retryAfter = FirstFieldValue(fields, "retry-after:");
    found.contentRange = FirstFieldValue(fields, "content-range:");
    found.setCookies = AllFieldValues(fields, "set-cookie:");
    found.authenticate = AllFieldValues(fields, "www-authenticate:");
    found.proxyAuthenticate = AllFieldValues(fields, "proxy-authenticate:");
    if (received) *received = scan.Received();
  }
  if (facts) *facts = found;
  return verdict == HeaderScan::Verdict::Complete ? scan.statusCode() : 0;
}

int ReadHttpHeader(int socket, std::string& contentType, std::string& statusLine,
                   std::string& location, const HeaderReadContext& context) {
  SocketStream stream(socket, context.receiveTimeoutMs);
  return ReadHttpHeader(stream, contentType, statusLine, location, context);
}
