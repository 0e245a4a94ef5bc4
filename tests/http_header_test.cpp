/*
 * Checks the text of GET requests and the reading of response headers, above all that a read takes
 * the header's bytes and leaves the rest in the connection. Some tests run over a real socket:
 * Play registers a script with the server, then Exchange connects, sends the request, reads the
 * header and drains what remains. Others feed a ScriptedStream, which also records each peek and
 * receive and can end in a chosen way. ReadByteByByte is a second, simple reader whose results the
 * real one has to match on random input. Tests on a log fixture also compare the log, since
 * several ways of ending a read must stay silent.
 */
#include "net/http_header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "log/activity_log.h"
#include "net/byte_stream.h"
#include "net/connection.h"
#include "net/socket_io.h"
#include "tests/support/log_fixture.h"
#include "tests/support/scripted_stream.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"

namespace {

// Bounds every test that goes wrong.
constexpr int kReceiveMs = 5000;

// The outcome of one exchange, compared as a whole. Status stays at -1 when no connection could be
// made, which keeps that failure apart from 0, the status of a read that ended without a usable
// header.
struct HeaderResult {
  int status = -1;
  std::string contentType;
  std::string statusLine;
  std::string location;
  std::string rest;  // what the connection carried after the header
};

// Includes rest, so a reader that takes one byte too many or too few fails the comparison even
// when the parsed fields are right.
bool operator==(const HeaderResult& a, const HeaderResult& b) {
  return a.status == b.status && a.contentType == b.contentType && a.statusLine == b.statusLine &&
         a.location == b.location && a.rest == b.rest;
}

// GoogleTest prints a failed comparison with this operator. The strings go out unescaped, so the
// CR kept at the end of a status line is written as a raw CR.
std::ostream& operator<<(std::ostream& out, const HeaderResult& r) {
  return out << "{" << r.status << ", \"" << r.contentType << "\", \"" << r.statusLine << "\", \""
             << r.location << "\", \"" << r.rest << "\"}";
}

// Gathers bytes until a receive brings something other than data. A close, a failure, a time-out
// and a cancel all end it alike, with the text so far returned, so callers learn what was left but
// not why it stopped.
std::string ReadRest(int socket, const std::atomic<int>* cancel = nullptr) {
  std::string rest;
  char buffer[1000];
  for (;;) {
    // The time-out applies to each receive, not to the whole loop.
    ReceiveResult got = ReceiveSome(socket, buffer, sizeof buffer, 0, cancel, kReceiveMs);
    if (got.outcome != ReceiveOutcome::Data) return rest;
    rest.append(buffer, got.bytes);
  }
}

// Runs the socket reader against a local server. GoogleTest builds a new fixture object for each
// test, so the requests recorded by server_ are those of the running test alone.
class HttpHeaderTest : public LogFixture {
 protected:
  // Connects, sends the request for path, reads the header and then everything after it.
  HeaderResult Exchange(const std::string& path, const std::atomic<int>* cancel = nullptr) {
    HeaderResult result;
    int socket = kNoSocket;
    // Leaves the result at its defaults, status -1 included, which tells a failed connection from
    // a failed read.
    if (ConnectToHost(socket, "127.0.0.1", server_.port()) != 0) return result;
    SendGetRequest(socket, path, "127.0.0.1");
    // The empty third value sets no deadline for the whole header; the receive time-out is then
    // what ends a read that hangs.
    result.status = ReadHttpHeader(socket, result.contentType, result.statusLine, result.location,
                                   HeaderReadContext{"127.0.0.1", cancel, {}, kReceiveMs});
    // Has to follow the header read on the same socket: whatever the reader did not consume shows
    // up here, which is how over-reading and under-reading are noticed.
    result.rest = ReadRest(socket, cancel);
    CloseSocket(socket);
    return result;
  }
  // Registers the script before connecting, so that the server has its answer ready when the
  // request arrives.
  HeaderResult Play(const Script& script) {
    server_.Serve("/t", script);
    return Exchange("/t");
  }

