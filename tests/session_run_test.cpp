// A run's session against loopback servers: the identity lines in both forms of the request,
// cookies set and sent back (and none in the plain run), a Domain on a public suffix refused,
// logins answered to Basic and Digest challenges and never sent elsewhere or logged, and the
// requests through a proxy of the tests' own, plain and by CONNECT, with no_proxy.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/context/crawl_context.h"
#include "engine/retrieval/page_retrieval.h"
#include "engine/run/crawl_run.h"
#include "engine/session/http_auth.h"
#include "engine/surface/memory_surface.h"
#include "log/activity_log.h"
#include "tests/support/engine_scope.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/log_lines.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"
#include "tests/support/test_http_server.h"
#include "tests/support/test_proxy.h"
#include "tests/support/test_tls_server.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

class OutcomeObserver final : public CrawlObserver {
 public:
  void RetrievalEnded(RetrievalOutcome outcome) override { outcomes.push_back(outcome); }
  std::vector<RetrievalOutcome> outcomes;
};

std::string Header(const RecordedRequest& request, const std::string& name) {
  return RequestHeader(request, name);
}
bool Has(const RecordedRequest& request, const std::string& name) {
  bool present = false;
  RequestHeader(request, name, &present);
  return present;
}

// The Cookie line of the last request for the path; "-" when none came.
std::string CookieSent(const TestHttpServer& server, const std::string& path) {
  std::string sent = "-";
  for (const RecordedRequest& request : server.Requests())
    if (request.path == path) sent = RequestHeader(request, "Cookie");
  return sent;
}

Script Page(const std::string& body, const std::string& lines = "") {
  return Response::Status(200, "OK", "Content-Type: text/html\r\n" + lines, body);
}

class SessionRunTest : public ::testing::Test {
 protected:
  SessionRunTest() {
    settings_.net = {5000, 5000};
    surface_.ListAdd(IDC_EXT_LIST, ".txt");
    surface_.SetControlText(IDC_DEPTH, "2");
  }

  // A crawl of the start pages with the test's settings; the outcomes of its retrievals.
  std::vector<RetrievalOutcome> Crawl(const Lines& pages) {
    for (const std::string& page : pages) surface_.ListAdd(IDC_PAGE_LIST, page);
    OutcomeObserver observer;
    EXPECT_EQ(CrawlThreadProc(&surface_, settings_, &observer), kCrawlThreadExitCode);
    return observer.outcomes;
  }

  void ExpectLogNeverShows(const std::string& text) {
    for (const std::string& line : LogLines())
      EXPECT_EQ(line.find(text), std::string::npos) << line;
  }

  EngineTestScope engine_;
  ScopedTempDir dir_;
  CrawlSettings settings_ = TestSettings();
  TestHttpServer server_;
  MemorySurface surface_;
};

// ----- identity -------------------------------------------------------------------------------

TEST_F(SessionRunTest, TheIdentityOptionsChangeBothFormsOfTheRequest) {
  for (bool kept : {false, true}) {
    TestHttpServer server;
    server.Serve("/", kept ? Response::Kept("text/plain", "x") : Response::Ok("text/plain", "x"));
    CrawlSettings settings = settings_;
    settings.fetch.keepConnections = kept;
    settings.session.identity = {"Agent/7 (test)",
                                 {"X-Trace: 1", "Accept: text/html", "X-Trace: 2"}};
    CrawlContext context(settings);
    FetchUrl(surface_, server.Url("/"), 1, context);
    ASSERT_EQ(server.Requests().size(), 1u);
    const std::string port = kept ? ":" + std::to_string(server.port()) : "";
    EXPECT_EQ(server.Requests()[0].raw,
              std::string("GET / HTTP/1.") + (kept ? "1" : "0") +
                  "\r\nAccept: text/html\r\nUser-Agent: Agent/7 (test)\r\nHost: 127.0.0.1" + port +
                  "\r\nX-Trace: 1\r\nX-Trace: 2\r\n\r\n");
  }
  TestHttpServer server;
  CrawlSettings settings = settings_;
  settings.session.identity.userAgent = "";  // -U "": no User-Agent line
  CrawlContext context(settings);
  FetchUrl(surface_, server.Url("/"), 1, context);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_FALSE(Has(server.Requests()[0], "User-Agent"));
}

// ----- cookies --------------------------------------------------------------------------------

