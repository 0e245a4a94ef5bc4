#include "engine/context/https_retrieval.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/context/crawl_observer.h"
#include "engine/context/stop_flag.h"
#include "engine/retrieval/page_retrieval.h"
#include "engine/run/crawl_run.h"
#include "log/activity_log.h"
#include "tests/support/engine_scope.h"
#include "tests/support/log_lines.h"
#include "tests/support/recording_surface.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"
#include "tests/support/test_http_server.h"
#include "tests/support/test_tls_server.h"

namespace {

using Lines = std::vector<std::string>;

// https retrieval through the engine: the test CA trusted through a CA file, https switched on
// unless a case switches it off, ".gif" wanted and the default depth of 3.
class HttpsRetrievalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.net = {5000, 5000};  // bounds every test that goes wrong
    WriteCertificatePem("ca.pem", TestCertificates::Get().ca.certificate);
    settings_.tls = {(dir_.path() / "ca.pem").string(), true};
    surface_.ListAdd(IDC_EXT_LIST, ".gif");
    surface_.SetTicked(IDM_FETCH_HTTPS, true);
  }

  // One retrieval with the test's settings, on a context of its own.
  void Fetch(const std::string& url) {
    CrawlContext context(settings_);
    FetchUrl(surface_, url, 1, context);
  }

  EngineTestScope engine_;
  ScopedTempDir dir_;
  CrawlSettings settings_ = TestSettings();
  TestTlsServer secure_{TestCertificates::Get().good};
  TestHttpServer plain_;
  RecordingSurface surface_;
};

TEST_F(HttpsRetrievalTest, AnHttpsPageIsStoredInTheSiteTreeAndItsLinksKeepTheirSchemes) {
  const std::string page = "<img src=\"x.gif\"><a href=\"" + secure_.Url("/q.html") +
                           "\"><a href=\"" + plain_.Url("/r.html") + "\">";
  secure_.Serve("/d/p.html", Response::Ok("text/html", page));
  Fetch(secure_.Url("/d/p.html"));
  EXPECT_EQ(ReadFileBytes("127.0.0.1/d/p.html"), page);
  EXPECT_EQ(surface_.Entries(IDC_TOKEN_LIST), Lines{secure_.Url("/d/x.gif")});
  EXPECT_EQ(surface_.Entries(IDC_PAGE_LIST),
            (Lines{secure_.Url("/d/"), secure_.Url("/q.html"), secure_.Url("/"),
                   plain_.Url("/r.html"), plain_.Url("/")}));
  EXPECT_EQ(LogMessagesAt(2).back(), "Read " + std::to_string(page.size()) + " bytes");
  EXPECT_EQ(surface_.TextsOf(IDC_STATUS), (Lines{"Connecting...", "Get URL", "Get Header", "Parse",
                                                 std::to_string(page.size()) + " bytes"}));
  // https keeps its connection, so it asks in HTTP/1.1, the port in the Host line.
  ASSERT_EQ(secure_.Requests().size(), 1u);
  EXPECT_EQ(secure_.Requests()[0].raw,
            "GET /d/p.html HTTP/1.1\r\nAccept: text/*, image/*, */*\r\n"
            "User-Agent: Quorrel 1.0 Beta\r\nHost: " +
                secure_.HostAndPort() + "\r\n\r\n");
}

// An IPv6 literal is checked against the certificate's IP address, without its brackets, and
// named in no SNI; a certificate without that address fails its check.
TEST_F(HttpsRetrievalTest, AnIpv6LiteralIsCheckedAsAnAddressAndSentNoServerName) {
  if (!TestHttpServer::Ipv6LoopbackWorks()) GTEST_SKIP() << "this machine has no ::1";
  TestTlsServer inet6(TestCertificates::Get().good, TLS1_2_VERSION, 0, Loopback::Inet6);
  inet6.Serve("/p.html", Response::Ok("text/html", "six"));
  Fetch(inet6.Url("/p.html"));
  EXPECT_EQ(ReadFileBytes("[::1]/p.html"), "six");
  EXPECT_EQ(inet6.ServerNames(), Lines{""});

  TestTlsServer named(TestCertificates::Get().otherName, TLS1_2_VERSION, 0, Loopback::Inet6);
  named.Serve("/q.html", Response::Ok("text/html", "other"));
  Fetch(named.Url("/q.html"));
  EXPECT_EQ(ReadFileBytes("[::1]/q.html"), "");
  EXPECT_TRUE(named.Requests().empty());
}