  // Must outlive the socket opened in Exchange, which holds because each exchange closes its
  // socket before returning.
  TestHttpServer server_;
};

TEST(BuildGetRequestTest, SendsTheFixedTextAndEncodesOnlyBytesOutsidePrintableAscii) {
  // CR and LF are encoded in path and host alike, so neither can start a header line of its own:
  // the host "evil\r\nHost: other" stays on one Host line. A percent sign is printable and passes
  // through, so "%41" is not encoded a second time. The path with a NUL is given its length of 8,
  // as a string built from the bare literal would end at the NUL.
  struct {
    std::string path;
    std::string host;
    std::string firstLine;
    std::string hostLine;
  } const cases[] = {
      // path, host, request line, Host line
      {"/", "webhost", "GET / HTTP/1.0", "Host: webhost"},
      {"/a b\r\nX: y", "h", "GET /a%20b%0D%0AX:%20y HTTP/1.0", "Host: h"},
      {"/caf\xE9\x7F\t%41?q=\"1\"#f", "h", "GET /caf%E9%7F%09%41?q=\"1\"#f HTTP/1.0", "Host: h"},
      {"/x", "evil\r\nHost: other", "GET /x HTTP/1.0", "Host: evil%0D%0AHost:%20other"},
      {std::string("/nul\0end", 8), "h", "GET /nul%00end HTTP/1.0", "Host: h"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.firstLine);
    // Compares the whole request, so an extra field, a changed order or a missing line end fails
    // as well.
    EXPECT_EQ(BuildGetRequest(c.path, c.host),
              c.firstLine + "\r\nAccept: text/*, image/*, */*\r\nUser-Agent: Quorrel 1.0 Beta\r\n" +
                  c.hostLine + "\r\n\r\n");
  }
  // With path and host empty the fixed text remains: 15 bytes of request line, 30 each for Accept
  // and User-Agent, 8 for the Host line and 2 for the empty line, 85 in all.
  EXPECT_EQ(BuildGetRequest("", "").size(), 85u);
  const std::string longPath = std::string("/").append(5000, 'p');
  // Skips the four bytes of "GET " and finds all 5001 bytes of the path, so a long path is not
  // cut.
  EXPECT_EQ(BuildGetRequest(longPath, "h").substr(4, longPath.size()), longPath);
}

// The fields that follow the Host line: If-Modified-Since of update mode, Range of --continue,
// in that order; a Range of no bytes (0) is no field at all.
TEST(BuildGetRequestTest, PutsTheConditionalFieldsAfterTheHostLine) {
  // Ends after the Host line without the empty line, so each expectation below adds its fields and
  // then the closing CR LF.
  const std::string head =
      "GET /f.zip HTTP/1.0\r\nAccept: text/*, image/*, */*\r\nUser-Agent: Quorrel 1.0 Beta\r\n"
      "Host: h\r\n";
  const std::string date = "Sun, 06 Nov 1994 08:49:37 GMT";
  EXPECT_EQ(BuildGetRequest("/f.zip", "h", {}, 1000), head + "Range: bytes=1000-\r\n\r\n");
  EXPECT_EQ(BuildGetRequest("/f.zip", "h", {}, 0), head + "\r\n");
  // 4611686018427387904 is 2 to the power 62, far beyond 32 bits, and has to be written out in
  // full.
  EXPECT_EQ(BuildGetRequest("/f.zip", "h", date, 4611686018427387904LL),
            head + "If-Modified-Since: " + date + "\r\nRange: bytes=4611686018427387904-\r\n\r\n");
}

// Content-Range is handed on as it came, its first line only, blanks around it left out, from
// the HTTP/1.0 reader and the HTTP/1.1 one alike.
TEST(ReadHttpHeaderTest, HandsTheContentRangeOn) {
  // The value is not checked for sense, only trimmed. The second case has two such lines and the
  // first wins, with its key in lower case; its lines end in bare LF, which is why it is read as
  // HTTP/1.1. A response without the field gives an empty string.
  const struct {
    const char* response;
    bool asHttp11;
    const char* contentRange;
  } cases[] = {
      {"HTTP/1.0 206 Partial Content\r\nContent-Range:  bytes 10-19/20 \r\n\r\n", false,
       "bytes 10-19/20"},
      {"HTTP/1.1 206 Partial Content\ncontent-range: bytes 0-0/*\nContent-Range: x\n\n", true,
       "bytes 0-0/*"},
      {"HTTP/1.0 416 Range Not Satisfiable\r\nContent-Range: bytes */20\r\n\r\n", false,
       "bytes */20"},
      {"HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\n", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.response);
    ScriptedStream stream;
    stream.Give(c.response);
    std::string contentType, statusLine, location;
    HeaderReadContext context{"h", nullptr};
    context.asHttp11 = c.asHttp11;
    HeaderFacts facts;
    ReadHttpHeader(stream, contentType, statusLine, location, context, &facts);
    EXPECT_EQ(facts.end, HeaderEnd::Complete);
    EXPECT_EQ(facts.contentRange, c.contentRange);
  }
}

TEST_F(HttpHeaderTest, SendsTheRequestBytesOnTheWire) {
  // Holds a blank, a line break and a two-byte UTF-8 letter; each byte is encoded by itself, so
  // the letter becomes %C3%A9.
  const std::string path = "/dir/a b\r\n\xC3\xA9.html?x=1";
  const std::string encoded = "/dir/a%20b%0D%0A%C3%A9.html?x=1";
  // Registered under the encoded path, since that is the form in which the path reaches the
  // server.
  server_.Serve(encoded, Response::Ok("text/html", "ok"));
  HeaderResult result = Exchange(path);
  EXPECT_EQ(result.status, 200);
  // An assertion that stops the test, because the next check indexes the first request.
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(server_.Requests()[0].raw,
            "GET " + encoded +
                " HTTP/1.0\r\nAccept: text/*, image/*, */*\r\nUser-Agent: Quorrel 1.0 Beta\r\n"
                "Host: 127.0.0.1\r\n\r\n");
}

// The end is looked for in the status line without its LF, followed by all later bytes. For "200
// OK\r\n\r\nBODY\r\n\r\nTAIL" that text is "200 OK\r\r\nBODY\r\n\r\n", so the blank line straight
// after the status line does not count and the header runs on through BODY. For "200
// OK\r\n\n\r\nX" the kept CR completes "\r\n\r\n" and X is left over.
TEST_F(HttpHeaderTest, ReadsStatusAndFieldsAndStopsAtTheBlankLine) {
  // Keys are found anywhere in the text, with the blank after the colon as part of the key. So
  // "Content-Type:text/html" gives nothing, and "Content-Location: " holds "location: " and wins
  // when it comes first. A connection closed before the header's end gives status 0 but keeps the
  // status line.
  struct {
    const char* name;
    std::string response;
    HeaderResult expected;  // status, content type, status line, location, rest
    // clang-format off
  } const cases[] = {
      {"plain 200 keeps the CR in the status line",
       "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\nBODY",
       {200, "text/html", "HTTP/1.0 200 OK\r", "", "BODY"}},
      {"content type is lower-cased",
       "HTTP/1.0 200 OK\r\nContent-Type: Text/HTML; charset=ISO-8859-1\r\n\r\n",
       {200, "text/html; charset=iso-8859-1", "HTTP/1.0 200 OK\r", "", ""}},
      {"no blank after the colon gives no content type",
       "HTTP/1.0 200 OK\r\nContent-Type:text/html\r\n\r\nx",
       {200, "", "HTTP/1.0 200 OK\r", "", "x"}},
      {"location keeps its letter case",
       "HTTP/1.0 302 Found\r\nLOCATION: http://webhost/New/Index.html\r\n\r\n",
       {302, "", "HTTP/1.0 302 Found\r", "http://webhost/New/Index.html", ""}},
      {"content-location above location wins",
       "HTTP/1.0 302 Found\r\nContent-Location: /Alt.html\r\nLocation: /Real.html\r\n\r\n",
       {302, "", "HTTP/1.0 302 Found\r", "/Alt.html", ""}},
      {"a tab separates like a blank",
       "HTTP/1.0\t404 Not Found\r\nServer: s\r\n\r\ngone",
       {404, "", "HTTP/1.0\t404 Not Found\r", "", "gone"}},
      {"code is read with white space and sign",
       "HTTP/1.0  \t+302x\r\nA: b\r\n\r\n", {302, "", "HTTP/1.0  \t+302x\r", "", ""}},
      {"negative code", "X -5\r\nA: b\r\n\r\n", {-5, "", "X -5\r", "", ""}},
      {"no number after the blank gives 0 after the whole header",
       "HTTP/1.0 OK\r\nA: b\r\n\r\nbody", {0, "", "HTTP/1.0 OK\r", "", "body"}},
      {"first line without blank or tab returns at once",
       "HTTP/1.0-200\r\nContent-Type: text/html\r\n\r\nBODY",
       {0, "", "HTTP/1.0-200\r", "", "Content-Type: text/html\r\n\r\nBODY"}},
      {"LF-only lines are read to the end",
       "HTTP/1.0 200 OK\nContent-Type: text/html\n\nBODY", {0, "", "HTTP/1.0 200 OK", "", ""}},
      {"blank line right after the status line does not end the header",
       "HTTP/1.0 200 OK\r\n\r\nBODY\r\n\r\nTAIL", {200, "", "HTTP/1.0 200 OK\r", "", "TAIL"}},
      {"the end may begin with the CR of the status line",
       "HTTP/1.0 200 OK\r\n\n\r\nX", {200, "", "HTTP/1.0 200 OK\r", "", "X"}},
      {"closed at once", "", {0, "", "", "", ""}},
      {"closed inside the first line", "HTTP/1.0 20", {0, "", "HTTP/1.0 20", "", ""}},
      {"closed before the blank line",
       "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nLocation: /a\r\n",
       {0, "", "HTTP/1.0 200 OK\r", "", ""}},
      {"keys in the body are not looked at",
       "HTTP/1.0 200 OK\r\nX: 1\r\n\r\nlocation: /body\r\n",
       {200, "", "HTTP/1.0 200 OK\r", "", "location: /body\r\n"}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Play(Response::Raw(c.response)), c.expected);
  }
  // Malformed and truncated headers are reported through the result alone; none of the cases above
  // may write to the log.
  EXPECT_FALSE(std::filesystem::exists(kLogFileName));
}

// Covers two ways to stop, a full header and a first line without blank or tab, which ends the
// read right after its LF. For both, the result must not depend on how the bytes were split over
// receives.
TEST_F(HttpHeaderTest, ConsumesExactlyTheHeaderWhereverTheResponseIsCut) {
  const std::string complete =
      "HTTP/1.0 200 OK\r\nContent-Type: Text/Html\r\nLocation: /Next\r\n\r\nBODY BYTES";
  const HeaderResult completeResult{200, "text/html", "HTTP/1.0 200 OK\r", "/Next", "BODY BYTES"};
  const std::string early = "HTTP/1.0\r\nA: b\r\n\r\nBODY";
  const HeaderResult earlyResult{0, "", "HTTP/1.0\r", "", "A: b\r\n\r\nBODY"};
  for (const auto& [response, expected] :
       {std::pair{complete, completeResult}, std::pair{early, earlyResult}}) {
    // Tries every place for a single cut, which includes those inside the status line, inside a
    // key and between the four bytes of the blank line.
    for (std::size_t cut = 1; cut < response.size(); ++cut) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      EXPECT_EQ(Play(Script().SendInChunks(response, {cut}, 3)), expected);
    }
    // A fixed seed repeats the same cuts on each run, so the trial number in the trace is enough
    // to reproduce a failure.
    std::mt19937 random(20240611);
    for (int trial = 0; trial < 20; ++trial) {
      std::vector<std::size_t> cuts;
      // Steps of 1 to 12 bytes give several small pieces per response, where the loop above made
      // two.
      for (std::size_t at = 0; at < response.size(); at += 1 + random() % 12) cuts.push_back(at);
      SCOPED_TRACE("random trial " + std::to_string(trial));
      EXPECT_EQ(Play(Script().SendInChunks(response, cuts, 1)), expected);
    }
    SCOPED_TRACE("dripped");
    EXPECT_EQ(Play(Script().Drip(response, 1)), expected);
  }
}