// A site whose first page sets cookies and links to pages that show what came back.
void ServeCookieSite(TestHttpServer& server) {
  server.Serve("/start.html",
               Page("<a href=\"a/echo.html\"><a href=\"b/echo.html\">",
                    "Set-Cookie: all=1; Path=/\r\n"
                    "Set-Cookie: only_a=2; Path=/a\r\n"
                    "Set-Cookie: secure=3; Secure; Path=/\r\n"
                    "Set-Cookie: gone=4; Max-Age=0\r\n"
                    // The run's clock stands in 1997: a cookie that ends in 2001 is sent.
                    "Set-Cookie: dated=5; Path=/; Expires=Mon, 01 Jan 2001 00:00:00 GMT\r\n"
                    "Set-Cookie: old=6; Path=/; Expires=Mon, 01 Jan 1996 00:00:00 GMT\r\n"));
  for (const char* path : {"/a/echo.html", "/b/echo.html"})
    server.Respond(path, [](const RecordedRequest& request) {
      return Page("cookie: " + RequestHeader(request, "Cookie"));
    });
}

TEST_F(SessionRunTest, CookiesAreSentBackWhereTheyBelongAndNotInThePlainRun) {
  FixedClockScope clock;
  ServeCookieSite(server_);
  Crawl({server_.Url("/start.html")});
  EXPECT_EQ(ReadFileBytes("127.0.0.1/a/echo.html"), "cookie: ");  // no jar in the plain run
  ASSERT_FALSE(server_.Requests().empty());
  for (const RecordedRequest& request : server_.Requests()) EXPECT_FALSE(Has(request, "Cookie"));

  ScopedTempDir again;
  settings_.session.cookies.enabled = true;
  Crawl({});  // the same start page, still in the list
  EXPECT_EQ(ReadFileBytes("127.0.0.1/a/echo.html"), "cookie: only_a=2; all=1; dated=5");
  EXPECT_EQ(ReadFileBytes("127.0.0.1/b/echo.html"), "cookie: all=1; dated=5");
  EXPECT_EQ(CookieSent(server_, "/start.html"), "");
}

TEST_F(SessionRunTest, TheOfflineCopyKeepsCookiesWithoutAnOption) {
  FixedClockScope clock;
  ServeCookieSite(server_);
  surface_.SetTicked(IDM_OFFLINE_COPY, true);
  settings_.scope.robots = false;
  Crawl({server_.Url("/start.html")});
  EXPECT_EQ(CookieSent(server_, "/a/echo.html"), "only_a=2; all=1; dated=5");
}

TEST_F(SessionRunTest, ADomainOnAPublicSuffixIsRefusedThroughAProxy) {
  // The test server stands for every host: requests come to it as a proxy's, in absolute form.
  settings_.session.proxy.http = {"127.0.0.1", server_.port(), "", "", false};
  settings_.session.cookies.enabled = true;
  server_.Serve("http://www.example.co.uk/",
                Page("<a href=\"http://shop.example.co.uk/\"><a href=\"http://other.co.uk/\">",
                     "Set-Cookie: suffix=1; Domain=co.uk\r\n"
                     "Set-Cookie: site=2; Domain=.example.co.uk\r\n"
                     "Set-Cookie: host=3\r\n"));
  for (const char* url : {"http://shop.example.co.uk/", "http://other.co.uk/"})
    server_.Respond(
        url, [](const RecordedRequest& request) { return Page(RequestHeader(request, "Cookie")); });
  Crawl({"http://www.example.co.uk/"});
  EXPECT_EQ(CookieSent(server_, "http://shop.example.co.uk/"), "site=2");
  EXPECT_EQ(CookieSent(server_, "http://other.co.uk/"), "");
  ASSERT_FALSE(server_.Requests().empty());
  EXPECT_EQ(server_.Requests()[0].raw.substr(0, 35), "GET http://www.example.co.uk/ HTTP/");
}