TEST_F(HttpsRetrievalTest, RedirectsCrossBetweenHttpAndHttpsWhileHttpsIsOn) {
  plain_.Serve("/start", Response::Redirect(secure_.Url("/middle")));
  secure_.Serve("/middle", Response::Redirect(plain_.Url("/end.txt")));
  plain_.Serve("/end.txt", Response::Ok("text/plain", "end"));
  Fetch(plain_.Url("/start"));
  EXPECT_EQ(ReadFileBytes("127.0.0.1/end.txt"), "end");
  EXPECT_EQ(LogMessagesAt(3), (Lines{"Resource Moved To...", "Resource Moved To..."}));
  EXPECT_EQ(plain_.RequestPaths(), (Lines{"/start", "/end.txt"}));
  EXPECT_EQ(secure_.RequestPaths(), Lines{"/middle"});
}

TEST_F(HttpsRetrievalTest, SwitchedOffHttpsUrlsAndRedirectsEndWithTheUrlErrorAsBefore) {
  surface_.SetTicked(IDM_FETCH_HTTPS, false);
  plain_.Serve("/start", Response::Redirect(secure_.Url("/middle")));
  Fetch(secure_.Url("/middle"));
  Fetch(plain_.Url("/start"));
  EXPECT_EQ(
      LogLines(),
      (Lines{
          LogLine(1, "Processing " + secure_.Url("/middle") + " "),
          LogLine(0, "ERROR: URL must begin with http://  >>" + secure_.Url("/middle") + "<<"),
          LogLine(1, "Processing " + plain_.Url("/start") + " "),
          LogLine(3, "Resource Moved To..."),
          LogLine(1, "Processing " + secure_.Url("/middle") + " "),
          LogLine(0, "ERROR: URL must begin with http://  >>" + secure_.Url("/middle") + "<<")}));
  EXPECT_EQ(secure_.ConnectionCount(), 0u);
}

TEST_F(HttpsRetrievalTest, AFailedHandshakeStoresNothingAndTheRunGoesOn) {
  TestTlsServer selfSigned(TestCertificates::Get().selfSigned);
  selfSigned.Serve("/p.html", Response::Ok("text/html", "<img src=\"x.gif\">"));
  Fetch(selfSigned.Url("/p.html"));
  EXPECT_EQ(LogLines(), (Lines{LogLine(1, "Processing " + selfSigned.Url("/p.html") + " "),
                               LogLine(2,
                                       "TLS with 127.0.0.1 failed: certificate verify failed "
                                       "(self-signed certificate)")}));
  EXPECT_EQ(surface_.TextsOf(IDC_STATUS), (Lines{"Connecting...", "Get URL"}));
  EXPECT_FALSE(std::filesystem::exists("127.0.0.1"));
  EXPECT_EQ(surface_.ListCount(IDC_TOKEN_LIST), 0);
  EXPECT_EQ(selfSigned.Requests().size(), 0u);
}

// A body of many TLS records and several 64 KiB receives: stored whole, its links found across
// the borders, and handed on in chunks of at most 1,000 bytes as over a plain socket.
TEST_F(HttpsRetrievalTest, ALargeBodyIsStoredWholeAndHandedOnInChunks) {
  std::string page(65530, 'p');
  page += "<img src=\"across.gif\">";
  page += std::string(150000 - page.size(), 'q');
  secure_.Serve("/big.html", Response::Ok("text/html", page));
  Fetch(secure_.Url("/big.html"));
  EXPECT_EQ(ReadFileBytes("127.0.0.1/big.html"), page);
  EXPECT_EQ(surface_.Entries(IDC_TOKEN_LIST), Lines{secure_.Url("/across.gif")});
  EXPECT_EQ(LogMessagesAt(2).back(), "Read 150000 bytes");
  long long before = 0;
  for (const std::string& text : surface_.TextsOf(IDC_STATUS)) {
    if (!text.ends_with(" bytes")) continue;
    const long long count = std::stoll(text);
    EXPECT_GT(count, before);
    EXPECT_LE(count - before, 1000);
    before = count;
  }
  EXPECT_EQ(before, 150000);
}

