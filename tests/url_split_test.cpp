#include "engine/links/url_split.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/lists/url_entry.h"
#include "engine/surface/memory_surface.h"

namespace {

// What SplitUrl left in its outputs. They start as sentinels, so "not written" shows.
struct Split {
  int result = -1;
  int kind = -7;
  std::string host = "<unset>";
  std::string path = "<unset>";
  int port = 4242;
};

Split SplitOf(const char* url, bool withHttps = false) {
  Split s;
  std::uint16_t port = 4242;
  s.result = SplitUrl(url, s.kind, s.host, s.path, port, withHttps);
  s.port = port;
  return s;
}

bool operator==(const Split& a, const Split& b) {
  return a.result == b.result && a.kind == b.kind && a.host == b.host && a.path == b.path &&
         a.port == b.port;
}

constexpr const char* kUnset = "<unset>";

struct SplitCase {
  const char* url;
  int result;
  int kind;
  const char* host;
  const char* path;
  int port;
};

void ExpectSplit(const SplitCase& c) {
  SCOPED_TRACE(std::string("url: >>") + (c.url ? c.url : "(null)") + "<<");
  const Split s = SplitOf(c.url);
  EXPECT_EQ(s.result, c.result);
  EXPECT_EQ(s.kind, c.kind);
  EXPECT_EQ(s.host, c.host);
  EXPECT_EQ(s.path, c.path);
  EXPECT_EQ(s.port, c.port);
}

TEST(SplitUrlTest, SplitsIntoKindHostPathAndPort) {
  const SplitCase cases[] = {
      {"http://a.b/c/d.html", 1, 3, "a.b", "/c/d.html", 0},
      {"http://a.b:8080", 1, 3, "a.b", "", 8080},
      {"a.b/x", 0, 4096, kUnset, kUnset, 4242},
      {"ftp://x/y", 1, 1, "x", "/y", 0},
      {"file://c:/x", 1, 4097, "", "c:/x", 0},
      {"  http://a.b/", 1, 3, "a.b", "/", 0},
      {"shttp://a.b/x", 1, 3, "a.b", "/x", 0},
      {"HTTP://a.b/", 0, 4096, kUnset, kUnset, 4242},
      {"http://a.b:80:90/x", 1, 3, "a.b:80", "/x", 90},
      {"http://a.b:99999/", 1, 3, "a.b", "/", 34463},
      {"http://a.b/c:d", 1, 3, "a.b", "/c:d", 0},
      {"http:///x", 1, 3, "", "/x", 0},
      {"mailto://me", 1, 4098, "me", "", 0},
  };
  for (const auto& c : cases) ExpectSplit(c);
}

TEST(SplitUrlTest, BlankUnknownAndOddlyWrittenUrlsFollowTheSameRules) {
  const SplitCase cases[] = {
      // Nothing to split: nothing written, not even the kind.
      {nullptr, 0, -7, kUnset, kUnset, 4242},
      {"", 0, -7, kUnset, kUnset, 4242},
      {"   ", 0, -7, kUnset, kUnset, 4242},
      {" \t\n\v\f\r", 0, -7, kUnset, kUnset, 4242},
      // No prefix matches.
      {"http:/", 0, 4096, kUnset, kUnset, 4242},
      {"Http://a/", 0, 4096, kUnset, kUnset, 4242},
      {"xhttp://a/", 0, 4096, kUnset, kUnset, 4242},
      // Every kind of white space is skipped in front.
      {"\t\n\v\f\r http://a/", 1, 3, "a", "/", 0},
      {"http://", 1, 3, "", "", 0},
      {"file://", 1, 4097, "", "", 0},
      {"  file://host:1/p", 1, 4097, "", "host:1/p", 0},
      // Port: a written 0 is no port; sign, blanks in front and trailing letters.
      {"http://a.b:0/", 1, 3, "a.b", "/", 0},
      {"http://a.b:-1/", 1, 3, "a.b", "/", 65535},
      {"http://a.b:80x/", 1, 3, "a.b", "/", 80},
      {"http://a.b:xyz/", 1, 3, "a.b", "/", 0},
      {"http://a.b:/", 1, 3, "a.b", "/", 0},
      {"http://a.b: \t+81/", 1, 3, "a.b", "/", 81},
      {"http://a.b:  -5", 1, 3, "a.b", "", 65531},
      {"http://a.b:- 5/", 1, 3, "a.b", "/", 0},
      {"http://a.b:+-5/", 1, 3, "a.b", "/", 0},
      {"http://a.b:65536/", 1, 3, "a.b", "/", 0},
      {"http://a.b:-65537/", 1, 3, "a.b", "/", 65535},
      // Far more digits than any integer holds: still the value modulo 65536 (10^20 - 1).
      {"http://a.b:99999999999999999999/", 1, 3, "a.b", "/", 65535},
      // Only '/' ends the host; '?' and '#' stay in it; a ':' in the path is left alone.
      {"http://a.b?q=1/x", 1, 3, "a.b?q=1", "/x", 0},
      {"http://a.b#top", 1, 3, "a.b#top", "", 0},
      {"http://a.b/x?y=http://c:9/", 1, 3, "a.b", "/x?y=http://c:9/", 0},
      // User information is not recognised: its ':' is taken for the port separator.
      {"http://user:pass@host/x", 1, 3, "user", "/x", 0},
      {"http://user:8pw@host/x", 1, 3, "user", "/x", 8},
      // Trailing white space is kept.
      {"http://a.b ", 1, 3, "a.b ", "", 0},
      {"http://a.b/x \r\n", 1, 3, "a.b", "/x \r\n", 0},
      // Bytes from 128 up are ordinary bytes.
      {"http://\xE4\xB8\xAD/\xE6\x96\x87", 1, 3, "\xE4\xB8\xAD", "/\xE6\x96\x87", 0},
  };
  for (const auto& c : cases) ExpectSplit(c);
}

// An IPv6 address keeps its brackets, and its own colons are never the port's; after the ']' the
// port is read as for any host, and a host left unclosed is split as ever.
TEST(SplitUrlTest, AnIpv6HostInBracketsKeepsItsColons) {
  const SplitCase cases[] = {
      {"http://[::1]/", 1, 3, "[::1]", "/", 0},
      {"http://[::1]", 1, 3, "[::1]", "", 0},
      {"http://[::1]:8080/x", 1, 3, "[::1]", "/x", 8080},
      {"http://[2001:db8::7]:81", 1, 3, "[2001:db8::7]", "", 81},
      {"http://[::ffff:10.1.2.3]/", 1, 3, "[::ffff:10.1.2.3]", "/", 0},
      {"http://[::1]:80:90/", 1, 3, "[::1]:80", "/", 90},
      {"http://[::1]x/", 1, 3, "[::1]x", "/", 0},
      {"http://[::1/", 1, 3, "[:", "/", 1},
      {"http://a[::1]:2/", 1, 3, "a[::1]", "/", 2},
  };
  for (const auto& c : cases) ExpectSplit(c);
}

TEST(SplitUrlTest, TellsIpv6AddressesInBrackets) {
  for (const char* host : {"[::1]", "[2001:db8::7]", "[::ffff:10.1.2.3]", "[fe80::1:2]"})
    EXPECT_TRUE(IsBracketedIpv6Address(host)) << host;
  for (const char* host : {"::1", "[::1", "[]", "[:::]", "[10.1.2.3]", "[www.site]", "[::1]x",
                           "[fe80::1%eth0]", "x[::1]"})
    EXPECT_FALSE(IsBracketedIpv6Address(host)) << host;
}

// Only a host with bytes beyond ASCII is mapped; one UTS 46 refuses is asked for as written, and
// fails at its lookup as it always did.
TEST(SplitUrlTest, AHostBeyondAsciiIsAskedForInItsAsciiForm) {
  const struct {
    const char* host;
    const char* asked;
  } cases[] = {
      {"b\u00FCcher.example", "xn--bcher-kva.example"},
      {"B\u00FCcher.EXAMPLE", "xn--bcher-kva.example"},
      {"fa\xC3\x9F.example", "xn--fa-hia.example"},
      {"\xE4\xBD\xA0\xE5\xA5\xBD", "xn--6qq79v"},
      // ASCII hosts are left exactly as they are: letter case, A-labels and all.
      {"Site.Example", "Site.Example"},
      {"xn--a.example", "xn--a.example"},
      {"[::1]", "[::1]"},
      // Refused: not UTF-8, and a code point IDNA does not allow.
      {"b\xFC"
       "cher.example",
       "b\xFC"
       "cher.example"},
      {"\xEF\xB7\x90zyx.com", "\xEF\xB7\x90zyx.com"},
  };
  for (const auto& c : cases) EXPECT_EQ(AsciiHostName(c.host), c.asked) << c.host;
}

TEST(SplitUrlTest, AUrlOfEachSchemeSplitsToItsKind) {
  const SplitCase cases[] = {
      {"ftp://h:7/p", 1, 1, "h", "/p", 7},
      {"http://h:7/p", 1, 3, "h", "/p", 7},
      {"gopher://h:7/p", 1, 2, "h", "/p", 7},
      {"shttp://h:7/p", 1, 3, "h", "/p", 7},
      {"file://h:7/p", 1, 0x1001, "", "h:7/p", 0},
      {"mailto://h:7/p", 1, 0x1002, "h", "/p", 7},
      {"news://h:7/p", 1, 0x1005, "h", "/p", 7},
      {"nntp://h:7/p", 1, 0x1006, "h", "/p", 7},
      {"telnet://h:7/p", 1, 0x1008, "h", "/p", 7},
      {"wais://h:7/p", 1, 0x1009, "h", "/p", 7},
      {"mid://h:7/p", 1, 0x1003, "h", "/p", 7},
      {"cid://h:7/p", 1, 0x1004, "h", "/p", 7},
      {"prospero://h:7/p", 1, 0x1007, "h", "/p", 7},
      {"afs://h:7/p", 1, 0x100A, "h", "/p", 7},
      // Schemes that are not known, and known ones written otherwise, split to nothing.
      {"https://h:7/p", 0, 4096, kUnset, kUnset, 4242},
      {"gopher:/h/p", 0, 4096, kUnset, kUnset, 4242},
      {"Ftp://h/p", 0, 4096, kUnset, kUnset, 4242},
  };
  for (const auto& c : cases) ExpectSplit(c);
}

TEST(SplitUrlTest, HttpsSplitsLikeHttpWithPort443OnlyWhereAskedFor) {
  const struct {
    const char* url;
    int result;
    int kind;
    const char* host;
    const char* path;
    int port;
  } cases[] = {
      {"https://a.b/c/d.html", 1, kHttpsKind, "a.b", "/c/d.html", 443},
      {"https://a.b:8443", 1, kHttpsKind, "a.b", "", 8443},
      {"https://a.b:0/", 1, kHttpsKind, "a.b", "/", 443},
      {"  https://a.b/", 1, kHttpsKind, "a.b", "/", 443},
      {"https://", 1, kHttpsKind, "", "", 443},
      {"HTTPS://a.b/", 0, 4096, kUnset, kUnset, 4242},
      {"https:/a.b/", 0, 4096, kUnset, kUnset, 4242},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const Split s = SplitOf(c.url, true);
    EXPECT_EQ(s, (Split{c.result, c.kind, c.host, c.path, c.port}));
    EXPECT_EQ(SplitOf(c.url), (Split{0, 4096, kUnset, kUnset, 4242}));
  }
  // Every other text splits the same either way.
  for (const char* url : {"http://a.b:8080/x", "shttp://a.b/", "ftp://x/y", "file://c:/x", "a.b/x",
                          "httpsx://a/", "http://https://a/", "", "   ", "mailto://me"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(SplitOf(url, true), SplitOf(url));
  }
  EXPECT_EQ(SplitOf(nullptr, true), SplitOf(nullptr));
}

TEST(SplitUrlTest, OverloadForStringsSplitsTheSameText) {
  int kind = 0;
  std::string host, path;
  std::uint16_t port = 0;
  EXPECT_EQ(SplitUrl(std::string("http://a.b:81/c"), kind, host, path, port), 1);
  EXPECT_EQ(kind, kHttpKind);
  EXPECT_EQ(host, "a.b");
  EXPECT_EQ(path, "/c");
  EXPECT_EQ(port, 81);
}

TEST(CheckUrlEntryTest, JudgesTypedUrls) {
  struct {
    const char* typed;
    UrlEntryVerdict verdict;
    const char* stored;  // the text afterwards: refused entries stay as typed
  } const cases[] = {
      {"http://a.b/x", UrlEntryVerdict::Accepted, "http://a.b/x"},
      {"http://a.b", UrlEntryVerdict::Accepted, "http://a.b/"},
      {"http://a.b:8080", UrlEntryVerdict::Accepted, "http://a.b:8080/"},
      {"shttp://a.b", UrlEntryVerdict::Accepted, "shttp://a.b/"},
      {"  http://a.b", UrlEntryVerdict::Accepted, "  http://a.b/"},
      {"http://A.B/X", UrlEntryVerdict::Accepted, "http://A.B/X"},
      {"ftp://a.b/", UrlEntryVerdict::NotHttp, "ftp://a.b/"},
      {"mailto://me", UrlEntryVerdict::NotHttp, "mailto://me"},
      {"HTTP://a.b/", UrlEntryVerdict::NotHttp, "HTTP://a.b/"},
      {"a.b/", UrlEntryVerdict::NotHttp, "a.b/"},
      {"", UrlEntryVerdict::NotHttp, ""},
      {"   ", UrlEntryVerdict::NotHttp, "   "},
      {"http://", UrlEntryVerdict::NoServer, "http://"},
      {"http:///x", UrlEntryVerdict::NoServer, "http:///x"},
      {"http://:80", UrlEntryVerdict::NoServer, "http://:80"},
      // A host in brackets is an IPv6 address or no server name at all.
      {"http://[::1]", UrlEntryVerdict::Accepted, "http://[::1]/"},
      {"http://[::1]:8080", UrlEntryVerdict::Accepted, "http://[::1]:8080/"},
      {"http://[2001:db8::7]/x", UrlEntryVerdict::Accepted, "http://[2001:db8::7]/x"},
      {"http://[::1", UrlEntryVerdict::NoServer, "http://[::1"},
      {"http://[www.site]/", UrlEntryVerdict::NoServer, "http://[www.site]/"},
      {"http://[]:80/", UrlEntryVerdict::NoServer, "http://[]:80/"},
      // An international name is taken as typed, as ever; it is mapped when it is fetched.
      {"http://b\u00FCcher.example", UrlEntryVerdict::Accepted, "http://b\u00FCcher.example/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(">>") + c.typed + "<<");
    std::string url = c.typed;
    EXPECT_EQ(CheckUrlEntry(url), c.verdict);
    EXPECT_EQ(url, c.stored);
  }
}

TEST(CheckUrlEntryTest, HttpsUrlsPassTheSameChecksOnlyWhileHttpsIsOn) {
  struct {
    const char* typed;
    bool httpsOn;
    UrlEntryVerdict verdict;
    const char* stored;
  } const cases[] = {
      {"https://a.b/x", true, UrlEntryVerdict::Accepted, "https://a.b/x"},
      {"https://a.b", true, UrlEntryVerdict::Accepted, "https://a.b/"},
      {"https://a.b:8443", true, UrlEntryVerdict::Accepted, "https://a.b:8443/"},
      {"https://", true, UrlEntryVerdict::NoServer, "https://"},
      {"HTTPS://a.b/", true, UrlEntryVerdict::NotHttp, "HTTPS://a.b/"},
      {"http://a.b", true, UrlEntryVerdict::Accepted, "http://a.b/"},
      {"ftp://a.b/", true, UrlEntryVerdict::NotHttp, "ftp://a.b/"},
      {"https://a.b", false, UrlEntryVerdict::NotHttp, "https://a.b"},
      {"https://", false, UrlEntryVerdict::NotHttp, "https://"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(">>") + c.typed + "<< https " + (c.httpsOn ? "on" : "off"));
    std::string url = c.typed;
    EXPECT_EQ(CheckUrlEntry(url, c.httpsOn), c.verdict);
    EXPECT_EQ(url, c.stored);
  }
}

TEST(CheckUrlEntryTest, ComplaintsAreTheMessageBoxCaptions) {
  EXPECT_STREQ(UrlEntryComplaint(UrlEntryVerdict::NotHttp),
               "Error: URL's must begin with 'http://'");
  EXPECT_STREQ(UrlEntryComplaint(UrlEntryVerdict::NoServer),
               "Error: URL's must have a server name");
  EXPECT_STREQ(UrlEntryComplaint(UrlEntryVerdict::Accepted), "");
}

// The rule of Add Ext, for the window and the runner alike: nothing typed is ignored, a text
// without its leading '.' is refused, and one already listed (in any letter case) is a duplicate.
TEST(CheckExtensionEntryTest, JudgesTypedExtensionsAgainstTheList) {
  MemorySurface window;
  window.ListAdd(IDC_EXT_LIST, ".gif");
  struct {
    const char* typed;
    ExtensionEntryVerdict verdict;
    const char* complaint;
  } const cases[] = {
      {".png", ExtensionEntryVerdict::Accepted, ""},
      {".", ExtensionEntryVerdict::Accepted, ""},
      {".gi", ExtensionEntryVerdict::Accepted, ""},
      {"", ExtensionEntryVerdict::Empty, ""},
      {"png", ExtensionEntryVerdict::NoDot, "Error: File extentions must begin with a '.'"},
      {" .png", ExtensionEntryVerdict::NoDot, "Error: File extentions must begin with a '.'"},
      {"gif", ExtensionEntryVerdict::NoDot, "Error: File extentions must begin with a '.'"},
      {".gif", ExtensionEntryVerdict::Duplicate, "Duplicate Extention Entered"},
      {".GIF", ExtensionEntryVerdict::Duplicate, "Duplicate Extention Entered"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(">>") + c.typed + "<<");
    const ExtensionEntryVerdict verdict = CheckExtensionEntry(window, c.typed);
    EXPECT_EQ(verdict, c.verdict);
    EXPECT_STREQ(ExtensionEntryComplaint(verdict), c.complaint);
  }
  EXPECT_EQ(window.Entries(IDC_EXT_LIST), std::vector<std::string>{".gif"});
}

}  // namespace