TEST_F(SessionRunTest, CookiesTxtIsReadAtTheStartAndWrittenAtTheEnd) {
  FixedClockScope clock;
  {
    std::ofstream file("in.txt");
    file << "127.0.0.1\tFALSE\t/\tFALSE\t0\tloaded\tyes\n";
  }
  settings_.session.cookies = {true, "in.txt", "out.txt", true, false};
  server_.Respond("/", [](const RecordedRequest& request) {
    return Page(RequestHeader(request, "Cookie"), "Set-Cookie: set=1; Max-Age=3600\r\n");
  });
  Crawl({server_.Url("/")});
  EXPECT_EQ(ReadFileBytes("127.0.0.1/index.html"), "loaded=yes");
  const std::string saved = ReadFileBytes("out.txt");
  EXPECT_NE(saved.find("127.0.0.1\tFALSE\t/\tFALSE\t0\tloaded\tyes\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("127.0.0.1\tFALSE\t/\tFALSE\t" + std::to_string(FixedTime() + 3600) +
                       "\tset\t1\n"),
            std::string::npos)
      << saved;
  EXPECT_EQ(fs::status("out.txt").permissions() & fs::perms::others_read, fs::perms::none);

  settings_.session.cookies.loadFile = "missing.txt";
  Crawl({});
  const Lines messages = LogMessages();
  EXPECT_NE(std::find(messages.begin(), messages.end(),
                      "Cookies Not Loaded: cannot read missing.txt: No such file or directory"),
            messages.end());
}

// ----- logins ---------------------------------------------------------------------------------

// A page that asks for Basic and takes `user` and `password`, linking to a second such page
// and to `elsewhere`.
void ServeBasicSite(TestHttpServer& server, const std::string& elsewhere) {
  server.Serve("/", Page("open to all"));  // the directory of the pages, queued with them
  const std::string expected = BasicAuthorization("user", "pass word");
  for (const char* path : {"/secret.html", "/more.html"})
    server.Respond(path, [expected, elsewhere](const RecordedRequest& request) {
      if (Header(request, "Authorization") != expected)
        return Response::Status(401, "Unauthorized", "WWW-Authenticate: Basic realm=\"r\"\r\n",
                                "no");
      return Page("<a href=\"/more.html\"><a href=\"" + elsewhere + "\">");
    });
}

// The paths a server was asked for, each with whether it carried a login.
Lines AskedWithLogins(const TestHttpServer& server) {
  Lines asked;
  for (const RecordedRequest& request : server.Requests())
    asked.push_back(request.path + (Has(request, "Authorization") ? " with login" : ""));
  return asked;
}

TEST_F(SessionRunTest, AUrlsLoginAnswersEachChallengeOfItsOriginAndGoesNowhereElse) {
  TestHttpServer other;
  other.Serve("/",
              Response::Status(401, "Unauthorized", "WWW-Authenticate: Basic realm=\"o\"\r\n"));
  ServeBasicSite(server_, other.Url("/"));
  settings_.session.loginsEnabled = true;
  const std::string start =
      "http://user:pass%20word@127.0.0.1:" + std::to_string(server_.port()) + "/secret.html";
  const std::vector<RetrievalOutcome> outcomes = Crawl({start});

  // The page linked on the same origin has the login of the start page's URL for its
  // challenge, as wget's links keep it; the public directory of the pages is asked without.
  EXPECT_EQ(AskedWithLogins(server_), (Lines{"/secret.html", "/secret.html with login",
                                             "/more.html", "/more.html with login", "/"}));
  ASSERT_EQ(other.Requests().size(), 1u);
  EXPECT_FALSE(Has(other.Requests()[0], "Authorization")) << "another port is another origin";
  EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), RetrievalOutcome::Stored), 3);
  EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), RetrievalOutcome::AuthFailure), 1);
  EXPECT_EQ(ReadFileBytes("127.0.0.1/more.html").substr(0, 9), "<a href=\"");
  ExpectLogNeverShows("pass");
  ExpectLogNeverShows("cGFzcyB3b3Jk");
  EXPECT_NE(std::find(LogLines().begin(), LogLines().end(),
                      LogLine(1, "Processing http://user:***@127.0.0.1:" +
                                     std::to_string(server_.port()) + "/secret.html ")),
            LogLines().end());
}

TEST_F(SessionRunTest, TheUserOptionGoesToTheStartPagesOriginsAloneAndNotAcrossARedirect) {
  TestHttpServer other;
  other.Serve("/",
              Response::Status(401, "Unauthorized", "WWW-Authenticate: Basic realm=\"o\"\r\n"));
  server_.Serve("/go", Response::Redirect(other.Url("/")));
  ServeBasicSite(server_, "/go");
  settings_.session.loginsEnabled = true;
  settings_.session.login = {"user", "pass word", true, true, ""};
  const std::vector<RetrievalOutcome> outcomes = Crawl({server_.Url("/secret.html")});
  EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), RetrievalOutcome::AuthFailure), 1);
  ASSERT_EQ(other.Requests().size(), 1u);
  EXPECT_FALSE(Has(other.Requests()[0], "Authorization"));
  EXPECT_TRUE(fs::exists("127.0.0.1/more.html"));
  // Once Basic was accepted for --user, it goes with every later request of that origin.
  EXPECT_EQ(AskedWithLogins(server_),
            (Lines{"/secret.html", "/secret.html with login", "/more.html with login",
                   "/ with login", "/go with login", "/go/ with login"}));
}