// Every way a handshake fails in a run: one level-2 line naming the host and OpenSSL's reason,
// no request, nothing stored, and the run goes on to the next page, fetched over TLS as usual.
TEST_F(HttpsRetrievalTest, EachFailedHandshakeIsOneLineAndTheRunGoesOn) {
  const TestCertificates& certificates = TestCertificates::Get();
  const std::string verifyFailed = "certificate verify failed ";
  struct {
    const char* name;
    const TestIdentity& identity;
    int tlsVersion;  // the only version offered; 0 for TLS 1.2 and newer
    TlsHandshake handshake;
    std::string reason;
  } const cases[] = {
      {"self-signed", certificates.selfSigned, 0, TlsHandshake::Complete,
       verifyFailed + "(self-signed certificate)"},
      {"unknown CA", certificates.unknownCa, 0, TlsHandshake::Complete,
       verifyFailed + "(unable to get local issuer certificate)"},
      {"expired", certificates.expired, 0, TlsHandshake::Complete,
       verifyFailed + "(certificate has expired)"},
      {"another name", certificates.otherName, 0, TlsHandshake::Complete,
       verifyFailed + "(IP address mismatch)"},
      {"TLS 1.0 only", certificates.good, TLS1_VERSION, TlsHandshake::Complete,
       "tlsv1 alert protocol version"},
      {"TLS 1.1 only", certificates.good, TLS1_1_VERSION, TlsHandshake::Complete,
       "tlsv1 alert protocol version"},
      {"reset during the handshake", certificates.good, 0, TlsHandshake::ResetOnHello,
       "Connection reset by peer"},
  };
  secure_.Serve("/q.txt", Response::Ok("text/plain", "q"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all("127.0.0.1");
    std::filesystem::remove(kLogFileName);
    TestTlsServer failing(c.identity, c.tlsVersion ? c.tlsVersion : TLS1_2_VERSION, c.tlsVersion);
    failing.SetHandshake(c.handshake);
    failing.Serve("/p.html", Response::Ok("text/html", "<img src=\"x.gif\">"));
    RecordingSurface surface;
    surface.SetTicked(IDM_FETCH_HTTPS, true);
    surface.SetControlText(IDC_DEPTH, "1");
    surface.ListAdd(IDC_PAGE_LIST, failing.Url("/p.html"));
    surface.ListAdd(IDC_PAGE_LIST, secure_.Url("/q.txt"));
    CrawlThreadProc(&surface, settings_);
    EXPECT_EQ(LogMessagesAt(2), (Lines{"TLS with 127.0.0.1 failed: " + c.reason, "Read 1 bytes"}));
    EXPECT_EQ(ReadFileBytes("127.0.0.1/q.txt"), "q");
    EXPECT_FALSE(std::filesystem::exists("127.0.0.1/p.html"));
    EXPECT_EQ(surface.ListCount(IDC_TOKEN_LIST), 0);
    EXPECT_EQ(failing.Requests().size(), 0u);
  }
}

// STOP while the server holds the handshake: the fetch ends without a line of its own.
TEST_F(HttpsRetrievalTest, StopDuringTheHandshakeEndsTheFetchSilently) {
  settings_.net.receiveMs = 120000;  // without the stop the handshake would wait this long
  secure_.SetHandshake(TlsHandshake::StaySilent);
  std::thread stopper([&] {
    secure_.WaitForConnections(1, 60000);
    g_bStop = 1;
  });
  Fetch(secure_.Url("/p.html"));
  stopper.join();
  EXPECT_EQ(LogLines(), Lines{LogLine(1, "Processing " + secure_.Url("/p.html") + " ")});
  EXPECT_FALSE(std::filesystem::exists("127.0.0.1"));
}

// A reset once the handshake is done, before the request is read: whether the request meets the
// reset or the read does, no SIGPIPE ends this test program, and the fetch ends as a header that
// never came, with the line for the missing close_notify.
TEST_F(HttpsRetrievalTest, AResetDuringTheRequestEndsTheFetchWithoutSigpipe) {
  secure_.SetHandshake(TlsHandshake::ResetAfterwards);
  Fetch(secure_.Url("/p.html"));
  EXPECT_EQ(LogLines(),
            (Lines{LogLine(1, "Processing " + secure_.Url("/p.html") + " "),
                   LogLine(2, "Connection with 127.0.0.1 ended without TLS close_notify"),
                   LogLine(3, "ERROR -- .")}));
  EXPECT_FALSE(std::filesystem::exists("127.0.0.1"));
}

TEST_F(HttpsRetrievalTest, ABodyCutWithoutCloseNotifyIsKeptAndSaidSo) {
  secure_.Serve("/cut.txt", Response::Ok("text/plain", "partial").CloseWithoutTlsNotify());
  Fetch(secure_.Url("/cut.txt"));
  EXPECT_EQ(ReadFileBytes("127.0.0.1/cut.txt"), "partial");
  EXPECT_EQ(LogMessagesAt(2),
            (Lines{"Connection with 127.0.0.1 ended without TLS close_notify", "Read 7 bytes"}));
}

// The server never answers the hello, so however short the run's receive time-out, it is the
// time-out that ends the handshake.
TEST_F(HttpsRetrievalTest, AHandshakeStalledUntilTheHeaderTimeOutEndsTheFetch) {
  settings_.net.receiveMs = 1;
  secure_.SetHandshake(TlsHandshake::StaySilent);
  Fetch(secure_.Url("/p.html"));
  EXPECT_EQ(LogMessagesAt(2), Lines{"TLS with 127.0.0.1 failed: timed out after 1 ms"});
}

// The switch is read at each https URL, so ticking and unticking it during a run counts from the
// next one.
TEST_F(HttpsRetrievalTest, ASwitchDuringARunCountsFromTheNextUrl) {
  struct Switcher : CrawlObserver {
    RecordingSurface* surface = nullptr;
    void EntryTaken(ControlId, int index, const std::string&) override {
      surface->SetTicked(IDM_FETCH_HTTPS, index == 1);  // on for the second entry only
    }
  } switcher;
  switcher.surface = &surface_;
  for (const char* path : {"/a.txt", "/b.txt", "/c.txt"})
    secure_.Serve(path, Response::Ok("text/plain", path));
  surface_.SetControlText(IDC_DEPTH, "1");
  for (const char* path : {"/a.txt", "/b.txt", "/c.txt"})
    surface_.ListAdd(IDC_PAGE_LIST, secure_.Url(path));
  CrawlThreadProc(&surface_, settings_, &switcher);
  EXPECT_EQ(secure_.RequestPaths(), Lines{"/b.txt"});
  Lines urlErrors;
  for (const std::string& message : LogMessagesAt(0))
    if (message.starts_with("ERROR: ")) urlErrors.push_back(message);
  const std::string refused = "ERROR: URL must begin with http://  >>";
  EXPECT_EQ(urlErrors, (Lines{refused + secure_.Url("/a.txt") + "<<",
                              refused + secure_.Url("/c.txt") + "<<"}));
  EXPECT_EQ(ListTree("127.0.0.1"), "b.txt\n");
}

TEST_F(HttpsRetrievalTest, ARunResumesTheSessionOfAHost) {
  secure_.Serve("/", Response::Ok("text/html", "<a href=\"b.html\"><a href=\"c.html\">"));
  secure_.Serve("/b.html", Response::Ok("text/html", "b"));
  secure_.Serve("/c.html", Response::Ok("text/html", "c"));
  surface_.ListAdd(IDC_PAGE_LIST, secure_.Url("/"));
  surface_.SetControlText(IDC_DEPTH, "2");
  CrawlThreadProc(&surface_, settings_);
  EXPECT_EQ(secure_.RequestPaths(), (Lines{"/", "/b.html", "/c.html"}));
  EXPECT_EQ(secure_.ResumedHandshakes(), 2u);
  EXPECT_EQ(ReadFileBytes("127.0.0.1/c.html"), "c");
}

}  // namespace
