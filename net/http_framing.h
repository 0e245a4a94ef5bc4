#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/byte_stream.h"
#include "net/http_header.h"

// HTTP/1.1 on a connection kept open for more than one request: the request, how the response
// says where its body ends, and the body read to that end and no further.

// The GET request of a connection kept open: the lines of the HTTP/1.0 request
// (BuildGetRequest, with its If-Modified-Since and Range where they are given), with HTTP/1.1
// and, where the port is not the scheme's default (`defaultPort`; 0 stands for the default), the
// port in the Host line.
// `extras` as for BuildGetRequest.
std::string BuildKeptGetRequest(const std::string& path, const std::string& host,
                                std::uint16_t port, std::uint16_t defaultPort,
                                std::string_view ifModifiedSince = {}, long long rangeStart = 0,
                                const RequestExtras* extras = nullptr);

// Where the body of a response ends.
enum class BodyEnd {
  AtClose,   // when the server closes: the connection carries nothing more
  AtLength,  // after `length` bytes (Content-Length, or no body at all)
  Chunked,   // at the last chunk of the chunked coding and its trailer
};

struct ResponseFraming {
  BodyEnd end = BodyEnd::AtClose;
  long long length = 0;  // with AtLength
  // The server keeps the connection open after the body (HTTP/1.1 without "Connection: close",
  // or HTTP/1.0 with "Connection: keep-alive"), so that it may carry the next request.
  bool keepsOpen = false;
};

// The longest line of the chunked coding's frame (a size with its extensions, or a trailer line)
// and the most trailer bytes taken in; more is no chunked coding the readers here take.
inline constexpr std::size_t kMaxChunkFrameLine = 4096;
inline constexpr std::size_t kMaxChunkTrailerBytes = 65536;

// A chunk size line of the chunked coding, without its line end: hexadecimal digits, then
// optionally blanks and extensions after a ';'. Leading zeros are no digits of the size: the
// bound (below 2^60) is on the others. False for anything else.
bool ReadChunkSize(std::string_view line, long long& size);

// The framing of a response from its header as received (the status line, the header lines and
// the blank line, as ReadHttpHeader gives it in `received`) and its status code: no body for 1xx,
// 204 and 304; the chunked coding where Transfer-Encoding ends in it (to the close for any other
// coding); else a Content-Length, all of whose values must agree (to the close when they do not,
// or one is no number); else to the close. Field names are matched without regard to case. A
// response that names both a Transfer-Encoding and a Content-Length is framed by the first and
// never keeps its connection: one of the two is wrong, and the bytes after it cannot be trusted.
ResponseFraming ReadResponseFraming(std::string_view header, int status);

// The body of one response, read from the stream below up to where its framing says it ends and
// not one byte beyond: each receive gives what the stream below gives of the body (the chunked
// coding's sizes and trailer taken out), then Closed at the body's end. A body to the close is
// the stream below as it is. A framed body never ends as Closed short of its framed end: where
// the stream below closes first, the receive fails, LastFailure giving CutShort with the framing
// ("chunked" or "Content-Length"); where it fails, times out or is cancelled first, the body ends
// as it says; a chunked coding that cannot be read fails. Where bytes have come past the framed
// end by the time it is reached (taken in, or waiting below: DataWaiting), the end fails too,
// LastFailure giving Unrequested: on a connection that carries one request at a time nobody asked
// for them, so the response may have been some other request's. There is nothing to peek at,
// and a send goes below.
class FramedBodyStream final : public ByteStream {
 public:
  FramedBodyStream(ByteStream& below, const ResponseFraming& framing);

  ReceiveResult Receive(char* buffer, std::size_t size, const std::atomic<int>* cancel) override;
  ReceiveResult Peek(char* buffer, std::size_t size, const std::atomic<int>* cancel) override;
  void Send(const std::string& data) override { below_.Send(data); }
  // CutShort or Unrequested as above; none for a chunked coding that could not be read; else
  // the stream below's reason.
  ReceiveFailure LastFailure() const override;

  // The whole body has been received up to its framed end, no byte past it was taken from the
  // stream below, and none was found waiting there when the end was reported.
  bool Complete() const { return state_ == State::Done && held_.empty(); }

 private:
  enum class State { Data, SizeLine, DataEnd, Trailer, Done, Broken, Cut, Unasked };

  ReceiveResult ReceiveLength(char* buffer, std::size_t size, const std::atomic<int>* cancel);
  ReceiveResult ReceiveChunked(char* buffer, std::size_t size, const std::atomic<int>* cancel);
  // Takes the next line (without its CR LF) of the chunked coding's frame into `line`; false
  // with the outcome that ended the wait for it.
  bool TakeLine(std::string& line, ReceiveResult& ended, const std::atomic<int>* cancel);
  ReceiveResult Break();
  // What a receive of the stream below that gave no data means for the body short of its end.
  ReceiveResult EndedShort(const ReceiveResult& got);
  // The framed end reached: Closed, or Unrequested where bytes have come past it.
  ReceiveResult ReportEnd();

  ByteStream& below_;
  const BodyEnd end_;
  State state_ = State::Data;
  long long left_ = 0;  // body bytes left of the length, or of the chunk
  std::string held_;    // bytes taken from below and not handed out yet (chunked only)
  std::size_t trailerBytes_ = 0;
};