TEST_F(SessionRunTest, AWrongLoginAndThePlainRunEndAsLoginFailures) {
  ServeBasicSite(server_, "/");
  const std::string wrong =
      "http://user:wrong@127.0.0.1:" + std::to_string(server_.port()) + "/secret.html";
  // The plain run: the host alone is looked up, the login is never sent.
  std::vector<RetrievalOutcome> outcomes = Crawl({wrong});
  EXPECT_EQ(outcomes, std::vector<RetrievalOutcome>{RetrievalOutcome::AuthFailure});
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_FALSE(Has(server_.Requests()[0], "Authorization"));
  ExpectLogNeverShows("wrong");

  settings_.session.loginsEnabled = true;
  outcomes = Crawl({});
  EXPECT_EQ(outcomes, std::vector<RetrievalOutcome>{RetrievalOutcome::AuthFailure});
  EXPECT_EQ(server_.Requests().size(), 3u);
  EXPECT_EQ(LogMessagesAt(3).back(), "Username/Password Authentication Failed.");
}

TEST_F(SessionRunTest, DigestIsAnsweredAsTheServerChecksIt) {
  for (const char* algorithm : {"MD5", "SHA-256", "MD5-sess"}) {
    TestHttpServer server;
    const std::string realm = "r@test", nonce = "n0nce";
    server.Respond("/", [=](const RecordedRequest& request) {
      const std::vector<AuthChallenge> answer = ParseChallenges({Header(request, "Authorization")});
      if (answer.empty() || answer[0].scheme != "digest")
        return Response::Status(
            401, "Unauthorized",
            std::string("WWW-Authenticate: Basic realm=\"b\", Digest realm=\"") + realm +
                "\", nonce=\"" + nonce + "\", qop=\"auth\", algorithm=" + algorithm +
                ", opaque=\"op\"\r\n");
      const auto& p = answer[0].params;
      const std::string hash = std::string(algorithm).starts_with("SHA") ? "SHA-256" : "MD5";
      std::string ha1 = HexDigest(hash, "alice:" + realm + ":secret");
      if (std::string(algorithm).ends_with("-sess"))
        ha1 = HexDigest(hash, ha1 + ":" + nonce + ":" + p.at("cnonce"));
      const std::string ha2 = HexDigest(hash, "GET:/");
      const std::string expected = HexDigest(
          hash, ha1 + ":" + nonce + ":" + p.at("nc") + ":" + p.at("cnonce") + ":auth:" + ha2);
      if (p.at("response") != expected || p.at("uri") != "/" || p.at("opaque") != "op")
        return Response::Status(401, "Unauthorized", "", "wrong");
      return Page("in");
    });
    CrawlSettings settings = settings_;
    settings.session.loginsEnabled = true;
    CrawlContext context(settings);
    OutcomeObserver observer;
    FetchUrl(surface_, "http://alice:secret@127.0.0.1:" + std::to_string(server.port()) + "/", 1,
             context, &observer);
    EXPECT_EQ(observer.outcomes, std::vector<RetrievalOutcome>{RetrievalOutcome::Stored})
        << algorithm;
    EXPECT_EQ(server.Requests().size(), 2u) << algorithm;
  }
}

TEST_F(SessionRunTest, TheNetrcAnswersForItsHost) {
  {
    std::ofstream netrc("netrc");
    netrc << "machine 127.0.0.1 login user password \"pass word\"\n";
  }
  ServeBasicSite(server_, "/");
  settings_.session.loginsEnabled = true;
  settings_.session.login.netrcFile = "netrc";
  const std::vector<RetrievalOutcome> outcomes = Crawl({server_.Url("/secret.html")});
  EXPECT_EQ(outcomes.front(), RetrievalOutcome::Stored);
}

// ----- proxies --------------------------------------------------------------------------------

