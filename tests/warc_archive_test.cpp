// The web archive (engine/archive/): the values of its fields, the chunked coding taken out for
// the payload, the recorder's reading of a response, the SURT keys, and whole runs against the
// loopback test servers whose archive is read back by the reader of tests/support, every digest
// checked and every block compared with the bytes the server sent.

#include "engine/archive/warc_archive.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/archive/cdxj_index.h"
#include "engine/archive/chunked_decoder.h"
#include "engine/archive/exchange_recorder.h"
#include "engine/archive/warc_fields.h"
#include "engine/context/crawl_observer.h"
#include "engine/context/stop_flag.h"
#include "engine/retrieval/page_retrieval.h"
#include "engine/run/crawl_run.h"
#include "tests/support/engine_scope.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/log_lines.h"
#include "tests/support/recording_surface.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"
#include "tests/support/test_http_server.h"
#include "tests/support/test_tls_server.h"
#include "tests/support/warc_reader.h"

namespace {

using Lines = std::vector<std::string>;

// ----- the values of the fields ---------------------------------------------------------------

TEST(WarcFieldsTest, Base32IsRfc4648s) {
  // RFC 4648, section 10.
  const std::map<std::string, std::string> vectors = {
      {"", ""},
      {"f", "MY======"},
      {"fo", "MZXQ===="},
      {"foo", "MZXW6==="},
      {"foob", "MZXW6YQ="},
      {"fooba", "MZXW6YTB"},
      {"foobar", "MZXW6YTBOI======"},
  };
  for (const auto& [bytes, text] : vectors) EXPECT_EQ(Base32(bytes), text) << bytes;
}

TEST(WarcFieldsTest, Sha1DigestIsLabelledBase32AndGoesOnAfterItIsRead) {
  Sha1Digest digest;
  EXPECT_EQ(digest.Labelled(), "sha1:3I42H3S6NNFQ2MSVX7XZKYAYSCX5QBYJ");  // of nothing
  digest.Add("ab");
  digest.Add("c");
  EXPECT_EQ(digest.Labelled(), "sha1:VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5");  // of "abc"
  EXPECT_EQ(digest.Labelled(), LabelledSha1("abc"));
  digest.Add(std::string(100000, 'x'));
  EXPECT_EQ(digest.Labelled(), LabelledSha1("abc" + std::string(100000, 'x')));
  EXPECT_EQ(DigestValue("sha1:VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5"),
            "VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5");
}

TEST(WarcFieldsTest, RecordIdsAreVersion4UuidsAndDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = NewRecordId();
    ASSERT_EQ(id.size(), 47u) << id;
    EXPECT_EQ(id.substr(0, 10), "<urn:uuid:");
    EXPECT_EQ(id[24], '4') << id;
    EXPECT_NE(std::string("89ab").find(id[29]), std::string::npos) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(WarcFieldsTest, DatesAndUris) {
  EXPECT_EQ(WarcDate(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(WarcDate(857657109), "1997-03-06T14:05:09Z");
  EXPECT_EQ(WarcUri("http://a.b/x y\x01\x7F\xC3\xA9?q=1#f"), "http://a.b/x%20y%01%7F%C3%A9?q=1#f");
}

// ----- the chunked coding ------------------------------------------------------------------------

struct ChunkedCase {
  const char* name;
  std::string coded;
  std::string data;  // the chunks' data
  bool ended;
  bool broken;
  std::size_t used;  // bytes of the coding, for one that did not break
};

class ChunkedDecoderTest : public ::testing::TestWithParam<ChunkedCase> {};

// Each case is fed whole, a byte at a time and in pieces of three: the cuts change nothing.
TEST_P(ChunkedDecoderTest, TakesOutTheCodingHoweverTheBytesAreCut) {
  const ChunkedCase& c = GetParam();
  for (const std::size_t piece : {c.coded.size(), std::size_t{1}, std::size_t{3}}) {
    SCOPED_TRACE(piece);
    ChunkedDecoder decoder;
    std::string data;
    std::size_t used = 0;
    for (std::size_t at = 0; at < c.coded.size(); at += piece) {
      const std::size_t size = std::min(piece, c.coded.size() - at);
      used += decoder.Feed(c.coded.data() + at, size, [&](const char* bytes, std::size_t count) {
        data.append(bytes, count);
      });
    }
    EXPECT_EQ(data, c.data);
    EXPECT_EQ(decoder.Ended(), c.ended);
    EXPECT_EQ(decoder.Broken(), c.broken);
    if (!c.broken) {
      EXPECT_EQ(used, c.used);
    }
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Codings, ChunkedDecoderTest, ::testing::Values(
    ChunkedCase{"TwoChunks", "5\r\nhello\r\n7\r\n, world\r\n0\r\n\r\n", "hello, world", true, false, 27},
    ChunkedCase{"ExtensionsTrailerBareLf", "3;a=b\nabc\n0 ; x\nT: 1\r\n\n", "abc", true, false, 23},
    ChunkedCase{"HexAndLeadingZeros", "00A\r\n0123456789\r\n0\r\n\r\n", "0123456789", true, false, 22},
    ChunkedCase{"BytesAfterTheEnd", "1\r\nx\r\n0\r\n\r\nHTTP/1.1 200", "x", true, false, 11},
    ChunkedCase{"CutInTheData", "A\r\n01234", "01234", false, false, 8},
    ChunkedCase{"NoSize", "zz\r\nabc", "", false, true, 4},
    ChunkedCase{"DataLongerThanItsSize", "2\r\nabc\r\n", "ab", false, true, 8},
    ChunkedCase{"SizeLineBeyondItsBound", "1" + std::string(5000, ' ') + "\r\n", "", false, true, 0}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

// ----- the recorder's reading of a response ---------------------------------------------------

struct ResponseCase {
  const char* name;
  std::vector<std::string> pieces;  // as the receives gave them
  bool closed;                      // the peer's close came after them
  std::string payload;
  int status;
  std::string mime;
  bool complete;
  bool headerCame;
};

class ExchangeRecorderTest : public ::testing::TestWithParam<ResponseCase> {};

TEST_P(ExchangeRecorderTest, ReadsTheResponseFromItsBytes) {
  const ResponseCase& c = GetParam();
  ExchangeRecorder recorder("http://h/p", "127.0.0.1", 0);
  recorder.Sent("GET /p HTTP/1.0\r\n\r\n");
  std::string all;
  for (const std::string& piece : c.pieces) {
    recorder.Received(piece.data(), piece.size());
    all += piece;
  }
  if (c.closed) recorder.Ended(ReceiveOutcome::Closed);
  EXPECT_EQ(recorder.request(), "GET /p HTTP/1.0\r\n\r\n");
  EXPECT_EQ(recorder.BlockDigest(), LabelledSha1(all));
  EXPECT_EQ(recorder.HeaderCame(), c.headerCame);
  EXPECT_EQ(recorder.status(), c.status);
  EXPECT_EQ(recorder.mime(), c.mime);
  EXPECT_EQ(recorder.Complete(), c.complete);
  if (c.headerCame) {
    EXPECT_EQ(recorder.PayloadDigest(), LabelledSha1(c.payload));
    EXPECT_EQ(recorder.payloadBytes(), static_cast<long long>(c.payload.size()));
  } else {
    EXPECT_EQ(recorder.PayloadDigest(), std::nullopt);
  }
  std::string kept;
  recorder.responseBlock().ForEachPiece([&](const char* data, std::size_t size) {
    kept.append(data, size);
    return true;
  });
  EXPECT_EQ(kept, all);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Responses, ExchangeRecorderTest, ::testing::Values(
    ResponseCase{"ToTheClose", {"HTTP/1.0 200 OK\r\nContent-Type: Text/HTML; charset=x\r\n\r\nab", "cd"}, true, "abcd", 200, "text/html", true, true},
    ResponseCase{"ToTheCloseThatDidNotCome", {"HTTP/1.0 200 OK\r\n\r\nab"}, false, "ab", 200, "", false, true},
    ResponseCase{"HeaderCutAnywhere", {"HTTP/1.1 200 OK\r", "\nContent-Length: 3\r\n\r", "\nabcEXTRA"}, false, "abc", 200, "", true, true},
    ResponseCase{"ShortOfItsLength", {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc"}, true, "abc", 200, "", false, true},
    ResponseCase{"Chunked", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nab", "c\r\n0\r\n\r\n"}, false, "abc", 200, "", true, true},
    ResponseCase{"InterimAnswersFirst", {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: x\r\n\r\n", "HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\nno"}, false, "no", 404, "", true, true},
    ResponseCase{"BareLineEnds", {"HTTP/1.1 302 Found\nLocation: /x\n\n"}, true, "", 302, "", true, true},
    ResponseCase{"NotModifiedHasNoBody", {"HTTP/1.1 304 Not Modified\r\nContent-Length: 50\r\n\r\n"}, false, "", 304, "", true, true},
    ResponseCase{"NoHttp", {"hello\r\n\r\nworld"}, true, "", 0, "", false, false},
    ResponseCase{"HeaderNeverEnds", {"HTTP/1.1 200 OK\r\nX: y"}, false, "", 0, "", false, false}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

// ----- SURT keys ------------------------------------------------------------------------------

TEST(SurtKeyTest, KeysAsPywbLooksThemUp) {
  // clang-format off
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://example.com/", "com,example)/"},
      {"http://example.com", "com,example)/"},
      {"https://www.Example.COM/A/b.html", "com,example)/a/b.html"},
      {"http://www2.example.com:80/", "com,example)/"},
      {"https://example.com:443/x", "com,example)/x"},
      {"http://example.com:8080/docs/", "com,example:8080)/docs"},
      {"http://127.0.0.1:8080/p?b=2&a=1&c", "1,0,0,127:8080)/p?a=1&b=2&c"},
      {"http://user:pw@host.org/?", "org,host)/"},
      {"http://a.org/x#frag", "org,a)/x"},
      {"http://wwwx.org/", "org,wwwx)/"},
      {"ftp://a.org/", "ftp://a.org/"},
  };
  // clang-format on
  for (const auto& [url, key] : cases) EXPECT_EQ(SurtKey(url), key) << url;
}

// ----- whole runs --------------------------------------------------------------------------------

// The response bytes of a served path, as the tests script them: what each response record must
// hold.
struct Served {
  std::string bytes;
  std::string payload;  // the entity body
};

const std::string kBigBody = [] {
  std::string body;
  for (int i = 0; body.size() < 300000; ++i) body += std::to_string(i * 7919) + ",";
  return body.substr(0, 300000);
}();

// The records whose target is `url`, of one type.
std::vector<const WarcRecord*> RecordsOf(const std::vector<WarcRecord>& records,
                                         const std::string& type, const std::string& url) {
  std::vector<const WarcRecord*> found;
  for (const WarcRecord& record : records)
    if (record.Field("WARC-Type") == type && record.Field("WARC-Target-URI") == url)
      found.push_back(&record);
  return found;
}

// Every request record with its response right after it, each naming the other.
void ExpectPairsLinked(const std::vector<WarcRecord>& records) {
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0].Field("WARC-Type"), "warcinfo");
  const std::string info = records[0].Field("WARC-Record-ID");
  std::set<std::string> ids;
  for (std::size_t i = 0; i < records.size(); ++i) {
    ExpectRecordSound(records[i]);
    EXPECT_TRUE(ids.insert(records[i].Field("WARC-Record-ID")).second);
    if (i == 0) continue;
    EXPECT_EQ(records[i].Field("WARC-Warcinfo-ID"), info);
    if (records[i].Field("WARC-Type") != "request") continue;
    ASSERT_LT(i + 1, records.size());
    const WarcRecord& response = records[i + 1];
    EXPECT_EQ(response.Field("WARC-Type"), "response");
    EXPECT_EQ(response.Field("WARC-Target-URI"), records[i].Field("WARC-Target-URI"));
    EXPECT_EQ(records[i].Field("WARC-Concurrent-To"), response.Field("WARC-Record-ID"));
    EXPECT_EQ(response.Field("WARC-Concurrent-To"), records[i].Field("WARC-Record-ID"));
    EXPECT_EQ(response.Field("WARC-IP-Address"), "127.0.0.1");
  }
}

class WarcRunTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    settings_.net = {5000, 5000};
    settings_.fetch.jobs = GetParam();
    settings_.archive = {"arc.warc.gz", true, "quorrel-test/1", {"--warc-file", "arc", "a \"b\""}};
    WriteCertificatePem("ca.pem", TestCertificates::Get().ca.certificate);
    settings_.tls = {(dir_.path() / "ca.pem").string(), true};
    surface_.ListAdd(IDC_EXT_LIST, ".gif");
    surface_.SetTicked(IDM_FETCH_HTTPS, true);
  }

  // A page linking a redirect, a chunked page, a missing page, an https page and a large image.
  void ServeSite() {
    Add(plain_, "/", "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n",
        "<a href=\"moved.html\"><a href=\"chunked.html\"><a href=\"missing.html\">"
        "<a href=\"" +
            secure_.Url("/secure.html") + "\"><img src=\"big.gif\">");
    Add(plain_, "/moved.html",
        "HTTP/1.0 302 Found\r\nLocation: " + plain_.Url("/target.html") +
            "\r\nContent-Type: text/html\r\n\r\n",
        "<a href=\"target.html\">moved</a>");
    Add(plain_, "/target.html", "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n", "target");
    served_["/chunked.html"] = {
        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n"
        "Connection: close\r\n\r\n5;x=1\r\nhello\r\n7\r\n, world\r\n0\r\nX-Trailer: t\r\n\r\n",
        "hello, world"};
    plain_.Serve("/chunked.html", Response::Raw(served_["/chunked.html"].bytes));
    Add(plain_, "/missing.html", "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n",
        "<p>gone</p>");
    Add(plain_, "/big.gif",
        "HTTP/1.0 200 OK\r\nContent-Type: image/gif\r\nContent-Length: 300000\r\n\r\n", kBigBody);
    Add(secure_, "/secure.html", "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n", "secret");
    surface_.ListAdd(IDC_PAGE_LIST, plain_.Url("/"));
  }

  void Add(TestHttpServer& server, const std::string& path, const std::string& header,
           const std::string& body) {
    served_[path] = {header + body, body};
    server.Serve(path, Response::Raw(header + body));
  }

  void Run(const std::string& depth) {
    surface_.SetControlText(IDC_DEPTH, depth);
    CrawlThreadProc(&surface_, settings_);
  }

  // The request as the server read it, for a URL of one of the servers.
  std::string RequestSeen(TestHttpServer& server, const std::string& path) {
    for (const RecordedRequest& request : server.Requests())
      if (request.path == path) return request.raw;
    return "<none>";
  }

  EngineTestScope engine_;
  ScopedTempDir dir_;
  CrawlSettings settings_ = TestSettings();
  TestHttpServer plain_;
  TestTlsServer secure_{TestCertificates::Get().good};
  RecordingSurface surface_;
  std::map<std::string, Served> served_;
};

TEST_P(WarcRunTest, EveryResponseIsArchivedAsTheServerSentItAndEveryRequestAsSent) {
  ServeSite();
  Run("2");
  const std::vector<WarcRecord> records = ReadWarcFile("arc.warc.gz");
  ExpectPairsLinked(records);
  EXPECT_EQ(records[0].Field("WARC-Filename"), "arc.warc.gz");
  EXPECT_EQ(records[0].Field("Content-Type"), "application/warc-fields");
  EXPECT_EQ(records[0].block,
            "software: quorrel-test/1\r\nformat: WARC File Format 1.1\r\n"
            "conformsTo: http://iipc.github.io/warc-specifications/specifications/warc-format/"
            "warc-1.1/\r\nquorrel-test-arguments: \"--warc-file\" \"arc\" \"a \\\"b\\\"\"\r\n");
  for (const auto& [path, served] : served_) {
    SCOPED_TRACE(path);
    TestHttpServer& server = path == "/secure.html" ? secure_ : plain_;
    const std::string url = server.Url(path);
    const auto responses = RecordsOf(records, "response", url);
    const auto requests = RecordsOf(records, "request", url);
    ASSERT_EQ(responses.size(), 1u);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(responses[0]->block, served.bytes);
    EXPECT_EQ(ReadHttpMessage(responses[0]->block).payload, served.payload);
    EXPECT_FALSE(responses[0]->Has("WARC-Truncated"));
    EXPECT_EQ(responses[0]->Field("Content-Type"), "application/http;msgtype=response");
    EXPECT_EQ(requests[0]->block, RequestSeen(server, path));
    EXPECT_EQ(requests[0]->Field("Content-Type"), "application/http;msgtype=request");
  }
  // The chunked coding is kept in the block; the payload's digest is over the data alone.
  const WarcRecord& chunked = *RecordsOf(records, "response", plain_.Url("/chunked.html"))[0];
  EXPECT_EQ(chunked.Field("WARC-Payload-Digest"), LabelledSha1("hello, world"));
  // The large body went through the record's spool file and came back whole.
  EXPECT_EQ(RecordsOf(records, "response", plain_.Url("/big.gif"))[0]->Field("WARC-Payload-Digest"),
            LabelledSha1(kBigBody));
}

TEST_P(WarcRunTest, TheIndexHasALinePerResponseSortedWhereItsMemberLies) {
  ServeSite();
  Run("2");
  const std::vector<WarcRecord> records = ReadWarcFile("arc.warc.gz");
  const std::string port = std::to_string(plain_.port());
  const std::string securePort = std::to_string(secure_.port());
  // What each response's line says, by key.
  struct Row {
    std::string key;
    std::string url;
    std::string mime;
    std::string status;
  };
  // clang-format off
  std::vector<Row> rows = {
      {"1,0,0,127:" + port + ")/", plain_.Url("/"), "text/html", "200"},
      {"1,0,0,127:" + port + ")/big.gif", plain_.Url("/big.gif"), "image/gif", "200"},
      {"1,0,0,127:" + port + ")/chunked.html", plain_.Url("/chunked.html"), "text/html", "200"},
      {"1,0,0,127:" + port + ")/missing.html", plain_.Url("/missing.html"), "text/html", "404"},
      {"1,0,0,127:" + port + ")/moved.html", plain_.Url("/moved.html"), "text/html", "302"},
      {"1,0,0,127:" + port + ")/target.html", plain_.Url("/target.html"), "text/html", "200"},
      {"1,0,0,127:" + securePort + ")/secure.html", secure_.Url("/secure.html"), "text/html", "200"},
  };
  // clang-format on
  // The directory of the https page is queued as well; the server answers it with its 404.
  const auto rootOfSecure = RecordsOf(records, "response", secure_.Url("/"));
  if (!rootOfSecure.empty())
    rows.push_back({"1,0,0,127:" + securePort + ")/", secure_.Url("/"), "text/html", "404"});
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.key < b.key; });

  const std::string index = ReadFileBytes("arc.cdxj");
  Lines lines;
  for (std::size_t at = 0; at < index.size();) {
    const std::size_t end = index.find('\n', at);
    lines.push_back(index.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), rows.size()) << index;
  EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end()));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto response = RecordsOf(records, "response", rows[i].url);
    ASSERT_EQ(response.size(), 1u) << rows[i].url;
    std::string stamp = response[0]->Field("WARC-Date");
    std::erase_if(stamp, [](char c) { return c < '0' || c > '9'; });
    const std::string mime = rows[i].mime.empty() ? "" : "\"mime\": \"" + rows[i].mime + "\", ";
    EXPECT_EQ(lines[i], rows[i].key + " " + stamp + " {\"url\": \"" + rows[i].url + "\", " + mime +
                            "\"status\": \"" + rows[i].status + "\", \"digest\": \"" +
                            response[0]->Field("WARC-Payload-Digest").substr(5) +
                            "\", \"length\": \"" + std::to_string(response[0]->length) +
                            "\", \"offset\": \"" + std::to_string(response[0]->offset) +
                            "\", \"filename\": \"arc.warc.gz\"}");
  }
}

INSTANTIATE_TEST_SUITE_P(Jobs, WarcRunTest, ::testing::Values(1, 4),
                         [](const auto& row) { return "Jobs" + std::to_string(row.param); });

TEST(WarcOfflineCopyTest, RobotsTxtIsArchivedAndPagesAsServedBeforeTheirLinksAreConverted) {
  for (const int jobs : {1, 3}) {
    SCOPED_TRACE(jobs);
    EngineTestScope engine;
    ScopedTempDir dir;
    TestHttpServer server;
    const std::string page =
        "<html><a href=\"" + server.Url("/b.html") + "\">b</a><img src=\"i.png\"></html>";
    server.Serve("/robots.txt", Response::Ok("text/plain", "User-agent: *\nDisallow: /private/\n"));
    server.Serve("/a.html", Response::Ok("text/html", page));
    server.Serve("/b.html", Response::Ok("text/html", "<a href=\"private/c.html\">c</a>"));
    server.Serve("/i.png", Response::Ok("image/png", "PNG"));
    RecordingSurface surface;
    surface.SetTicked(IDM_OFFLINE_COPY, true);
    surface.ListAdd(IDC_PAGE_LIST, server.Url("/a.html"));
    surface.SetControlText(IDC_DEPTH, "3");
    CrawlSettings settings = TestSettings();
    settings.fetch.jobs = jobs;
    settings.archive.warcFile = "copy.warc.gz";
    CrawlThreadProc(&surface, settings);

    const std::vector<WarcRecord> records = ReadWarcFile("copy.warc.gz");
    ExpectPairsLinked(records);
    Lines archived;
    for (const WarcRecord& record : records)
      if (record.Field("WARC-Type") == "response")
        archived.push_back(record.Field("WARC-Target-URI"));
    std::sort(archived.begin(), archived.end());
    EXPECT_EQ(archived, (Lines{server.Url("/a.html"), server.Url("/b.html"), server.Url("/i.png"),
                               server.Url("/robots.txt")}));
    const WarcRecord& archivedPage = *RecordsOf(records, "response", server.Url("/a.html"))[0];
    EXPECT_EQ(ReadHttpMessage(archivedPage.block).payload, page);
    EXPECT_NE(ReadFileBytes("127.0.0.1+http+" + std::to_string(server.port()) + "/a.html"), page)
        << "the stored page has its links converted";
    EXPECT_FALSE(std::filesystem::exists("copy.cdxj"));
  }
}

// ----- responses that did not come whole ------------------------------------------------------

// Presses STOP as the first body bytes are stored.
class StopAtFirstChunk : public CrawlObserver {
 public:
  void BodyReceived(std::size_t) override { g_bStop = kStopPressed; }
};

struct CutCase {
  const char* name;
  Script script;
  std::string sent;  // the bytes the script sends before it ends, resets or falls silent
  long long maxBodyBytes;
  bool stop;
  std::string truncated;  // WARC-Truncated; empty for none
};

class WarcCutTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(WarcCutTest, WhatCameIsArchivedAndMarked) {
  const CutCase& c = GetParam();
  EngineTestScope engine;
  ScopedTempDir dir;
  TestHttpServer server;
  server.Serve("/p", c.script);
  CrawlSettings settings = TestSettings();
  settings.net = {5000, 300};
  settings.retrieval.maxBodyBytes = c.maxBodyBytes;
  settings.archive.warcFile = "cut.warc.gz";
  int error = 0;
  std::unique_ptr<WarcArchive> archive = WarcArchive::Open(settings.archive, error);
  ASSERT_TRUE(archive) << error;
  {
    CrawlContext context(settings);
    context.SetArchive(archive.get());
    MemorySurface surface;
    StopAtFirstChunk stopper;
    CrawlObserver unobserved;
    FetchUrl(surface, server.Url("/p"), 1, context, c.stop ? &stopper : &unobserved);
  }
  g_bStop = 0;
  ASSERT_TRUE(archive->Finish(error)) << error;
  const std::vector<WarcRecord> records = ReadWarcFile("cut.warc.gz");
  ExpectPairsLinked(records);
  ASSERT_EQ(records.size(), 3u);
  const WarcRecord& response = records[2];
  EXPECT_EQ(response.Field("WARC-Truncated"), c.truncated);
  if (c.maxBodyBytes > 0)
    EXPECT_EQ(response.block, c.sent.substr(0, response.block.size()));
  else
    EXPECT_EQ(response.block, c.sent);
}

const std::string kLongHeader = "HTTP/1.0 200 OK\r\nContent-Length: 400000\r\n\r\n";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cuts, WarcCutTest, ::testing::Values(
    CutCase{"ResetMidBody", Script().Send(kLongHeader + "abc").Pause(20).Reset(), kLongHeader + "abc", 0, false, "disconnect"},
    CutCase{"ClosedShortOfItsLength", Script().Send(kLongHeader + "abc").Close(), kLongHeader + "abc", 0, false, "disconnect"},
    CutCase{"StopMidBody", Script().Send(kLongHeader + "abc").StaySilent(), kLongHeader + "abc", 0, true, "disconnect"},
    CutCase{"TimedOutMidBody", Script().Send(kLongHeader + "abc").StaySilent(), kLongHeader + "abc", 0, false, "time"},
    CutCase{"AtTheSizeLimit", Script().Send(kLongHeader + std::string(400000, 'z')), kLongHeader + std::string(400000, 'z'), 1000, false, "length"},
    CutCase{"AnUnreadAnswerThatStaysOpen", Script().Send("HTTP/1.0 404 Not Found\r\n\r\npart").StaySilent(), "HTTP/1.0 404 Not Found\r\n\r\npart", 0, false, "time"},
    CutCase{"AnUnreadAnswerReadWhole", Script().Send("HTTP/1.0 404 Not Found\r\n\r\n").Pause(50).Send("rest").Close(), "HTTP/1.0 404 Not Found\r\n\r\nrest", 0, false, ""}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

// ----- an archive that cannot be written ----------------------------------------------------

TEST(WarcStorageTest, AnArchiveThatCannotBeMadeStopsTheRunBeforeItsFirstRequest) {
  EngineTestScope engine;
  ScopedTempDir dir;
  TestHttpServer server;
  server.Serve("/", Response::Ok("text/html", "x"));
  RecordingSurface surface;
  surface.ListAdd(IDC_PAGE_LIST, server.Url("/"));
  CrawlSettings settings = TestSettings();
  settings.archive.warcFile = "missing/arc.warc.gz";
  struct Storage : CrawlObserver {
    void StorageFailed(int e) override { error = e; }
    int error = 0;
  } observer;
  CrawlThreadProc(&surface, settings, &observer);
  EXPECT_EQ(observer.error, ENOENT);
  EXPECT_TRUE(server.Requests().empty());
  const Lines lines = LogMessagesAt(0);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Cannot write the archive missing/arc.warc.gz: No such file or directory"),
            lines.end());
}

TEST(WarcStorageTest, ARecordTheArchiveCannotTakeStopsTheRunAndSaysTheArchiveIsNotWhole) {
  EngineTestScope engine;
  ScopedTempDir dir;
  TestHttpServer server;
  server.Serve("/", Response::Ok("text/html", "<img src=\"a.gif\"><img src=\"b.gif\">"));
  server.Serve("/a.gif", Response::Ok("image/gif", kBigBody));
  server.Serve("/b.gif", Response::Ok("image/gif", "b"));
  RecordingSurface surface;
  surface.ListAdd(IDC_EXT_LIST, ".gif");
  surface.ListAdd(IDC_PAGE_LIST, server.Url("/"));
  surface.SetControlText(IDC_DEPTH, "1");
  CrawlSettings settings = TestSettings();
  settings.archive.warcFile = "arc.warc.gz";
  struct Storage : CrawlObserver {
    void StorageFailed(int e) override { error = e; }
    int error = 0;
  } observer;
  {
    // Room for the log, the page and the first records, not for the large body's.
    const ScopedFileSizeLimit limit(200000);
    CrawlThreadProc(&surface, settings, &observer);
  }
  EXPECT_EQ(observer.error, EFBIG);
  EXPECT_EQ(server.RequestPaths(), (Lines{"/", "/a.gif"})) << "the run stopped";
  const Lines lines = LogMessagesAt(0);
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "Files can no longer be stored here (File too large): the run stops"),
            1);
  EXPECT_NE(
      std::find(lines.begin(), lines.end(), "The archive arc.warc.gz is not whole: File too large"),
      lines.end());
}

}  // namespace