// The header read the plain way, one byte at a time from a response that then ends; the
// reference the socket reader must match exactly, including what it leaves unread.
HeaderResult ReadByteByByte(const std::string& response) {
  // Status starts at 0 and is set only once the blank line was found, so each early return below
  // reports a header that did not complete.
  HeaderResult result{0, "", "", "", ""};
  std::string text;
  std::size_t at = 0;
  while (at < response.size() && response[at] != '\n') text += response[at++];
  // The LF is left out and a CR before it stays, as in the status lines expected elsewhere.
  result.statusLine = text;
  // Compares first and then steps past the LF. When no LF was found, the position already equals
  // the size and nothing is left to read.
  if (at++ == response.size()) return result;
  std::size_t separator = text.find_first_of(" \t");
  if (separator == std::string::npos) {
    result.rest = response.substr(at);
    return result;
  }
  // strtol skips white space, accepts a sign and stops at the first other character, so " \t+302x"
  // gives 302 and "OK" gives 0.
  long code = std::strtol(text.c_str() + separator + 1, nullptr, 10);
  // Brings a number too large for an int to its limit: 999999999999 becomes INT_MAX instead of
  // being cut to its low bits.
  code = std::clamp<long>(code, INT_MIN, INT_MAX);
  // Adds a byte before testing, which is enough because the text so far holds no LF and cannot
  // contain the blank line yet. Going byte by byte makes the loop stop exactly at the end of the
  // first "\r\n\r\n".
  do {
    if (at == response.size()) return result;
    text += response[at++];
  } while (text.find("\r\n\r\n") == std::string::npos);
  // Lower-casing keeps the length, so an offset found in this copy is valid in the original text
  // too.
  std::string lowered = text;
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Finds the key in the lower-cased text but cuts the value from the text given. A line end
  // always follows, because the key ends in a blank and the text ends in "\r\n\r\n".
  auto value = [&](const std::string& from, const std::string& key) {
    std::size_t found = lowered.find(key);
    if (found == std::string::npos) return std::string();
    std::size_t begin = found + key.size();
    return from.substr(begin, lowered.find("\r\n", begin) - begin);
  };
  result.status = static_cast<int>(code);
  result.contentType = value(lowered, "content-type: ");
  // Cut from the original text, since letter case matters in a path; the content type above comes
  // from the lower-cased copy.
  result.location = value(text, "location: ");
  result.rest = response.substr(at);
  return result;
}