TEST_F(SessionRunTest, PlainAndTunnelledRequestsGoThroughTheProxyButForNoProxyHosts) {
  WriteCertificatePem("ca.pem", TestCertificates::Get().ca.certificate);
  settings_.tls = {(dir_.path() / "ca.pem").string(), true};
  surface_.SetTicked(IDM_FETCH_HTTPS, true);
  TestTlsServer secure(TestCertificates::Get().good);
  secure.Serve("/s.txt", Response::Ok("text/plain", "over tls"));
  TestHttpServer direct;
  direct.Serve("/d.txt", Response::Ok("text/plain", "direct"));
  TestProxy proxy;
  proxy.Route("site.test", server_.port());
  proxy.Route("127.0.0.1:" + std::to_string(secure.port()), secure.port());
  proxy.RequireLogin("pu", "pp");
  const ProxyServer through{"127.0.0.1", proxy.port(), "pu", "pp", true};
  settings_.session.proxy = {through, through, {"localhost"}, ""};
  // The direct server is named so that no_proxy takes it.
  const std::string directUrl = "http://localhost:" + std::to_string(direct.port()) + "/d.txt";
  server_.Serve("/",
                Page("<a href=\"" + secure.Url("/s.txt") + "\"><a href=\"" + directUrl + "\">"));
  // The directories of the two links are queued as pages too.
  secure.Serve("/", Page("secure root"));
  direct.Serve("/", Page("direct root"));
  const std::vector<RetrievalOutcome> outcomes = Crawl({"http://site.test/"});
  EXPECT_EQ(outcomes, (std::vector<RetrievalOutcome>(5, RetrievalOutcome::Stored)));
  const std::string tunnel = "CONNECT 127.0.0.1:" + std::to_string(secure.port()) + " HTTP/1.1";
  EXPECT_EQ(proxy.RequestLines(), (Lines{"GET http://site.test/ HTTP/1.0", tunnel, tunnel}));
  EXPECT_EQ(ReadFileBytes("127.0.0.1/s.txt"), "over tls");
  EXPECT_EQ(ReadFileBytes("localhost/d.txt"), "direct");
  EXPECT_EQ(direct.RequestPaths(), (Lines{"/d.txt", "/"}));
  for (const RecordedRequest& request : direct.Requests())
    EXPECT_FALSE(Has(request, "Proxy-Authorization"));
  EXPECT_EQ(secure.RequestPaths(), (Lines{"/s.txt", "/"}));
  for (const RecordedRequest& request : secure.Requests())
    EXPECT_FALSE(Has(request, "Proxy-Authorization")) << "it went in the CONNECT";
}

TEST_F(SessionRunTest, AProxyVariableTheWindowCouldNotUseIsLoggedAtTheStart) {
  settings_.session.proxy.unusable = "http_proxy is no http proxy URL this client can use: \"x\"";
  server_.Serve("/", Page("direct"));
  Crawl({server_.Url("/")});
  ASSERT_GE(LogMessages().size(), 2u);
  EXPECT_EQ(LogMessages()[1],
            "Proxy Not Used: http_proxy is no http proxy URL this client can use: \"x\"");
  EXPECT_EQ(server_.RequestPaths(), Lines{"/"});
}

TEST_F(SessionRunTest, AProxyThatRefusesTheLoginIsALoginFailure) {
  WriteCertificatePem("ca.pem", TestCertificates::Get().ca.certificate);
  settings_.tls = {(dir_.path() / "ca.pem").string(), true};
  surface_.SetTicked(IDM_FETCH_HTTPS, true);
  TestProxy proxy;
  proxy.RequireLogin("pu", "pp");
  proxy.Route("site.test", server_.port());
  settings_.session.proxy.http = {"127.0.0.1", proxy.port(), "pu", "wrong", true};
  settings_.session.proxy.https = settings_.session.proxy.http;
  const std::vector<RetrievalOutcome> outcomes = Crawl({"http://site.test/", "https://site.test/"});
  EXPECT_EQ(outcomes, (std::vector<RetrievalOutcome>(2, RetrievalOutcome::AuthFailure)));
  EXPECT_NE(std::find(LogMessages().begin(), LogMessages().end(),
                      "Proxy 127.0.0.1 opened no tunnel to site.test:443: HTTP/1.1 407 Proxy "
                      "Authentication Required"),
            LogMessages().end());
}

}  // namespace
