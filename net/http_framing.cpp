#include "net/http_framing.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/text_util.h"
#include "net/http_header.h"

namespace {

// The most bytes taken from below at a time while a frame line is read.
constexpr std::size_t kFrameReadSize = 4096;

constexpr long long kLargestLength = 1LL << 62;

// The comma-separated items of a field value, trimmed and lower-cased, empty ones left out.
void AppendItems(std::string_view value, std::vector<std::string>& items) {
  while (!value.empty()) {
    const std::size_t comma = value.find(',');
    const std::string_view item = TrimBlanks(value.substr(0, comma));
    if (!item.empty()) items.push_back(LowerCopy(item));
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
}

bool ReadLength(std::string_view digits, long long& length) {
  if (digits.empty()) return false;
  long long value = 0;
  for (char c : digits) {
    if (!IsAsciiDigit(c)) return false;
    const int digit = c - '0';
    if (value > (kLargestLength - digit) / 10) return false;  // looked at before the step
    value = value * 10 + digit;
  }
  length = value;
  return true;
}

}  // namespace

bool ReadChunkSize(std::string_view line, long long& size) {
  line = TrimBlanks(line.substr(0, line.find(';')));
  if (line.empty()) return false;
  while (line.size() > 1 && line.front() == '0') line.remove_prefix(1);
  if (line.size() > 15) return false;  // 15 digits stay below 2^60
  long long value = 0;
  for (char c : line) {
    const int digit = HexValue(c);
    if (digit < 0) return false;
    value = value * 16 + digit;
  }
  size = value;
  return true;
}

std::string BuildKeptGetRequest(const std::string& path, const std::string& host,
                                std::uint16_t port, std::uint16_t defaultPort,
                                std::string_view ifModifiedSince, long long rangeStart,
                                const RequestExtras* extras) {
  const bool portShown = port != 0 && port != defaultPort;
  std::string request = BuildGetRequest(path, portShown ? host + ":" + std::to_string(port) : host,
                                        ifModifiedSince, rangeStart, extras);
  // The target is sent percent-encoded, so the version's blank is the request line's second one.
  const std::size_t version = request.find(" HTTP/1.0\r\n");
  request.replace(version, 9, " HTTP/1.1");
  return request;
}

ResponseFraming ReadResponseFraming(std::string_view header, int status) {
  ResponseFraming framing;
  const std::size_t firstEnd = header.find('\n');
  const std::string_view statusLine = header.substr(0, firstEnd);
  const bool http11 = statusLine.starts_with("HTTP/1.1") || statusLine.starts_with("http/1.1");

  std::vector<std::string> codings, lengths, connection;
  std::string_view rest = firstEnd == std::string_view::npos ? "" : header.substr(firstEnd + 1);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? "" : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string name = LowerCopy(TrimBlanks(line.substr(0, colon)));
    const std::string_view value = line.substr(colon + 1);
    if (name == "transfer-encoding")
      AppendItems(value, codings);
    else if (name == "content-length")
      AppendItems(value, lengths);
    else if (name == "connection")
      AppendItems(value, connection);
  }

  const auto said = [&connection](const char* token) {
    return std::find(connection.begin(), connection.end(), token) != connection.end();
  };
  if ((status >= 100 && status < 200) || status == 204 || status == 304) {
    framing.end = BodyEnd::AtLength;
    framing.length = 0;
  } else if (!codings.empty()) {
    framing.end = codings.back() == "chunked" ? BodyEnd::Chunked : BodyEnd::AtClose;
  } else if (!lengths.empty()) {
    long long length = 0;
    bool agreed = ReadLength(lengths.front(), length);
    for (const std::string& other : lengths) agreed = agreed && other == lengths.front();
    if (agreed) {
      framing.end = BodyEnd::AtLength;
      framing.length = length;
    }
  }
  // A 1xx answer is followed by the real one, which this reader does not wait for.
  const bool interim = status >= 100 && status < 200;
  const bool framedTwice = !codings.empty() && !lengths.empty();
  framing.keepsOpen = framing.end != BodyEnd::AtClose && !interim && !framedTwice &&
                      !said("close") && (http11 || said("keep-alive"));
  return framing;
}

FramedBodyStream::FramedBodyStream(ByteStream& below, const ResponseFraming& framing)
    : below_(below), end_(framing.end) {
  if (end_ == BodyEnd::AtLength) {
    left_ = framing.length;
    // An empty body is done at once, so the first Receive answers Closed without waiting on the
    // stream below.
    state_ = left_ > 0 ? State::Data : State::Done;
  } else if (end_ == BodyEnd::Chunked) {
    state_ = State::SizeLine;
  }
}

ReceiveResult FramedBodyStream::Receive(char* buffer, std::size_t size,
                                        const std::atomic<int>* cancel) {
  // A cancel is the stream below's to answer, where it would wait: what has come, the body's
  // framed end among it, is given as ever.
  switch (end_) {
    case BodyEnd::AtClose:
      return below_.Receive(buffer, size, cancel);
    case BodyEnd::Chunked:
      return ReceiveChunked(buffer, size, cancel);
    case BodyEnd::AtLength:
      break;
  }
  return ReceiveLength(buffer, size, cancel);
}