TEST_F(HttpHeaderTest, MatchesAByteByByteReadingOfRandomResponses) {
  // Single CR and LF pieces next to whole line ends let blank lines arise by chance, also across
  // pieces. The long number overflows an int, and "content-location: " competes with "LOCATION: ".
  const char* const pieces[] = {"HTTP/1.0",   " ",
                                "\t",         "200",
                                "-3",         "\r",
                                "\n",         "\r\n",
                                "\r\n\r\n",   "Content-Type: ",
                                "LOCATION: ", "Text/HTML",
                                "/Path/X",    "content-location: ",
                                "x",          "999999999999"};
  std::mt19937 random(7);
  for (int trial = 0; trial < 300; ++trial) {
    std::string response;
    for (auto count = 1 + random() % 14; count > 0; --count)
      response += pieces[random() % std::size(pieces)];
    std::vector<std::size_t> cuts;
    // The first cut falls at 0 to 7 and the next ones follow 1 to 8 bytes apart; a short response
    // may get no cut at all.
    for (std::size_t at = random() % 8; at < response.size(); at += 1 + random() % 8)
      cuts.push_back(at);
    // PrintToString escapes control characters, so the CRs and LFs of a failing response can be
    // read in the trace.
    SCOPED_TRACE(::testing::PrintToString(response));
    EXPECT_EQ(Play(Script().SendInChunks(response, cuts, 0)), ReadByteByByte(response));
  }
}

