/*
 * Tests what one connection needs to carry several HTTP/1.1 exchanges: the request's text, the
 * decision where a response's body ends, and the stream that hands out the body up to that end.
 * FramingOf runs a scripted header through ReadHttpHeader and passes the captured bytes and the
 * status to ReadResponseFraming. The body tests build a ResponseFraming by hand, wrap a
 * ScriptedStream in a FramedBodyStream and drain it through ReadWhole; only then is Complete()
 * asked.
 */
#include "net/http_framing.h"

#include <gtest/gtest.h>

#include <string>

#include "net/http_header.h"
#include "tests/support/scripted_stream.h"

namespace {

TEST(BuildKeptGetRequestTest, IsTheFixedRequestInHttp11WithThePortWhereItIsNotTheDefault) {
  EXPECT_EQ(BuildKeptGetRequest("/a b.html", "webhost", 0, 80),
            "GET /a%20b.html HTTP/1.1\r\nAccept: text/*, image/*, */*\r\n"
            "User-Agent: Quorrel 1.0 Beta\r\nHost: webhost\r\n\r\n");
  EXPECT_EQ(BuildKeptGetRequest("/", "webhost", 80, 80),
            BuildKeptGetRequest("/", "webhost", 0, 80));
  EXPECT_NE(BuildKeptGetRequest("/", "webhost", 8080, 80).find("\r\nHost: webhost:8080\r\n"),
            std::string::npos);
  EXPECT_NE(BuildKeptGetRequest("/", "webhost", 443, 443).find("\r\nHost: webhost\r\n"),
            std::string::npos);
  // Whether the port is written depends on the default passed last, not on 80 itself: 80 is left
  // out against a default of 80 but written against 443.
  EXPECT_NE(BuildKeptGetRequest("/", "webhost", 80, 443).find("\r\nHost: webhost:80\r\n"),
            std::string::npos);
}

// The framing of a header read as ReadHttpHeader reads it.
ResponseFraming FramingOf(const std::string& header) {
  ScriptedStream stream;
  stream.Give(header);
  std::string contentType, statusLine, location, received;
  const int status =
      ReadHttpHeader(stream, contentType, statusLine, location, {}, nullptr, &received);
  EXPECT_EQ(received, header);
  return ReadResponseFraming(received, status);
}

TEST(ReadResponseFramingTest, TakesTheBodysEndFromTheHeader) {
  // A list of equal lengths such as 7, 7 counts as 7, while 7, 8, a negative or an overflowing
  // number leaves only the close as the end, with length 0 and keepsOpen false. Chunked wins over
  // Content-Length but must be the last coding named. A 204 or 304 has no body, whatever its
  // length field says.
  struct {
    const char* header;
    BodyEnd end;
    long long length;
    bool keepsOpen;
  } const cases[] = {
      // clang-format off
      {"HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n", BodyEnd::AtLength, 12, true},
      {"HTTP/1.1 200 OK\r\ncontent-length:  7 \r\n\r\n", BodyEnd::AtLength, 7, true},
      {"HTTP/1.1 200 OK\r\nContent-Length: 7, 7\r\nContent-Length: 7\r\n\r\n", BodyEnd::AtLength, 7, true},
      {"HTTP/1.1 200 OK\r\nContent-Length: 7, 8\r\n\r\n", BodyEnd::AtClose, 0, false},
      {"HTTP/1.1 200 OK\r\nContent-Length: -7\r\n\r\n", BodyEnd::AtClose, 0, false},
      {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", BodyEnd::AtClose, 0, false},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n", BodyEnd::Chunked, 0, true},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n", BodyEnd::Chunked, 0, true},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\n", BodyEnd::AtClose, 0, false},
      {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n", BodyEnd::AtClose, 0, false},
      {"HTTP/1.1 200 OK\r\nConnection: Close\r\nContent-Length: 3\r\n\r\n", BodyEnd::AtLength, 3, false},
      {"HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\n", BodyEnd::AtLength, 3, false},
      {"HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 3\r\n\r\n", BodyEnd::AtLength, 3, true},
      {"HTTP/1.1 204 No Content\r\nContent-Length: 3\r\n\r\n", BodyEnd::AtLength, 0, true},
      {"HTTP/1.1 304 Not Modified\r\nServer: s\r\n\r\n", BodyEnd::AtLength, 0, true},
      {"HTTP/1.1 100 Continue\r\nServer: s\r\n\r\n", BodyEnd::AtLength, 0, false},
      {"HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n", BodyEnd::AtLength, 0, true},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    const ResponseFraming framing = FramingOf(c.header);
    EXPECT_EQ(framing.end, c.end);
    EXPECT_EQ(framing.length, c.length);
    EXPECT_EQ(framing.keepsOpen, c.keepsOpen);
  }
}

// Every receive of the body until it ends, as one text; `outcome` is how it ended.
std::string ReadWhole(ByteStream& body, ReceiveOutcome& outcome, std::size_t size = 1000) {
  std::string text;
  char buffer[1000];
  for (;;) {
    // size may be smaller than the buffer to force short receives, but must not exceed its 1000
    // bytes.
    const ReceiveResult got = body.Receive(buffer, size, nullptr);
    if (got.outcome != ReceiveOutcome::Data) {
      outcome = got.outcome;
      return text;
    }
    text.append(buffer, got.bytes);
  }
}

TEST(FramedBodyStreamTest, ALengthEndsTheBodyAndLeavesTheNextBytesUnread) {
  ScriptedStream below;
  // The body's last 5 bytes share a piece with NEXT: 6 + 5 reach the length of 11, and the framed
  // stream must take no more than that from below.
  below.Give("hello ").Give("worldNEXT");
  FramedBodyStream body(below, {BodyEnd::AtLength, 11, true});
  ReceiveOutcome outcome;
  EXPECT_EQ(ReadWhole(body, outcome), "hello world");
  EXPECT_EQ(outcome, ReceiveOutcome::Closed);
  EXPECT_TRUE(body.Complete());
  EXPECT_EQ(below.Unread(), "NEXT");
}

TEST(FramedBodyStreamTest, ABodyCutBeforeItsLengthEndsAsTheStreamBelowDoes) {
  for (ReceiveOutcome end :
       {ReceiveOutcome::Closed, ReceiveOutcome::Failed, ReceiveOutcome::TimedOut}) {
    ScriptedStream below;
    // Only 3 of the 10 announced bytes come, so Closed alone does not prove a whole body;
    // Complete() is what separates the two.
    below.Give("abc").Answer(end);
    FramedBodyStream body(below, {BodyEnd::AtLength, 10, true});
    ReceiveOutcome outcome;
    EXPECT_EQ(ReadWhole(body, outcome), "abc");
    EXPECT_EQ(outcome, end);
    EXPECT_FALSE(body.Complete());
  }
}

TEST(FramedBodyStreamTest, ChunksAreJoinedWhereverTheReceivesCutThem) {
  const std::string coded = "5;name=value\r\nhello\r\n6\r\n world\r\n0\r\nTrailer: x\r\n\r\nNEXT";
  // The coded body without NEXT is 49 bytes, so the cut runs from 1 to 48 and falls once between
  // every two neighbouring bytes.
  for (std::size_t cut = 1; cut < coded.size() - 4; ++cut) {
    SCOPED_TRACE(cut);
    ScriptedStream below;
    below.Give(coded.substr(0, cut)).Give(coded.substr(cut, coded.size() - cut - 4));
    FramedBodyStream body(below, {BodyEnd::Chunked, 0, true});
    ReceiveOutcome outcome;
    // Receives of 3 bytes are smaller than either chunk, so the stream must also keep its place
    // within a chunk between calls.
    EXPECT_EQ(ReadWhole(body, outcome, 3), "hello world");
    EXPECT_EQ(outcome, ReceiveOutcome::Closed);
    EXPECT_TRUE(body.Complete());
  }
  // Bytes taken in past the body's end: the connection cannot carry another request.
  ScriptedStream below;
  below.Give("3\r\nabc\r\n0\r\n\r\nNEXT");
  FramedBodyStream body(below, {BodyEnd::Chunked, 0, true});
  ReceiveOutcome outcome;
  EXPECT_EQ(ReadWhole(body, outcome), "abc");
  EXPECT_FALSE(body.Complete());
}

TEST(FramedBodyStreamTest, AChunkedCodingThatCannotBeReadFails) {
  // In turn: a size that is no hex digit, four data bytes under a size of 3, a size line that runs
  // on for 5000 digits, and a size of sixteen hex digits.
  for (const std::string& coded :
       {std::string("x\r\nabc\r\n0\r\n\r\n"), std::string("3\r\nabcd\r\n0\r\n\r\n"),
        std::string(5000, '1'), std::string("1234567890abcdef\r\n")}) {
    SCOPED_TRACE(coded.substr(0, 20));
    ScriptedStream below;
    below.Give(coded);
    FramedBodyStream body(below, {BodyEnd::Chunked, 0, true});
    ReceiveOutcome outcome;
    ReadWhole(body, outcome);
    EXPECT_EQ(outcome, ReceiveOutcome::Failed);
    EXPECT_FALSE(body.Complete());
  }
}

TEST(FramedBodyStreamTest, ABodyToTheCloseIsTheStreamBelow) {
  ScriptedStream below;
  below.Give("all ").Give("of it");
  FramedBodyStream body(below, {BodyEnd::AtClose, 0, false});
  ReceiveOutcome outcome;
  EXPECT_EQ(ReadWhole(body, outcome), "all of it");
  EXPECT_EQ(outcome, ReceiveOutcome::Closed);
  // All the text arrived, yet a body ended by the close leaves no connection to reuse, so
  // Complete() stays false.
  EXPECT_FALSE(body.Complete());
}

}  // namespace
