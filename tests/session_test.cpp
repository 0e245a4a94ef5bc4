// The parts of a run's session that rest on no network: cookies and their dates, cookies.txt,
// the Public Suffix List, netrc, challenges and their answers, the proxies of the environment,
// the login in a URL, and the lines a request carries.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/url_userinfo.h"
#include "engine/session/cookie.h"
#include "engine/session/cookie_jar.h"
#include "engine/session/http_auth.h"
#include "engine/session/netrc.h"
#include "engine/session/proxy.h"
#include "engine/session/public_suffix.h"
#include "net/http_framing.h"
#include "net/http_header.h"
#include "net/proxy_tunnel.h"
#include "tests/support/scripted_stream.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr std::time_t kNow = 1700000000;  // Tue, 14 Nov 2023 22:13:20 GMT

CookieRequest At(const std::string& host, const std::string& path, bool secure = false) {
  return CookieRequest{host, path, secure};
}

// ----- cookies --------------------------------------------------------------------------------

TEST(CookieDateTest, ReadsTheFormsServersSendAndRefusesTheRest) {
  const struct {
    const char* text;
    std::time_t expected;  // 0: refused
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
      {"Sun Nov  6 08:49:37 1994", 784111777},
      {"6 nov 1994 8:49:37", 784111777},
      {"Thu, 01-Jan-70 00:00:01 GMT", 1},
      {"Wed, 01 Jan 2031 00:00:00 GMT", 1924992000},
      {"Sun, 06 Nov 1994", 0},           // no time
      {"Sun, 31 Feb 2024 08:49:37", 0},  // a day February lacks
      {"Sun, 06 Nov 1500 08:49:37", 0},  // before 1601
      {"08:49:37 GMT", 0},
      {"", 0},
  };
  for (const auto& c : cases) {
    const std::optional<std::time_t> read = ParseCookieDate(c.text);
    if (c.expected == 0)
      EXPECT_FALSE(read) << c.text;
    else
      EXPECT_EQ(read.value_or(-1), c.expected) << c.text;
  }
}

