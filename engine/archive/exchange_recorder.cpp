#include "engine/archive/exchange_recorder.h"

#include <algorithm>
#include <utility>

#include "base/text_util.h"
#include "net/http_header.h"

namespace {

// The status code of a status line ("HTTP/1.1 200 OK"): the three digits after its first blank;
// 0 when it has none.
int StatusCodeOf(std::string_view header) {
  if (!EqualsIgnoringAsciiCase(header.substr(0, 5), "http/")) return 0;
  const std::size_t blank = header.find(' ');
  if (blank == std::string_view::npos || header.size() < blank + 4) return 0;
  int code = 0;
  for (const char c : header.substr(blank + 1, 3)) {
    if (!IsAsciiDigit(c)) return 0;
    code = code * 10 + (c - '0');
  }
  return code;
}

// The media type of the header's first Content-Type line, lower-cased and without parameters.
std::string MediaTypeOf(std::string_view header) {
  for (std::size_t begin = header.find('\n'); begin != std::string_view::npos;) {
    const std::size_t end = header.find('\n', begin + 1);
    const std::string_view line = header.substr(begin + 1, end - begin - 1);
    begin = end;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos ||
        !EqualsIgnoringAsciiCase(line.substr(0, colon), "content-type"))
      continue;
    std::string_view value = line.substr(colon + 1);
    value = TrimWhiteSpace(value.substr(0, value.find(';')));
    return LowerCopy(value);
  }
  return "";
}

// Where the header ends in `header` (just past its first empty line, ended by CR LF or a bare LF),
// looked for from `from` on; npos while it has not.
std::size_t HeaderEndIn(std::string_view header, std::size_t from) {
  for (std::size_t at = header.find('\n', from); at != std::string_view::npos;
       at = header.find('\n', at + 1)) {
    if (at + 1 < header.size() && header[at + 1] == '\n') return at + 2;
    if (at + 2 < header.size() && header[at + 1] == '\r' && header[at + 2] == '\n') return at + 3;
  }
  return std::string_view::npos;
}

}  // namespace

std::string_view TruncationText(Truncation truncation) {
  switch (truncation) {
    case Truncation::Length:
      return "length";
    case Truncation::Time:
      return "time";
    case Truncation::Disconnect:
      return "disconnect";
    case Truncation::None:
      break;
  }
  return "";
}

ExchangeRecorder::ExchangeRecorder(std::string url, std::string peer, std::time_t date)
    : url_(std::move(url)), peer_(std::move(peer)), date_(date) {}

void ExchangeRecorder::Sent(std::string_view bytes) { request_.append(bytes); }

void ExchangeRecorder::Received(const char* data, std::size_t size) {
  block_.Append(data, size);
  blockDigest_.Add(data, size);
  std::size_t used = 0;
  while (used < size && phase_ == Phase::Header) used += TakeHeader(data + used, size - used);
  if (phase_ == Phase::Body && used < size) TakeBody(data + used, size - used);
}

void ExchangeRecorder::Ended(ReceiveOutcome outcome) {
  if (outcome == ReceiveOutcome::TimedOut) timedOut_ = true;
  if (phase_ == Phase::Body && framing_.end == BodyEnd::AtClose &&
      outcome == ReceiveOutcome::Closed)
    complete_ = true;
}

std::size_t ExchangeRecorder::TakeHeader(const char* data, std::size_t size) {
  const std::size_t before = header_.size();
  header_.append(data, size);
  // An empty line that began in the bytes before may end in these.
  const std::size_t end = HeaderEndIn(header_, before >= 2 ? before - 2 : 0);
  if (end == std::string::npos) {
    if (header_.size() > kMaxHeaderBytes) {  // no header any reader takes
      phase_ = Phase::Unread;
      header_.clear();
    }
    return size;
  }
  header_.resize(end);
  HeaderEnded();
  return end - before;
}

void ExchangeRecorder::HeaderEnded() {
  status_ = StatusCodeOf(header_);
  if (status_ == 0) {
    phase_ = Phase::Unread;
  } else if (status_ >= 100 && status_ < 200 && status_ != 101) {
    status_ = 0;  // an interim answer: the final one follows
  } else {
    framing_ = ReadResponseFraming(header_, status_);
    mime_ = MediaTypeOf(header_);
    left_ = framing_.length;
    complete_ = framing_.end == BodyEnd::AtLength && left_ == 0;
    phase_ = Phase::Body;
  }
  header_.clear();
  header_.shrink_to_fit();
}

void ExchangeRecorder::TakeBody(const char* data, std::size_t size) {
  if (complete_) return;  // past the framed end: in the block, of no payload
  switch (framing_.end) {
    case BodyEnd::AtLength: {
      const auto take = static_cast<std::size_t>(std::min(left_, static_cast<long long>(size)));
      AddPayload(data, take);
      left_ -= static_cast<long long>(take);
      complete_ = left_ == 0;
      return;
    }
    case BodyEnd::Chunked:
      chunks_.Feed(data, size,
                   [this](const char* bytes, std::size_t count) { AddPayload(bytes, count); });
      complete_ = chunks_.Ended();
      return;
    case BodyEnd::AtClose:
      AddPayload(data, size);
      return;
  }
}

void ExchangeRecorder::AddPayload(const char* data, std::size_t size) {
  payloadDigest_.Add(data, size);
  payloadBytes_ += static_cast<long long>(size);
}

std::optional<std::string> ExchangeRecorder::PayloadDigest() const {
  if (!HeaderCame()) return std::nullopt;
  return payloadDigest_.Labelled();
}
