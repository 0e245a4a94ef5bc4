#include "net/http_framing.h"

#include <gtest/gtest.h>

#include <atomic>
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
  EXPECT_NE(BuildKeptGetRequest("/", "webhost", 80, 443).find("\r\nHost: webhost:80\r\n"),
            std::string::npos);
  EXPECT_EQ(
      BuildKeptGetRequest("/f.zip", "h", 8080, 80, {}, 7),
      "GET /f.zip HTTP/1.1\r\nAccept: text/*, image/*, */*\r\nUser-Agent: Quorrel 1.0 Beta\r\n"
      "Host: h:8080\r\nRange: bytes=7-\r\n\r\n");
}

// The framing of a header read as ReadHttpHeader reads it on a connection kept open.
ResponseFraming FramingOf(const std::string& header) {
  ScriptedStream stream;
  stream.Give(header);
  std::string contentType, statusLine, location, received;
  HeaderReadContext context;
  context.asHttp11 = true;
  const int status =
      ReadHttpHeader(stream, contentType, statusLine, location, context, nullptr, &received);
  EXPECT_EQ(received, header);
  return ReadResponseFraming(received, status);
}

TEST(ReadResponseFramingTest, TakesTheBodysEndFromTheHeader) {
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
      // Framed twice: the chunked coding wins, and the connection goes after the response.
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n", BodyEnd::Chunked, 0, false},
      {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\ntransfer-encoding: CHUNKED\r\n\r\n", BodyEnd::Chunked, 0, false},
      {"HTTP/1.1 200 OK\nContent-Length: 4\nConnection: keep-alive\n\n", BodyEnd::AtLength, 4, true},
      {"HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\n", BodyEnd::Chunked, 0, true},
      {"HTTP/1.1 304 Not Modified\r\n\r\n", BodyEnd::AtLength, 0, true},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n", BodyEnd::Chunked, 0, true},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\n", BodyEnd::AtClose, 0, false},
      {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n", BodyEnd::AtClose, 0, false},
      {"HTTP/1.1 200 OK\r\nConnection: Close\r\nContent-Length: 3\r\n\r\n", BodyEnd::AtLength, 3, false},
      {"HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\n", BodyEnd::AtLength, 3, false},
      {"HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 3\r\n\r\n", BodyEnd::AtLength, 3, true},
      {"HTTP/1.1 204 No Content\r\nContent-Length: 3\r\n\r\n", BodyEnd::AtLength, 0, true},
      {"HTTP/1.1 304 Not Modified\r\nServer: s\r\n\r\n", BodyEnd::AtLength, 0, true},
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
  // The reader takes an interim answer for none; were one framed, it has no body and keeps
  // nothing, as the final answer is still to come.
  const ResponseFraming interim = ReadResponseFraming("HTTP/1.1 100 Continue\r\n\r\n", 100);
  EXPECT_EQ(interim.end, BodyEnd::AtLength);
  EXPECT_EQ(interim.length, 0);
  EXPECT_FALSE(interim.keepsOpen);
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

// A framed body never ends as Closed short of its end: a close below fails the receive as cut
// short, naming the framing; a failure, a time-out or a cancel below ends it as it says.
TEST(FramedBodyStreamTest, ABodyCutShortOfItsFramedEndIsNeverWhole) {
  const struct {
    const char* name;
    ResponseFraming framing;
    std::string coded;
    std::string body;
  } cases[] = {
      {"length", {BodyEnd::AtLength, 10, true}, "abc", "abc"},
      {"chunk announced, none of it sent", {BodyEnd::Chunked, 0, true}, "400\r\n", ""},
      {"chunk cut", {BodyEnd::Chunked, 0, true}, "400\r\nTRUNCATED", "TRUNCATED"},
      {"huge chunk", {BodyEnd::Chunked, 0, true}, "fffffffffffffff\r\nabc", "abc"},
      {"cut in a size line", {BodyEnd::Chunked, 0, true}, "3\r\nabc\r\n1", "abc"},
      {"cut before a chunk's CR LF", {BodyEnd::Chunked, 0, true}, "3\r\nabc", "abc"},
      {"cut before the last chunk", {BodyEnd::Chunked, 0, true}, "3\r\nabc\r\n", "abc"},
      {"cut in the trailer", {BodyEnd::Chunked, 0, true}, "3\r\nabc\r\n0\r\nX: y\r\n", "abc"},
  };
  for (const auto& c : cases) {
    for (ReceiveOutcome end :
         {ReceiveOutcome::Closed, ReceiveOutcome::Failed, ReceiveOutcome::TimedOut}) {
      SCOPED_TRACE(std::string(c.name) + ", then outcome " + std::to_string(static_cast<int>(end)));
      ScriptedStream below;
      if (end == ReceiveOutcome::Failed)
        below.Give(c.coded).Fail({ReceiveFailure::Kind::Reset, "reset"});
      else
        below.Give(c.coded).Answer(end);
      FramedBodyStream body(below, c.framing);
      ReceiveOutcome outcome;
      EXPECT_EQ(ReadWhole(body, outcome), c.body);
      EXPECT_FALSE(body.Complete());
      if (end == ReceiveOutcome::Closed) {
        EXPECT_EQ(outcome, ReceiveOutcome::Failed);
        EXPECT_EQ(body.LastFailure().kind, ReceiveFailure::Kind::CutShort);
        EXPECT_EQ(body.LastFailure().reason,
                  c.framing.end == BodyEnd::Chunked ? "chunked" : "Content-Length");
      } else {
        EXPECT_EQ(outcome, end);
        if (end == ReceiveOutcome::Failed) {
          EXPECT_EQ(body.LastFailure().kind, ReceiveFailure::Kind::Reset);
        }
      }
    }
  }
}

// A scripted stream whose bytes not received yet count as come already, as a socket's would.
class ArrivedStream final : public ByteStream {
 public:
  explicit ArrivedStream(ScriptedStream& below) : below_(below) {}
  ReceiveResult Receive(char* buffer, std::size_t size, const std::atomic<int>* cancel) override {
    return below_.Receive(buffer, size, cancel);
  }
  ReceiveResult Peek(char* buffer, std::size_t size, const std::atomic<int>* cancel) override {
    return below_.Peek(buffer, size, cancel);
  }
  void Send(const std::string& data) override { below_.Send(data); }
  bool DataWaiting() override { return !below_.Unread().empty(); }

 private:
  ScriptedStream& below_;
};

// On a connection that carries one request at a time, bytes already there when the body's framed
// end is reached were asked for by nobody: the response may be another request's, so its end
// fails. An end of the connection right after the body is no such byte.
TEST(FramedBodyStreamTest, BytesAfterTheFramedEndMakeTheEndFail) {
  const struct {
    const char* name;
    ResponseFraming framing;
    std::string coded;
    std::string after;
    std::string body;
  } cases[] = {
      {"length", {BodyEnd::AtLength, 5, true}, "hello", "HTTP/1.1 200 OK\r\n", "hello"},
      {"nothing framed", {BodyEnd::AtLength, 0, true}, "", "x", ""},
      {"chunked", {BodyEnd::Chunked, 0, true}, "5\r\nhello\r\n0\r\n\r\n", "\r\n", "hello"},
  };
  for (const auto& c : cases) {
    for (bool followed : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (followed ? ", followed" : ", then closed"));
      ScriptedStream below;
      below.Give(c.coded);
      if (followed) below.Give(c.after);
      ArrivedStream arrived(below);
      FramedBodyStream body(arrived, c.framing);
      ReceiveOutcome outcome;
      EXPECT_EQ(ReadWhole(body, outcome), c.body);
      EXPECT_EQ(outcome, followed ? ReceiveOutcome::Failed : ReceiveOutcome::Closed);
      EXPECT_EQ(body.Complete(), !followed);
      if (followed) {
        EXPECT_EQ(body.LastFailure().kind, ReceiveFailure::Kind::Unrequested);
        EXPECT_EQ(below.Unread(), c.after);  // looked at, never taken
      }
    }
  }
}

TEST(FramedBodyStreamTest, ChunksAreJoinedWhereverTheReceivesCutThem) {
  const std::string coded = "5;name=value\r\nhello\r\n6\r\n world\r\n0\r\nTrailer: x\r\n\r\nNEXT";
  for (std::size_t cut = 1; cut < coded.size() - 4; ++cut) {
    SCOPED_TRACE(cut);
    ScriptedStream below;
    below.Give(coded.substr(0, cut)).Give(coded.substr(cut, coded.size() - cut - 4));
    FramedBodyStream body(below, {BodyEnd::Chunked, 0, true});
    ReceiveOutcome outcome;
    EXPECT_EQ(ReadWhole(body, outcome, 3), "hello world");
    EXPECT_EQ(outcome, ReceiveOutcome::Closed);
    EXPECT_TRUE(body.Complete());
  }
  // Bytes taken in past the body's end: the connection cannot carry another request, and the
  // end fails as one followed by bytes nobody asked for.
  ScriptedStream below;
  below.Give("3\r\nabc\r\n0\r\n\r\nNEXT");
  FramedBodyStream body(below, {BodyEnd::Chunked, 0, true});
  ReceiveOutcome outcome;
  EXPECT_EQ(ReadWhole(body, outcome), "abc");
  EXPECT_EQ(outcome, ReceiveOutcome::Failed);
  EXPECT_EQ(body.LastFailure().kind, ReceiveFailure::Kind::Unrequested);
  EXPECT_FALSE(body.Complete());
}

// Zeros before a chunk size are no digits of it: the bound of 15 digits is on the others.
TEST(FramedBodyStreamTest, ChunkSizesMayHaveLeadingZeros) {
  const std::string zeros(40, '0');
  for (const std::string& coded :
       {std::string("0005\r\nhello\r\n000\r\n\r\n"), zeros + "5\r\nhello\r\n" + zeros + "\r\n\r\n",
        std::string("05;ext=1\r\nhello\r\n00 \r\n\r\n")}) {
    SCOPED_TRACE(coded);
    ScriptedStream below;
    below.Give(coded);
    FramedBodyStream body(below, {BodyEnd::Chunked, 0, true});
    ReceiveOutcome outcome;
    EXPECT_EQ(ReadWhole(body, outcome), "hello");
    EXPECT_EQ(outcome, ReceiveOutcome::Closed);
    EXPECT_TRUE(body.Complete());
  }
  ScriptedStream below;
  below.Give("0001000000000000000\r\n");  // 16 digits after the zeros
  FramedBodyStream body(below, {BodyEnd::Chunked, 0, true});
  ReceiveOutcome outcome;
  ReadWhole(body, outcome);
  EXPECT_EQ(outcome, ReceiveOutcome::Failed);
  EXPECT_EQ(body.LastFailure().kind, ReceiveFailure::Kind::Unknown);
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