ReceiveResult FramedBodyStream::Peek(char*, std::size_t, const std::atomic<int>*) {
  return {ReceiveOutcome::Failed, 0};
}

ReceiveFailure FramedBodyStream::LastFailure() const {
  switch (state_) {
    case State::Broken:
      return {};
    case State::Cut:
      return {ReceiveFailure::Kind::CutShort,
              end_ == BodyEnd::Chunked ? "chunked" : "Content-Length"};
    case State::Unasked:
      return {ReceiveFailure::Kind::Unrequested, ""};
    default:
      return below_.LastFailure();
  }
}

// Breaking is final for a chunked body: the state stays Broken and each later receive fails.
ReceiveResult FramedBodyStream::Break() {
  state_ = State::Broken;
  held_.clear();
  return {ReceiveOutcome::Failed, 0};
}

ReceiveResult FramedBodyStream::EndedShort(const ReceiveResult& got) {
  if (got.outcome != ReceiveOutcome::Closed) return got;
  state_ = State::Cut;
  held_.clear();
  return {ReceiveOutcome::Failed, 0};
}

ReceiveResult FramedBodyStream::ReportEnd() {
  if (held_.empty() && !below_.DataWaiting()) return {ReceiveOutcome::Closed, 0};
  state_ = State::Unasked;
  held_.clear();
  return {ReceiveOutcome::Failed, 0};
}

ReceiveResult FramedBodyStream::ReceiveLength(char* buffer, std::size_t size,
                                              const std::atomic<int>* cancel) {
  if (state_ == State::Done) return ReportEnd();
  if (state_ != State::Data) return {ReceiveOutcome::Failed, 0};
  const auto wanted =
      static_cast<std::size_t>(std::min<long long>(left_, static_cast<long long>(size)));
  const ReceiveResult got = below_.Receive(buffer, wanted, cancel);
  if (got.outcome != ReceiveOutcome::Data) return EndedShort(got);
  left_ -= static_cast<long long>(got.bytes);
  if (left_ == 0) state_ = State::Done;
  return got;
}

bool FramedBodyStream::TakeLine(std::string& line, ReceiveResult& ended,
                                const std::atomic<int>* cancel) {
  for (;;) {
    const std::size_t end = held_.find('\n');
    if (end != std::string::npos) {
      // However the receives cut it, a line longer than the bound is refused.
      if (end > kMaxChunkFrameLine) {
        ended = Break();
        return false;
      }
      line.assign(held_, 0, end);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      held_.erase(0, end + 1);
      return true;
    }
    if (held_.size() > kMaxChunkFrameLine) {
      ended = Break();
      return false;
    }
    char block[kFrameReadSize];
    const ReceiveResult got = below_.Receive(block, sizeof block, cancel);
    if (got.outcome != ReceiveOutcome::Data) {
      ended = EndedShort(got);
      return false;
    }
    held_.append(block, got.bytes);
  }
}

ReceiveResult FramedBodyStream::ReceiveChunked(char* buffer, std::size_t size,
                                               const std::atomic<int>* cancel) {
  std::string line;
  ReceiveResult ended{ReceiveOutcome::Failed, 0};
  for (;;) {
    switch (state_) {
      case State::Broken:
      case State::Cut:
      case State::Unasked:
        return {ReceiveOutcome::Failed, 0};
      case State::Done:
        return ReportEnd();
      case State::SizeLine: {
        if (!TakeLine(line, ended, cancel)) return ended;
        long long chunk = 0;
        if (!ReadChunkSize(line, chunk)) return Break();
        left_ = chunk;
        state_ = chunk == 0 ? State::Trailer : State::Data;
        break;
      }
      case State::Data: {
        const auto wanted =
            static_cast<std::size_t>(std::min<long long>(left_, static_cast<long long>(size)));
        ReceiveResult got{ReceiveOutcome::Data, 0};
        if (!held_.empty()) {
          got.bytes = std::min(wanted, held_.size());
          std::memcpy(buffer, held_.data(), got.bytes);
          held_.erase(0, got.bytes);
        } else {
          got = below_.Receive(buffer, wanted, cancel);
          if (got.outcome != ReceiveOutcome::Data) return EndedShort(got);
        }
        left_ -= static_cast<long long>(got.bytes);
        if (left_ == 0) state_ = State::DataEnd;
        return got;
      }
      case State::DataEnd:
        if (!TakeLine(line, ended, cancel)) return ended;
        if (!line.empty()) return Break();
        state_ = State::SizeLine;
        break;
      case State::Trailer:
        if (!TakeLine(line, ended, cancel)) return ended;
        if (line.empty()) {
          state_ = State::Done;
          return ReportEnd();
        }
        trailerBytes_ += line.size() + 2;
        if (trailerBytes_ > kMaxChunkTrailerBytes) return Break();
        break;
    }
  }
}