TEST(CookieJarTest, SendsEachCookieWhereItBelongs) {
  CookieJar jar;
  jar.Store({"host=1", "dom=2; Domain=.Example.com; Path=/", "deep=3; Path=/a/b",
             "sec=4; Secure; Path=/", "defpath=5"},
            At("www.example.com", "/a/page.html"), kNow);
  const struct {
    CookieRequest request;
    const char* line;
  } cases[] = {
      {At("www.example.com", "/a/x"), "host=1; defpath=5; dom=2"},
      {At("www.example.com", "/a/b/c", true), "deep=3; host=1; defpath=5; dom=2; sec=4"},
      {At("www.example.com", "/a/bc"), "host=1; defpath=5; dom=2"},  // /a/b does not hold /a/bc
      {At("www.example.com", "/other"), "dom=2"},
      {At("shop.example.com", "/a/b"), "dom=2"},  // the domain cookie alone
      {At("example.com", "/a/x"), "dom=2"},
      {At("badexample.com", "/a/x"), ""},
      {At("example.org", "/"), ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(jar.CookieLine(c.request, kNow), c.line) << c.request.host << c.request.path;
}

TEST(CookieJarTest, RefusesDomainsOfOtherHostsAndPublicSuffixes) {
  const struct {
    const char* host;
    const char* setCookie;
    bool kept;
    const char* sentTo;  // a host that must then have it (or must not, when it is not kept)
  } cases[] = {
      {"www.example.co.uk", "a=1; Domain=co.uk", false, "other.co.uk"},
      {"www.example.co.uk", "a=1; Domain=example.co.uk", true, "shop.example.co.uk"},
      {"a.b.com", "a=1; Domain=com", false, "c.com"},
      {"user.github.io", "a=1; Domain=github.io", false, "other.github.io"},
      {"www.example.com", "a=1; Domain=other.com", false, "other.com"},
      {"www.example.com", "a=1; Domain=ample.com", false, "ample.com"},
      {"127.0.0.1", "a=1; Domain=0.0.1", false, "0.0.1"},
      {"127.0.0.1", "a=1; Domain=127.0.0.1", true, "127.0.0.1"},  // the host itself: host-only
  };
  for (const auto& c : cases) {
    CookieJar jar;
    jar.Store({c.setCookie}, At(c.host, "/"), kNow);
    EXPECT_EQ(jar.size(), c.kept ? 1u : 0u) << c.host << " " << c.setCookie;
    EXPECT_EQ(jar.CookieLine(At(c.sentTo, "/"), kNow), c.kept ? "a=1" : "")
        << c.host << " " << c.setCookie;
  }
  EXPECT_TRUE(IsPublicSuffix("co.uk"));
  EXPECT_FALSE(IsPublicSuffix("example.co.uk"));
  EXPECT_FALSE(IsCookieDomainAcceptable("www.example.co.uk", "co.uk"));
}

TEST(CookieJarTest, ExpiresByTheTimeGivenAndReplacesOrDeletesBySlot) {
  CookieJar jar;
  const CookieRequest page = At("h.test", "/");
  jar.Store({"short=1; Max-Age=60", "dated=2; Expires=Wed, 01 Jan 2031 00:00:00 GMT",
             "past=3; Expires=Thu, 01 Jan 1970 00:00:01 GMT",
             "both=4; Max-Age=10; "
             "Expires=Wed, 01 Jan 2031 00:00:00 GMT",
             "session=5"},
            page, kNow);
  EXPECT_EQ(jar.CookieLine(page, kNow), "short=1; dated=2; both=4; session=5");
  EXPECT_EQ(jar.CookieLine(page, kNow + 9), "short=1; dated=2; both=4; session=5");
  EXPECT_EQ(jar.CookieLine(page, kNow + 10), "short=1; dated=2; session=5");  // Max-Age wins
  EXPECT_EQ(jar.CookieLine(page, kNow + 60), "dated=2; session=5");
  jar.Store({"short=new; Max-Age=600"}, page, kNow + 1);
  jar.Store({"dated=gone; Max-Age=0"}, page, kNow + 1);
  // The new value keeps its place among the older ones.
  EXPECT_EQ(jar.CookieLine(page, kNow + 2), "short=new; both=4; session=5");
  EXPECT_EQ(jar.CookieLine(page, kNow + 100), "short=new; session=5");
  jar.Store({"noequals", "=nameless", " ; Path=/"}, page, kNow);
  EXPECT_EQ(jar.size(), 3u);  // no cookie of those three lines
}

TEST(CookieJarTest, KeepsToItsBoundsAgainstAServerThatSetsWithoutEnd) {
  CookieJar jar;
  const CookieRequest page = At("h.test", "/");
  for (int i = 0; i < 120; ++i) jar.Store({"c" + std::to_string(i) + "=v"}, page, kNow);
  EXPECT_EQ(jar.size(), CookieJar::kMaxPerDomain);
  EXPECT_EQ(jar.CookieLine(page, kNow).substr(0, 8), "c70=v; c");  // the oldest went first
  jar.Store({"big=" + std::string(CookieJar::kMaxCookieBytes, 'x')}, page, kNow);
  EXPECT_EQ(jar.CookieLine(page, kNow).find("big="), std::string::npos);
}

TEST(CookieJarTest, CookiesTxtRoundTripsAndReadsWhatWgetAndCurlWrite) {
  // As wget 1.21 writes it (a host's cookies with its port), and curl's "#HttpOnly_" lines.
  const std::string written =
      "# HTTP Cookie File\n"
      "# Generated by Wget on 2027-01-03 18:50:14.\n"
      "# Edit at your own risk.\n"
      "\n"
      ".127.0.0.1\tTRUE\t/x/\tFALSE\t1799002314\td\t5\n"
      "127.0.0.1:8081\tFALSE\t/x/\tTRUE\t1799002314\tsec\t3\n"
      "127.0.0.1:8081\tFALSE\t/x/\tFALSE\t0\ts\t2\n"
      "#HttpOnly_.example.com\tTRUE\t/\tFALSE\t1799002314\tho\t7\r\n"
      "example.com\tFALSE\t/\tFALSE\t100\texpired\t1\n"
      "broken line\n"
      "example.com\tFALSE\t/\tFALSE\tsoon\tbad\t1\n";
  CookieJar jar;
  jar.LoadText(written, kNow);
  EXPECT_EQ(jar.size(), 4u);
  EXPECT_EQ(jar.CookieLine(At("127.0.0.1", "/x/y", true), kNow), "d=5; sec=3; s=2");
  EXPECT_EQ(jar.CookieLine(At("www.example.com", "/"), kNow), "ho=7");

  const std::string saved = jar.SavedText(false, kNow);
  EXPECT_EQ(saved.substr(0, 19), "# HTTP Cookie File\n");
  EXPECT_NE(saved.find("\n.127.0.0.1\tTRUE\t/x/\tFALSE\t1799002314\td\t5\n"), std::string::npos);
  EXPECT_NE(saved.find("\n127.0.0.1\tFALSE\t/x/\tTRUE\t1799002314\tsec\t3\n"), std::string::npos);
  EXPECT_EQ(saved.find("\ts\t2"), std::string::npos) << "a session cookie is saved only if kept";
  EXPECT_NE(jar.SavedText(true, kNow).find("\n127.0.0.1\tFALSE\t/x/\tFALSE\t0\ts\t2\n"),
            std::string::npos);

  ScopedTempDir dir;
  std::string complaint;
  ASSERT_TRUE(jar.Save("cookies.txt", true, kNow, complaint)) << complaint;
  CookieJar again;
  ASSERT_TRUE(again.Load("cookies.txt", kNow, complaint)) << complaint;
  EXPECT_EQ(again.SavedText(true, kNow), jar.SavedText(true, kNow));
  EXPECT_FALSE(again.Load("missing.txt", kNow, complaint));
  EXPECT_NE(complaint.find("missing.txt"), std::string::npos);
}

// ----- logins ---------------------------------------------------------------------------------

TEST(NetrcTest, FindsTheMachineOrTheDefault) {
  const std::string text =
      "machine a.test login alice password secret\n"
      "macdef init\ncd /pub\nls\n\n"
      "machine \"b.test\"\n  login bob\n  password \"pa ss\\\"word\"\n  account x\n"
      "default login anonymous password me@\n";
  const struct {
    const char* host;
    const char* login;
    const char* password;
  } cases[] = {
      {"a.test", "alice", "secret"},
      {"A.TEST", "alice", "secret"},
      {"b.test", "bob", "pa ss\"word"},
      {"c.test", "anonymous", "me@"},
  };
  for (const auto& c : cases) {
    const std::optional<NetrcLogin> login = FindNetrcLogin(text, c.host);
    ASSERT_TRUE(login) << c.host;
    EXPECT_EQ(login->login, c.login) << c.host;
    EXPECT_EQ(login->password, c.password) << c.host;
  }
  EXPECT_FALSE(FindNetrcLogin("machine a.test login x password y", "b.test"));
}

TEST(HttpAuthTest, ReadsChallengesAndPrefersDigest) {
  const std::vector<AuthChallenge> challenges = ParseChallenges(
      {"Basic realm=\"simple\", Digest realm=\"r\", nonce=\"n,1\", qop=\"auth,auth-int\"",
       "Newauth realm=\"apps\", type=1, title=\"Login to \\\"apps\\\"\""});
  ASSERT_EQ(challenges.size(), 3u);
  EXPECT_EQ(challenges[0].scheme, "basic");
  EXPECT_EQ(challenges[0].params.at("realm"), "simple");
  EXPECT_EQ(challenges[1].params.at("nonce"), "n,1");
  EXPECT_EQ(challenges[2].params.at("title"), "Login to \"apps\"");
  ASSERT_TRUE(ChosenChallenge(challenges));
  EXPECT_EQ(ChosenChallenge(challenges)->scheme, "digest");
  // Digest with only auth-int, or an unknown algorithm, is left for Basic.
  EXPECT_EQ(ChosenChallenge(ParseChallenges({"Digest nonce=\"n\", qop=\"auth-int\", Basic "
                                             "realm=\"x\""}))
                ->scheme,
            "basic");
  EXPECT_FALSE(ChosenChallenge(ParseChallenges({"Digest nonce=\"n\", algorithm=SHA-512-256"})));
  EXPECT_FALSE(ChosenChallenge(ParseChallenges({"Negotiate", "NTLM"})));
  EXPECT_EQ(BasicAuthorization("Aladdin", "open sesame"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
}

TEST(HttpAuthTest, AnswersDigestAsTheRfcsExampleDoes) {
  // RFC 7616, section 3.9.1.
  const std::string challenge =
      "Digest realm=\"http-auth@example.org\", qop=\"auth, auth-int\", algorithm=%s, "
      "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", "
      "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"";
  const std::map<std::string, std::string> responses = {
      {"MD5", "8ca523f5e9506fed4657c9700eebdbec"},
      {"SHA-256", "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1"},
  };
  for (const auto& [algorithm, response] : responses) {
    std::string text = challenge;
    text.replace(text.find("%s"), 2, algorithm);
    const std::optional<AuthChallenge> chosen = ChosenChallenge(ParseChallenges({text}));
    ASSERT_TRUE(chosen);
    const std::string answer =
        DigestAuthorization(*chosen, "Mufasa", "Circle of Life", "/dir/index.html",
                            "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ");
    EXPECT_NE(answer.find("response=\"" + response + "\""), std::string::npos) << answer;
    EXPECT_NE(answer.find("qop=auth, nc=00000001"), std::string::npos) << answer;
    EXPECT_NE(answer.find("opaque=\"FQhe/"), std::string::npos) << answer;
    EXPECT_EQ(answer.rfind("Digest username=\"Mufasa\"", 0), 0u) << answer;
  }
}

TEST(UrlUserInfoTest, SplitsTheLoginOffAndHidesThePassword) {
  const struct {
    const char* url;
    const char* without;
    const char* user;
    const char* password;
    const char* shown;
  } cases[] = {
      {"http://u:pw@host/a", "http://host/a", "u", "pw", "http://u:***@host/a"},
      {"http://u%40x:p%3Aw@host:8080/", "http://host:8080/", "u@x", "p:w",
       "http://u%40x:***@host:8080/"},
      {"https://u@host", "https://host", "u", "", "https://u@host"},
      {"http://a@b@host/", "http://host/", "a@b", "", "http://a@b@host/"},
      {"http://host/path@x", "http://host/path@x", "", "", "http://host/path@x"},
      {"http://host?q=a@b", "http://host?q=a@b", "", "", "http://host?q=a@b"},
      {"mailto:a@b", "mailto:a@b", "", "", "mailto:a@b"},
  };
  for (const auto& c : cases) {
    const UserInfoSplit split = SplitUserInfo(c.url);
    EXPECT_EQ(split.url, c.without) << c.url;
    EXPECT_EQ(split.user, c.user) << c.url;
    EXPECT_EQ(split.password, c.password) << c.url;
    EXPECT_EQ(HideUserInfoPasswords(c.url), c.shown) << c.url;
  }
  EXPECT_EQ(HideUserInfoPasswords("Processing http://a:b@h/ then https://c:d@i/x "),
            "Processing http://a:***@h/ then https://c:***@i/x ");
}

// ----- proxies --------------------------------------------------------------------------------

TEST(ProxyTest, ReadsTheEnvironmentAsCurlDoes) {
  const struct {
    std::map<std::string, std::string> environment;
    const char* http;  // "host:port", or "" for none
    const char* https;
    std::vector<std::string> noProxy;
  } cases[] = {
      {{{"http_proxy", "http://p.test:3128"}}, "p.test:3128", "", {}},
      {{{"HTTP_PROXY", "http://p.test:3128"}}, "", "", {}},  // CGI's: not trusted
      {{{"https_proxy", "s.test:8443"}, {"HTTPS_PROXY", "x.test:1"}}, "", "s.test:8443", {}},
      {{{"HTTPS_PROXY", "http://S.test/"}}, "", "s.test:80", {}},
      {{{"no_proxy", "a.test, .b.test"}, {"NO_PROXY", "c.test"}}, "", "", {"a.test", ".b.test"}},
      {{{"NO_PROXY", "c.test"}}, "", "", {"c.test"}},
      {{{"http_proxy", ""}}, "", "", {}},
  };
  for (const auto& c : cases) {
    ProxySettings proxies;
    std::string complaint;
    const auto lookup = [&c](const char* name) -> const char* {
      const auto found = c.environment.find(name);
      return found == c.environment.end() ? nullptr : found->second.c_str();
    };
    ASSERT_TRUE(ProxiesFromEnvironment(lookup, proxies, complaint)) << complaint;
    const auto shown = [](const ProxyServer& p) {
      return p.host.empty() ? std::string() : p.host + ":" + std::to_string(p.port);
    };
    EXPECT_EQ(shown(proxies.http), c.http);
    EXPECT_EQ(shown(proxies.https), c.https);
    EXPECT_EQ(proxies.noProxy, c.noProxy);
  }
  ProxySettings proxies;
  std::string complaint;
  const auto socks = [](const char* name) -> const char* {
    return std::string(name) == "https_proxy" ? "socks5://u:secret@p.test:1080" : nullptr;
  };
  EXPECT_FALSE(ProxiesFromEnvironment(socks, proxies, complaint));
  EXPECT_NE(complaint.find("https_proxy"), std::string::npos);
  EXPECT_EQ(complaint.find("secret"), std::string::npos) << complaint;
  ProxyServer withLogin;
  ASSERT_TRUE(ReadProxyUrl("http://me:p%40ss@p.test:8080/", withLogin));
  EXPECT_EQ(withLogin.user, "me");
  EXPECT_EQ(withLogin.password, "p@ss");
  for (const char* bad : {"http://p.test:0", "http://p.test:99999", "http://:80", "ftp://p.test"})
    EXPECT_FALSE(ReadProxyUrl(bad, withLogin)) << bad;
}

TEST(ProxyTest, NoProxyTakesHostsWithinItsNames) {
  const std::vector<std::string> noProxy =
      ReadNoProxy("example.com,.internal.test, 10.0.0.1 ,[::1]");
  const struct {
    const char* host;
    bool bypasses;
  } cases[] = {
      {"example.com", true},     {"www.EXAMPLE.com", true}, {"badexample.com", false},
      {"a.internal.test", true}, {"internal.test", true},   {"10.0.0.1", true},
      {"10.0.0.10", false},      {"[::1]", true},           {"other.test", false},
  };
  for (const auto& c : cases) EXPECT_EQ(BypassesProxy(noProxy, c.host), c.bypasses) << c.host;
  EXPECT_TRUE(BypassesProxy({"*"}, "any.test"));
}

// ----- the request
// --------------------------------------------------------------------------------

TEST(RequestExtrasTest, ChangeTheRequestOnlyWhereGiven) {
  const std::string plain = BuildGetRequest("/a b", "h.test", "", 0);
  EXPECT_EQ(BuildGetRequest("/a b", "h.test", "", 0, nullptr), plain);
  const RequestExtras none;
  EXPECT_EQ(BuildGetRequest("/a b", "h.test", "", 0, &none), plain);
  EXPECT_EQ(plain,
            "GET /a%20b HTTP/1.0\r\nAccept: text/*, image/*, */*\r\nUser-Agent: Quorrel 1.0 "
            "Beta\r\nHost: h.test\r\n\r\n");

  RequestExtras extras;
  extras.userAgent = "Agent/2";
  extras.absoluteTarget = "http://h.test:8080/a b";
  extras.lines = {"Cookie: a=1", "accept: text/html", "X-Y: z"};
  EXPECT_EQ(BuildGetRequest("/a b", "h.test", "Sun, 06 Nov 1994 08:49:37 GMT", 5, &extras),
            "GET http://h.test:8080/a%20b HTTP/1.0\r\nAccept: text/html\r\nUser-Agent: "
            "Agent/2\r\nHost: h.test\r\nIf-Modified-Since: Sun, 06 Nov 1994 08:49:37 "
            "GMT\r\nRange: bytes=5-\r\nCookie: a=1\r\nX-Y: z\r\n\r\n");
  extras = RequestExtras{};
  extras.userAgent = "";
  extras.lines = {"Host: other.test"};
  EXPECT_EQ(BuildKeptGetRequest("/", "h.test", 8080, 80, "", 0, &extras),
            "GET / HTTP/1.1\r\nAccept: text/*, image/*, */*\r\nHost: other.test\r\n\r\n");
  EXPECT_EQ(BuildConnectRequest("h.test:443", {"Proxy-Authorization: Basic eDp5"}),
            "CONNECT h.test:443 HTTP/1.1\r\nHost: h.test:443\r\nProxy-Authorization: Basic "
            "eDp5\r\n\r\n");
}

TEST(RequestExtrasTest, TheHeaderReaderHandsTheCookiesAndChallengesOn) {
  for (bool asHttp11 : {false, true}) {
    ScriptedStream stream;
    stream.Give(
        "HTTP/1.1 401 Unauthorized\r\nSet-Cookie: a=1; Path=/\r\nWWW-Authenticate: Basic "
        "realm=\"x\"\r\nset-cookie:b=2\r\nWww-Authenticate: Digest nonce=\"n\"\r\n"
        "Proxy-Authenticate: Basic realm=\"p\"\r\n\r\nbody");
    std::string type, status, location;
    HeaderReadContext context;
    context.asHttp11 = asHttp11;
    HeaderFacts facts;
    EXPECT_EQ(ReadHttpHeader(stream, type, status, location, context, &facts), 401);
    EXPECT_EQ(facts.setCookies, (std::vector<std::string>{"a=1; Path=/", "b=2"}));
    EXPECT_EQ(facts.authenticate,
              (std::vector<std::string>{"Basic realm=\"x\"", "Digest nonce=\"n\""}));
    EXPECT_EQ(facts.proxyAuthenticate, std::vector<std::string>{"Basic realm=\"p\""});
    EXPECT_EQ(stream.Unread(), "body");
  }
}

}  // namespace