using HeaderPiecesTest = LogFixture;

// The header is never read a byte at a time: each piece that a receive brings is looked at with
// one peek and taken with one receive of exactly the bytes the header used, so a header that
// came in one piece costs two calls and the body's bytes stay in the stream.
TEST_F(HeaderPiecesTest, EachPieceCostsOnePeekAndOneReceiveOfTheHeaderBytesInIt) {
  std::string header = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nX-Filler: ";
  // Pads the header to exactly 300 bytes, with 4 kept back for the blank line, so that the cuts
  // and counts below can be plain numbers.
  header += std::string(300 - header.size() - 4, 'f') + "\r\n\r\n";
  ASSERT_EQ(header.size(), 300u);
  const std::string response = header + "BODY";
  // In the third case the pieces are 120, 178, 4 and 2 bytes long. The third piece holds the last
  // two header bytes and "BO", so the peek shows 4 and the receive takes 2; the fourth is never
  // looked at. When the cut falls right after the header, no peek for the body may follow, as it
  // could block on a real connection.
  const struct {
    const char* name;
    std::vector<std::size_t> cuts;   // where the response is cut into pieces
    std::vector<std::size_t> shown;  // what each peek shows: the rest of a piece
    std::vector<std::size_t> taken;  // what each receive takes: the header's bytes of it
  } cases[] = {
      {"one piece", {}, {304}, {300}},
      {"cut in the status line", {10}, {10, 294}, {10, 290}},
      {"cut in the blank line and in the body", {120, 298, 302}, {120, 178, 4}, {120, 178, 2}},
      {"cut right after the header", {300}, {300}, {300}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedStream stream;
    std::size_t from = 0;
    for (std::size_t cut : c.cuts) {
      stream.Give(response.substr(from, cut - from));
      from = cut;
    }
    // The extra piece stands for bytes beyond the response and must still be unread at the end.
    stream.Give(response.substr(from)).Give("MORE");
    std::string contentType, statusLine, location;
    EXPECT_EQ(ReadHttpHeader(stream, contentType, statusLine, location, {"127.0.0.1", nullptr}),
              200);
    EXPECT_EQ(contentType, "text/html");
    std::vector<std::size_t> shown, taken;
    bool peekNext = true;
    for (const ScriptedStream::Call& call : stream.calls()) {
      // Together with peekNext starting as true, this demands that the read begins with a peek and
      // that no piece is peeked at twice in a row.
      EXPECT_EQ(call.peek, peekNext) << "peeks and receives alternate";
      peekNext = !call.peek;
      EXPECT_EQ(call.outcome, ReceiveOutcome::Data);
      if (!call.peek) {
        // A receive must ask for exactly the header bytes just seen; asking for more could take
        // bytes of the body.
        EXPECT_EQ(call.given, call.asked);
      }
      (call.peek ? shown : taken).push_back(call.given);
    }
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(stream.Unread(), "BODYMORE");
  }
  EXPECT_EQ(Log(), "");
}

using Http11HeaderTest = LogFixture;

// Read as HTTP/1.1 (on a connection kept open), the header ends at its first empty line, header
// lines or none; a line may end in a bare LF, and the fields are read from such lines too;
// interim answers are read past to the final one. Wherever the receives cut it, exactly the
// header is taken.
TEST_F(Http11HeaderTest, ReadsBareHeadersLfLinesAndPastInterimAnswers) {
  constexpr long long kNone = kNoContentLength;
  const std::string lastModified = "Tue, 15 Nov 1994 08:12:31 GMT";
  // Fields of an interim answer must not leak into the result: the Content-Type and Location of
  // the 103 are absent from the final 200. Status 101 counts as final, so what follows its blank
  // line stays unread.
  const struct {
    const char* name;
    std::string response;
    int status;
    std::string statusLine;
    std::string contentType;
    std::string location;
    long long contentLength;
    std::string lastModified;
    std::string rest;
  } cases[] = {
      {"a status line and the blank line", "HTTP/1.1 304 Not Modified\r\n\r\nNEXT", 304,
       "HTTP/1.1 304 Not Modified\r", "", "", kNone, "", "NEXT"},
      {"the same with bare LFs", "HTTP/1.1 304 Not Modified\n\nNEXT", 304,
       "HTTP/1.1 304 Not Modified", "", "", kNone, "", "NEXT"},
      {"every field from LF lines",
       "HTTP/1.1 200 OK\nContent-Type: Text/Plain\nLocation: /Here\nContent-Length: 4\n"
       "Last-Modified: " +
           lastModified + "\n\nbody",
       200, "HTTP/1.1 200 OK", "text/plain", "/Here", 4, lastModified, "body"},
      {"line ends mixed", "HTTP/1.1 200 OK\r\nContent-Length: 2\nContent-Type: text/html\r\n\nhi",
       200, "HTTP/1.1 200 OK\r", "text/html", "", 2, "", "hi"},
      {"CR LF lines as ever", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\nbody\r\n\r\n", 200,
       "HTTP/1.1 200 OK\r", "text/html", "", kNone, "", "body\r\n\r\n"},
      {"interim answers read past, their fields left",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n"
       "Content-Type: text/css\r\nLocation: /hint\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n"
       "\r\nhi",
       200, "HTTP/1.1 200 OK\r", "", "", 2, "", "hi"},
      {"an interim answer in LF lines",
       "HTTP/1.1 102 Processing\n\nHTTP/1.1 404 Not Found\nContent-Type: text/plain\n\nx", 404,
       "HTTP/1.1 404 Not Found", "text/plain", "", kNone, "", "x"},
      {"101 is no interim answer", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\n\r\nPRI",
       101, "HTTP/1.1 101 Switching Protocols\r", "", "", kNone, "", "PRI"},
  };
  for (const auto& c : cases) {
    // Whole, in single bytes and in sevens: single bytes split each line end and the gap between
    // an interim answer and the final one.
    for (std::size_t piece : {c.response.size(), std::size_t{1}, std::size_t{7}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      ScriptedStream stream;
      for (std::size_t at = 0; at < c.response.size(); at += piece)
        stream.Give(c.response.substr(at, piece));
      std::string contentType, statusLine, location;
      HeaderReadContext context{"h", nullptr};
      context.asHttp11 = true;
      HeaderFacts facts;
      EXPECT_EQ(ReadHttpHeader(stream, contentType, statusLine, location, context, &facts),
                c.status);
      EXPECT_EQ(facts.end, HeaderEnd::Complete);
      EXPECT_EQ(statusLine, c.statusLine);
      EXPECT_EQ(contentType, c.contentType);
      EXPECT_EQ(location, c.location);
      EXPECT_EQ(facts.contentLength, c.contentLength);
      EXPECT_EQ(facts.lastModified, c.lastModified);
      EXPECT_EQ(stream.Unread(), c.rest);
    }
  }
  EXPECT_EQ(Log(), "");
}

// The interim answers and the final one share the header's size cap; a read that ends after an
// interim answer keeps its status line.
TEST_F(Http11HeaderTest, InterimAnswersCountAgainstTheHeader) {
  HeaderReadContext context{"h", nullptr};
  context.asHttp11 = true;
  std::string contentType, statusLine, location;
  HeaderFacts facts;
  {
    // The stream ends after the interim answer, so the status is 0 and not 100: an interim code is
    // never handed out as the result.
    ScriptedStream stream;
    stream.Give("HTTP/1.1 100 Continue\r\n\r\n");
    EXPECT_EQ(ReadHttpHeader(stream, contentType, statusLine, location, context, &facts), 0);
    EXPECT_EQ(facts.end, HeaderEnd::Closed);
    EXPECT_EQ(statusLine, "HTTP/1.1 100 Continue\r");
  }
  const std::string interim =
      "HTTP/1.1 103 Early Hints\r\nLink: " + std::string(1000, 'l') + "\r\n\r\n";
  ScriptedStream stream;
  // One interim answer is 1036 bytes and is given 64 times, 66304 bytes together. Each is far
  // below the cap of 65536, so the read fails only if their sizes are added up, and it does so
  // before the final 200.
  for (std::size_t sent = 0; sent <= kMaxHeaderBytes; sent += interim.size()) stream.Give(interim);
  stream.Give("HTTP/1.1 200 OK\r\n\r\n");
  EXPECT_EQ(ReadHttpHeader(stream, contentType, statusLine, location, context, &facts), 0);
  EXPECT_EQ(facts.end, HeaderEnd::TooLong);
  EXPECT_EQ(Log(), StampedLine(2, "Header from h is longer than 65536 bytes"));
}

// Tests both sides of the limit: a header of exactly kMaxHeaderBytes is accepted, one byte more is
// not.
TEST_F(HttpHeaderTest, HeaderCapEndsTheReadAndLogsIt) {
  const std::string start = "HTTP/1.0 200 OK\r\nX-Long: ";
  // Exactly the cap, ending in the blank line: still a header.
  std::string fits = start + std::string(kMaxHeaderBytes - start.size() - 4, 'a') + "\r\n\r\n";
  ASSERT_EQ(fits.size(), kMaxHeaderBytes);
  EXPECT_EQ(Play(Response::Raw(fits + "B")), (HeaderResult{200, "", "HTTP/1.0 200 OK\r", "", "B"}));
  EXPECT_FALSE(std::filesystem::exists(kLogFileName));

  // One byte more and the blank line comes too late; the rest stays in the connection.
  std::string tooLong = start + std::string(kMaxHeaderBytes - start.size() - 3, 'a') + "\r\n\r\n";
  // The header is 65537 bytes long, so the reader stops after the last CR; the LF and the B
  // remain. The status is 0 although the status line was read.
  EXPECT_EQ(Play(Response::Raw(tooLong + "B")),
            (HeaderResult{0, "", "HTTP/1.0 200 OK\r", "", "\nB"}));
  EXPECT_EQ(Log(), StampedLine(2, "Header from 127.0.0.1 is longer than 65536 bytes"));

  // A first line that never ends is capped as well.
  ClearLog();
  HeaderResult endless = Play(Response::Raw(std::string(kMaxHeaderBytes + 10, 'z')));
  EXPECT_EQ(endless.status, 0);
  // Without an LF the first line is handed over as far as the cap, and the 10 bytes beyond it stay
  // in the connection.
  EXPECT_EQ(endless.statusLine, std::string(kMaxHeaderBytes, 'z'));
  EXPECT_EQ(endless.rest, std::string(10, 'z'));
  EXPECT_EQ(Log(), StampedLine(2, "Header from 127.0.0.1 is longer than 65536 bytes"));
}

// A receive that times out, or a deadline for the whole header that has passed (the handshake of
// a TLS connection took the time), ends the read as a closed connection would, with one line
// that names the receive time-out and the host.
TEST_F(HttpHeaderTest, ReceiveTimeOutEndsTheReadAndLogsIt) {
  const std::string line = StampedLine(2, "Timed out after 200 ms waiting for the header from h");
  {
    SCOPED_TRACE("a receive timed out");
    ScriptedStream stream;
    // The piece after the time-out would complete the header. It has to stay unread, as a time-out
    // ends the read for good.
    stream.Give("HTTP/1.0 200 OK\r\nA: b\r\n").Answer(ReceiveOutcome::TimedOut).Give("\r\n");
    std::string contentType, statusLine, location;
    EXPECT_EQ(ReadHttpHeader(stream, contentType, statusLine, location, {"h", nullptr, {}, 200}),
              0);
    EXPECT_EQ(statusLine, "HTTP/1.0 200 OK\r");
    EXPECT_EQ(Log(), line);
    EXPECT_EQ(stream.Unread(), "\r\n");
  }
  ClearLog();
  {
    SCOPED_TRACE("the deadline has passed");
    ScriptedStream stream;
    stream.Give("HTTP/1.0 200 OK\r\n\r\n");
    // One millisecond in the past is enough to make the deadline expired when the read starts.
    const auto passed = std::chrono::steady_clock::now() - std::chrono::milliseconds(1);
    std::string contentType, statusLine, location;
    EXPECT_EQ(
        ReadHttpHeader(stream, contentType, statusLine, location, {"h", nullptr, passed, 200}), 0);
    EXPECT_EQ(Log(), line);
    // The deadline is checked before the stream is touched, so even a complete header that is
    // already waiting is not read.
    EXPECT_EQ(stream.calls().size(), 0u);
  }
}

// The Content-Length comes from a line of its own, named in any case and directly followed by
// its colon: digits alone, blanks around them allowed, no larger than the largest length taken.
// Anything else, or lines that disagree, leave it unknown; the other fields are read as ever.
TEST(ContentLengthTest, ComesFromItsOwnLineOrIsUnknown) {
  constexpr long long kNone = kNoContentLength;
  // A single bad line spoils a good one: 12 and then x gives unknown, as do 12 and 13. The limit
  // is 2 to the power 62, accepted itself and refused one above. A list such as "5, 5" is refused
  // here, while ReadResponseFraming accepts equal values in a list.
  const struct {
    const char* fields;  // the header lines after the status line, each ended by CR LF
    long long length;
  } cases[] = {
      {"", kNone},
      {"Content-Length: 100000\r\n", 100000},
      {"content-length:7\r\n", 7},
      {"CONTENT-LENGTH: \t 0 \t\r\n", 0},
      {"Content-Length: 12\r\nContent-Length: 12\r\n", 12},
      {"Content-Length: 12\r\nContent-Length: 13\r\n", kNone},
      {"Content-Length: 12\r\nContent-Length: x\r\n", kNone},
      {"Content-Length: 4611686018427387904\r\n", 1LL << 62},
      {"Content-Length: 4611686018427387905\r\n", kNone},
      {"Content-Length: 99999999999999999999999\r\n", kNone},
      {"Content-Length: -1\r\n", kNone},
      {"Content-Length: +5\r\n", kNone},
      {"Content-Length: 5, 5\r\n", kNone},
      {"Content-Length: 0x10\r\n", kNone},
      {"Content-Length:\r\n", kNone},
      {"Content-Length : 5\r\n", kNone},
      {"X-Content-Length: 5\r\n", kNone},
      {"X: Content-Length: 5\r\n", kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields);
    ScriptedStream stream;
    // The tested lines stand between two ordinary fields, which shows that a bad length disturbs
    // neither its neighbours nor the end of the header.
    stream.Give(std::string("HTTP/1.0 200 OK\r\nContent-Type: Text/Plain\r\n") + c.fields +
                "Location: /Here\r\n\r\nbody");
    std::string contentType, statusLine, location;
    HeaderFacts facts;
    EXPECT_EQ(ReadHttpHeader(stream, contentType, statusLine, location, {}, &facts), 200);
    EXPECT_EQ(facts.end, HeaderEnd::Complete);
    EXPECT_EQ(facts.contentLength, c.length);
    EXPECT_EQ(contentType, "text/plain");
    EXPECT_EQ(location, "/Here");
    EXPECT_EQ(stream.Unread(), "body");
  }
}

// How the read ended is told to whoever asks, and only a receive that fails in TLS adds a line
// of its own ("TLS with <host> failed: <reason>"); a plain failed receive stays silent.
TEST_F(HttpHeaderTest, TellsHowTheReadEnded) {
  // Shared by all cases and set by the script of the cancelled one.
  std::atomic<int> stop{0};
  const struct {
    const char* name;
    std::function<void(ScriptedStream&)> script;
    HeaderEnd end;
    std::string log;
  } cases[] = {
      {"complete", [](ScriptedStream& s) { s.Give("HTTP/1.0 404 No\r\nA: b\r\n\r\n"); },
       HeaderEnd::Complete, ""},
      {"not http", [](ScriptedStream& s) { s.Give("garbage\r\n\r\n"); }, HeaderEnd::NotHttp, ""},
      {"closed", [](ScriptedStream& s) { s.Give("HTTP/1.0 200 OK\r\n"); }, HeaderEnd::Closed, ""},
      {"failed",
       [](ScriptedStream& s) {
         s.Give("HTTP/1.0 200 OK\r\n").Fail({ReceiveFailure::Kind::Reset, "reset"});
       },
       HeaderEnd::Failed, ""},
      {"failed in TLS",
       [](ScriptedStream& s) {
         s.Give("HTTP/1.0 200 OK\r\n").Fail({ReceiveFailure::Kind::Tls, "bad record mac"});
       },
       HeaderEnd::Failed, StampedLine(2, "TLS with h failed: bad record mac")},
      {"timed out",
       [](ScriptedStream& s) { s.Give("HTTP/1.0 200").Answer(ReceiveOutcome::TimedOut); },
       HeaderEnd::TimedOut, StampedLine(2, "Timed out after 200 ms waiting for the header from h")},
      {"too long", [](ScriptedStream& s) { s.Give(std::string(kMaxHeaderBytes + 1, 'z')); },
       HeaderEnd::TooLong, StampedLine(2, "Header from h is longer than 65536 bytes")},
      {"cancelled",
       [&stop](ScriptedStream& s) {
         s.Give("HTTP/1.0 200").Answer(ReceiveOutcome::Cancelled);
         stop = 1;
       },
       HeaderEnd::Cancelled, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClearLog();
    // Reset before the script runs, since the script may set it; otherwise one case's cancel would
    // carry over to the next.
    stop = 0;
    ScriptedStream stream;
    c.script(stream);
    std::string contentType, statusLine, location;
    HeaderFacts facts;
    ReadHttpHeader(stream, contentType, statusLine, location, {"h", &stop, {}, 200}, &facts);
    EXPECT_EQ(facts.end, c.end);
    EXPECT_EQ(facts.contentLength, kNoContentLength);
    EXPECT_EQ(Log(), c.log);
  }
}

// The flag is set before the read begins, and the server then falls silent in the middle of the
// status line. If the cancel were ignored, the read would run into its time-out and log it, so the
// missing log file shows what ended it. Status 0 instead of -1 shows that the connection was made.
TEST_F(HttpHeaderTest, CancelEndsTheReadSilently) {
  std::atomic<int> stop{1};
  server_.Serve("/t", Script().Send("HTTP/1.0 200").StaySilent());
  HeaderResult result = Exchange("/t", &stop);
  EXPECT_EQ(result.status, 0);
  EXPECT_FALSE(std::filesystem::exists(kLogFileName));
}

TEST_F(HttpHeaderTest, AResetPeerNeitherBreaksTheReadNorRaisesSigpipe) {
  server_.Serve("/t", Script().Send("HTTP/1.0 2").Reset());
  int socket = kNoSocket;
  ASSERT_EQ(ConnectToHost(socket, "127.0.0.1", server_.port()), 0);
  SendGetRequest(socket, "/t", "127.0.0.1");
  std::string contentType, statusLine, location;
  EXPECT_EQ(ReadHttpHeader(socket, contentType, statusLine, location, {"127.0.0.1", nullptr}), 0);
  // Sending into the reset connection fails; without MSG_NOSIGNAL it would end the process.
  SendGetRequest(socket, "/again", "127.0.0.1");
  // The first send may merely report the pending reset; a later one on the broken connection is
  // what raises SIGPIPE, so one send would not be enough to test for it.
  SendGetRequest(socket, "/again", "127.0.0.1");
  CloseSocket(socket);
  // A plain reset is silent, in contrast to a time-out or a TLS failure.
  EXPECT_FALSE(std::filesystem::exists(kLogFileName));
}

}  // namespace
