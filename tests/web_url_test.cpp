#include "browse/web_url.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;

// Rows of the web-platform-tests' url/resources/urltestdata.json that concern http and https:
// input, base, and the href a browser gives (nullptr where parsing fails).
struct UrlCase {
  std::string_view input;
  const char* base;  // nullptr: no base
  const char* href;
};

constexpr const char* N = nullptr;
constexpr const char* F = nullptr;
constexpr const char* B = "http://example.org/foo/bar";
constexpr const char* W = "http://www.example.com/test";
constexpr const char* O = "http://other.com/";
constexpr const char* D = "http://doesnotmatter/";
constexpr const char* E = "http://example.net/";
constexpr const char* X = "http://example.org/";

std::string Printable(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[static_cast<unsigned char>(c) >> 4];
      out += kHex[c & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

TEST(WebUrlTest, ParsesTheWebPlatformTestRowsForHttpAndHttps) {
  const UrlCase cases[] = {
      // B = "http://example.org/foo/bar", N = no base
      {"http://example\t.\norg", B, "http://example.org/"},
      {"http://user:pass@foo:21/bar;par?b#c", B, "http://user:pass@foo:21/bar;par?b#c"},
      {"https://test:@test", N, "https://test@test/"},
      {"https://:@test", N, "https://test/"},
      {"http:foo.com", B, "http://example.org/foo/foo.com"},
      {"\t   :foo.com   \n", B, "http://example.org/foo/:foo.com"},
      {" foo.com  ", B, "http://example.org/foo/foo.com"},
      {"http://f:21/ b ? d # e ", B, "http://f:21/%20b%20?%20d%20#%20e"},
      {"http://f:/c", B, "http://f/c"},
      {"http://f:0/c", B, "http://f:0/c"},
      {"http://f:00000000000000/c", B, "http://f:0/c"},
      {"http://f:00000000000000000000080/c", B, "http://f/c"},
      {"http://f:b/c", B, F},
      {"http://f: /c", B, F},
      {"http://f:\n/c", B, "http://f/c"},
      {"http://f:fifty-two/c", B, F},
      {"http://f:999999/c", B, F},
      {"http://f: 21 / b ? d # e ", B, F},
      {"", B, "http://example.org/foo/bar"},
      {"  \t", B, "http://example.org/foo/bar"},
      {":foo.com/", B, "http://example.org/foo/:foo.com/"},
      {":foo.com\\", B, "http://example.org/foo/:foo.com/"},
      {":", B, "http://example.org/foo/:"},
      {":a", B, "http://example.org/foo/:a"},
      {":/", B, "http://example.org/foo/:/"},
      {":\\", B, "http://example.org/foo/:/"},
      {":#", B, "http://example.org/foo/:#"},
      {"#", B, "http://example.org/foo/bar#"},
      {"#/", B, "http://example.org/foo/bar#/"},
      {"#\\", B, "http://example.org/foo/bar#\\"},
      {"#;?", B, "http://example.org/foo/bar#;?"},
      {"?", B, "http://example.org/foo/bar?"},
      {"/", B, "http://example.org/"},
      {":23", B, "http://example.org/foo/:23"},
      {"/:23", B, "http://example.org/:23"},
      {"\\x", B, "http://example.org/x"},
      {"\\\\x\\hello", B, "http://x/hello"},
      {"::", B, "http://example.org/foo/::"},
      {"::23", B, "http://example.org/foo/::23"},
      {"http://a:b@c:29/d", B, "http://a:b@c:29/d"},
      {"http::@c:29", B, "http://example.org/foo/:@c:29"},
      {"http://&a:foo(b]c@d:2/", B, "http://&a:foo(b%5Dc@d:2/"},
      {"http://::@c@d:2", B, "http://:%3A%40c@d:2/"},
      {"http://foo.com:b@d/", B, "http://foo.com:b@d/"},
      {"http://foo.com/\\@", B, "http://foo.com//@"},
      {"http:\\\\foo.com\\", B, "http://foo.com/"},
      {"http:\\\\a\\b:c\\d@foo.com\\", B, "http://a/b:c/d@foo.com/"},
      {"//foo/bar", B, "http://foo/bar"},
      {"http://foo/path;a??e#f#g", B, "http://foo/path;a??e#f#g"},
      {"http://foo/abcd?efgh?ijkl", B, "http://foo/abcd?efgh?ijkl"},
      {"http://foo/abcd#foo?bar", B, "http://foo/abcd#foo?bar"},
      {"[61:24:74]:98", B, "http://example.org/foo/[61:24:74]:98"},
      {"http:[61:27]/:foo", B, "http://example.org/foo/[61:27]/:foo"},
      {"http://[1::2]:3:4", B, F},
      {"http://2001::1", B, F},
      {"http://2001::1]", B, F},
      {"http://2001::1]:80", B, F},
      {"http://[2001::1]", B, "http://[2001::1]/"},
      {"http://[::127.0.0.1]", B, "http://[::7f00:1]/"},
      {"http://[0:0:0:0:0:0:13.1.68.3]", B, "http://[::d01:4403]/"},
      {"http://[2001::1]:80", B, "http://[2001::1]/"},
      {"http:/example.com/", B, "http://example.org/example.com/"},
      {"https:/example.com/", B, "https://example.com/"},
      {"http:example.com/", B, "http://example.org/foo/example.com/"},
      {"https:example.com/", B, "https://example.com/"},
      {"/a/b/c", B, "http://example.org/a/b/c"},
      {"/a/ /c", B, "http://example.org/a/%20/c"},
      {"/a%2fc", B, "http://example.org/a%2fc"},
      {"/a/%2f/c", B, "http://example.org/a/%2f/c"},
      {"#\xCE\xB2", B, "http://example.org/foo/bar#%CE%B2"},
      {"http://example.com/././foo", N, "http://example.com/foo"},
      {"http://example.com/./.foo", N, "http://example.com/.foo"},
      {"http://example.com/foo/.", N, "http://example.com/foo/"},
      {"http://example.com/foo/./", N, "http://example.com/foo/"},
      {"http://example.com/foo/bar/..", N, "http://example.com/foo/"},
      {"http://example.com/foo/bar/../", N, "http://example.com/foo/"},
      {"http://example.com/foo/..bar", N, "http://example.com/foo/..bar"},
      {"http://example.com/foo/bar/../ton", N, "http://example.com/foo/ton"},
      {"http://example.com/foo/bar/../ton/../../a", N, "http://example.com/a"},
      {"http://example.com/foo/../../..", N, "http://example.com/"},
      {"http://example.com/foo/../../../ton", N, "http://example.com/ton"},
      {"http://example.com/foo/%2e", N, "http://example.com/foo/"},
      {"http://example.com/foo/%2e%2", N, "http://example.com/foo/%2e%2"},
      {"http://example.com/foo/%2e./%2e%2e/.%2e/%2e.bar", N, "http://example.com/%2e.bar"},
      {"http://example.com////../..", N, "http://example.com//"},
      {"http://example.com/foo/bar//../..", N, "http://example.com/foo/"},
      {"http://example.com/foo/bar//..", N, "http://example.com/foo/bar/"},
      {"http://example.com/%20foo", N, "http://example.com/%20foo"},
      {"http://example.com/foo%", N, "http://example.com/foo%"},
      {"http://example.com/foo%2", N, "http://example.com/foo%2"},
      {"http://example.com/foo%2zbar", N, "http://example.com/foo%2zbar"},
      {"http://example.com/foo%2\xC3\x82\xC2\xA9zbar", N,
       "http://example.com/foo%2%C3%82%C2%A9zbar"},
      {"http://example.com/foo%41%7a", N, "http://example.com/foo%41%7a"},
      {"http://example.com/foo\t\xC2\x91%91", N, "http://example.com/foo%C2%91%91"},
      {"http://example.com/foo%00%51", N, "http://example.com/foo%00%51"},
      {"http://example.com/(%28:%3A%29)", N, "http://example.com/(%28:%3A%29)"},
      {"http://example.com/%3A%3a%3C%3c", N, "http://example.com/%3A%3a%3C%3c"},
      {"http://example.com/foo\tbar", N, "http://example.com/foobar"},
      {"http://example.com\\\\foo\\\\bar", N, "http://example.com//foo//bar"},
      {"http://example.com/%7Ffp3%3Eju%3Dduvgw%3Dd", N,
       "http://example.com/%7Ffp3%3Eju%3Dduvgw%3Dd"},
      {"http://example.com/@asdf%40", N, "http://example.com/@asdf%40"},
      {"http://example.com/\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xBD\xA0\xE5\xA5\xBD", N,
       "http://example.com/%E4%BD%A0%E5%A5%BD%E4%BD%A0%E5%A5%BD"},
      {"http://example.com/\xE2\x80\xA5/foo", N, "http://example.com/%E2%80%A5/foo"},
      {"http://example.com/\xEF\xBB\xBF/foo", N, "http://example.com/%EF%BB%BF/foo"},
      {"http://example.com/\xE2\x80\xAE/foo/\xE2\x80\xAD/bar", N,
       "http://example.com/%E2%80%AE/foo/%E2%80%AD/bar"},
      {"http://www.google.com/foo?bar=baz#", N, "http://www.google.com/foo?bar=baz#"},
      {"http://www.google.com/foo?bar=baz# \xC2\xBB", N,
       "http://www.google.com/foo?bar=baz#%20%C2%BB"},
      {"http://www.google.com", N, "http://www.google.com/"},
      {"http://192.0x00A80001", N, "http://192.168.0.1/"},
      {"http://www/foo%2Ehtml", N, "http://www/foo%2Ehtml"},
      {"http://www/foo/%2E/html", N, "http://www/foo/html"},
      {"http://user:pass@/", N, F},
      {"http://%25DOMAIN:foobar@foodomain.com/", N, "http://%25DOMAIN:foobar@foodomain.com/"},
      {"http:\\\\www.google.com\\foo", N, "http://www.google.com/foo"},
      {"http://foo:80/", N, "http://foo/"},
      {"http://foo:81/", N, "http://foo:81/"},
      {"http://foo:-80/", N, F},
      {"https://foo:443/", N, "https://foo/"},
      {"https://foo:80/", N, "https://foo:80/"},
      {"http:/example.com/", N, "http://example.com/"},
      {"https:/example.com/", N, "https://example.com/"},
      {"http:example.com/", N, "http://example.com/"},
      {"http:@www.example.com", N, "http://www.example.com/"},
      {"http:/@www.example.com", N, "http://www.example.com/"},
      {"http://@www.example.com", N, "http://www.example.com/"},
      {"http:a:b@www.example.com", N, "http://a:b@www.example.com/"},
      {"http://@pple.com", N, "http://pple.com/"},
      {"http::b@www.example.com", N, "http://:b@www.example.com/"},
      {"http:/:@/www.example.com", N, F},
      {"http://user@/www.example.com", N, F},
      {"http:@/www.example.com", N, F},
      {"http://@/www.example.com", N, F},
      {"https:@/www.example.com", N, F},
      {"http://a:b@/www.example.com", N, F},
      // W = "http://www.example.com/test", O = "http://other.com/", D = "http://doesnotmatter/"
      {"http:a:@www.example.com", N, "http://a@www.example.com/"},
      {"http://a:@www.example.com", N, "http://a@www.example.com/"},
      {"http://www.@pple.com", N, "http://www.@pple.com/"},
      {"http:@:www.example.com", N, F},
      {"http://@:www.example.com", N, F},
      {"http://:@www.example.com", N, "http://www.example.com/"},
      {"/", W, "http://www.example.com/"},
      {"/test.txt", W, "http://www.example.com/test.txt"},
      {".", W, "http://www.example.com/"},
      {"..", W, "http://www.example.com/"},
      {"test.txt", W, "http://www.example.com/test.txt"},
      {"./test.txt", W, "http://www.example.com/test.txt"},
      {"../test.txt", W, "http://www.example.com/test.txt"},
      {"../aaa/test.txt", W, "http://www.example.com/aaa/test.txt"},
      {"../../test.txt", W, "http://www.example.com/test.txt"},
      {"\xE4\xB8\xAD/test.txt", W, "http://www.example.com/%E4%B8%AD/test.txt"},
      {"http://www.example2.com", W, "http://www.example2.com/"},
      {"//www.example2.com", W, "http://www.example2.com/"},
      {"http://ExAmPlE.CoM", O, "http://example.com/"},
      {"http://example example.com", O, F},
      {"http://Goo%20 goo%7C|.com", O, F},
      {"http://[]", O, F},
      {"http://[:]", O, F},
      {"\0\x1b\x04\x12 http://example.com/\x1f \r "sv, N, "http://example.com/"},
      {"http://%ef%b7%90zyx.com", O, F},
      {"https://%EF%BF%BD", N, F},
      {"https://x/\xEF\xBF\xBD?\xEF\xBF\xBD#\xEF\xBF\xBD", N,
       "https://x/%EF%BF%BD?%EF%BF%BD#%EF%BF%BD"},
      {"http://%zz%66%a.com", O, F},
      {"http://%25", O, F},
      {"http://hello%00", O, F},
      {"http://%30%78%63%30%2e%30%32%35%30.01", O, "http://192.168.0.1/"},
      {"http://%30%78%63%30%2e%30%32%35%30.01%2e", O, "http://192.168.0.1/"},
      {"http://192.168.0.257", O, F},
      {"http://%3g%78%63%30%2e%30%32%35%30%2E.01", O, F},
      {"http://192.168.0.1 hello", O, F},
      {"https://x x:12", N, F},
      {"http://./", N, "http://./"},
      {"http://../", N, "http://../"},
      {"http://[www.google.com]/", N, F},
      {"http://[google.com]", O, F},
      {"http://[::1.2.3.4x]", O, F},
      {"http://[::1.2.3.]", O, F},
      {"http://[::1.2.]", O, F},
      {"http://[::1.]", O, F},
      {"http://foo:\xF0\x9F\x92\xA9@example.com/bar", O, "http://foo:%F0%9F%92%A9@example.com/bar"},
      {"https://@test@test@example:800/", D, "https://%40test%40test@example:800/"},
      {"https://@@@example", D, "https://%40%40@example/"},
      {"http://`{}:`{}@h/`{}?`{}", D, "http://%60%7B%7D:%60%7B%7D@h/%60%7B%7D?`{}"},
      {"http://host/?'", N, "http://host/?%27"},
      {"/some/path", "http://user@example.org/smth", "http://user@example.org/some/path"},
      {"", "http://user:pass@example.org:21/smth", "http://user:pass@example.org:21/smth"},
      {"/some/path", "http://user:pass@example.org:21/smth",
       "http://user:pass@example.org:21/some/path"},
      // E = "http://example.net/", X = "http://example.org/"
      {"http://a\0b/"sv, N, F},
      {"http://a\x01b/", N, F},
      {"http://a\x1f"
       "b/",
       N, F},
      {"http://a b/", N, F},
      {"http://a%b/", N, F},
      {"http://a<b", N, F},
      {"http://a>b", N, F},
      {"http://a[b/", N, F},
      {"http://a]b/", N, F},
      {"http://a^b", N, F},
      {"http://a|b/", N, F},
      {"http://a\x7f"
       "b/",
       N, F},
      {"http://ho\tst/", N, "http://host/"},
      {"http://ho\nst/", N, "http://host/"},
      {"http://ho\rst/", N, "http://host/"},
      {"http://ho%00st/", N, F},
      {"http://ho%09st/", N, F},
      {"http://ho%20st/", N, F},
      {"http://ho%23st/", N, F},
      {"http://ho%25st/", N, F},
      {"http://ho%2Fst/", N, F},
      {"http://ho%3Ast/", N, F},
      {"http://ho%3Cst/", N, F},
      {"http://ho%3Fst/", N, F},
      {"http://ho%40st/", N, F},
      {"http://ho%5Bst/", N, F},
      {"http://ho%5Cst/", N, F},
      {"http://ho%7Cst/", N, F},
      {"http://ho%7Fst/", N, F},
      {"http://!\"$&'()*+,-.;=_`{}~/", N, "http://!\"$&'()*+,-.;=_`{}~/"},
      {"https://example.com%80/", N, F},
      {"https://example.com%A0/", N, F},
      {"http://127.0.0.1:10100/relative_import.html", N,
       "http://127.0.0.1:10100/relative_import.html"},
      {"http://h:65535/", N, "http://h:65535/"},  // the largest port
      {"http://h:65536/", N, F},
      {"http://h:0065535/", N, "http://h:65535/"},
      {"http://facebook.com/?foo=%7B%22abc%22", N, "http://facebook.com/?foo=%7B%22abc%22"},
      {"https://localhost:3000/jqueryui@1.2.3", N, "https://localhost:3000/jqueryui@1.2.3"},
      {"h\tt\nt\rp://h\to\ns\rt:9\t0\n0\r0/p\ta\nt\rh?q\tu\ne\rry#f\tr\na\rg", N,
       "http://host:9000/path?query#frag"},
      {"?a=b&c=d", B, "http://example.org/foo/bar?a=b&c=d"},
      {"??a=b&c=d", B, "http://example.org/foo/bar??a=b&c=d"},
      {"http:", B, "http://example.org/foo/bar"},
      {"http:", "https://example.org/foo/bar", F},
      {"http://foo.bar/baz?qux#foo\bbar", N, "http://foo.bar/baz?qux#foo%08bar"},
      {"http://foo.bar/baz?qux#foo\"bar", N, "http://foo.bar/baz?qux#foo%22bar"},
      {"http://foo.bar/baz?qux#foo<bar", N, "http://foo.bar/baz?qux#foo%3Cbar"},
      {"http://foo.bar/baz?qux#foo>bar", N, "http://foo.bar/baz?qux#foo%3Ebar"},
      {"http://foo.bar/baz?qux#foo`bar", N, "http://foo.bar/baz?qux#foo%60bar"},
      {"http://1.2.3.4/", O, "http://1.2.3.4/"},
      {"http://1.2.3.4./", O, "http://1.2.3.4/"},
      {"http://192.168.257", O, "http://192.168.1.1/"},
      {"http://192.168.257.", O, "http://192.168.1.1/"},
      {"http://192.168.257.com", O, "http://192.168.257.com/"},
      {"http://256", O, "http://0.0.1.0/"},
      {"http://256.com", O, "http://256.com/"},
      {"http://999999999", O, "http://59.154.201.255/"},
      {"http://999999999.", O, "http://59.154.201.255/"},
      {"http://999999999.com", O, "http://999999999.com/"},
      {"http://10000000000", O, F},
      {"http://10000000000.com", O, "http://10000000000.com/"},
      {"http://4294967295", O, "http://255.255.255.255/"},
      {"http://4294967296", O, F},
      {"http://0xffffffff", O, "http://255.255.255.255/"},
      {"http://0xffffffff1", O, F},
      {"http://256.256.256.256", O, F},
      {"https://0x.0x.0", N, "https://0.0.0.0/"},
      {"https://0x100000000/test", N, F},
      {"https://256.0.0.1/test", N, F},
      {"https://%43%7C/", N, F},
      {"http://[1:0::]", E, "http://[1::]/"},
      {"http://[0:1:2:3:4:5:6:7:8]", E, F},
      {"https://[0::0::0]", N, F},
      {"https://[0:.0]", N, F},
      {"https://[0:0:]", N, F},
      {"https://[0:1:2:3:4:5:6:7.0.0.0.1]", N, F},
      {"https://[0:1.00.0.0.0]", N, F},
      {"https://[0:1.290.0.0.0]", N, F},
      {"https://[0:1.23.23]", N, F},
      {"http://?", N, F},
      {"http://#", N, F},
      {"http://f:4294967377/c", X, F},
      {"http://f:18446744073709551697/c", X, F},
      {"http://f:340282366920938463463374607431768211537/c", X, F},
      {"http://0x7f.0.0.0x7g", N, "http://0x7f.0.0.0x7g/"},
      {"http://0X7F.0.0.0X7G", N, "http://0x7f.0.0.0x7g/"},
      {"http://[::127.0.0.0.1]", N, F},
      {"http://[0:1:0:1:0:1:0:1]", N, "http://[0:1:0:1:0:1:0:1]/"},
      {"http://[1:0:1:0:1:0:1:0]", N, "http://[1:0:1:0:1:0:1:0]/"},
      {"http://example.org/test?\"", N, "http://example.org/test?%22"},
      {"http://example.org/test?#", N, "http://example.org/test?#"},
      {"http://example.org/test?<", N, "http://example.org/test?%3C"},
      {"http://example.org/test?>", N, "http://example.org/test?%3E"},
      {"http://example.org/test?\xE2\x8C\xA3", N, "http://example.org/test?%E2%8C%A3"},
      {"http://example.org/test?%23%23", N, "http://example.org/test?%23%23"},
      {"http://example.org/test?%GH", N, "http://example.org/test?%GH"},
      {"http://example.org/test?a#%EF", N, "http://example.org/test?a#%EF"},
      {"http://example.org/test?a#%GH", N, "http://example.org/test?a#%GH"},
      {"a", N, F},
      {"a/", N, F},
      {"a//", N, F},
      {"http://example.org/test?a#b\0c"sv, N, "http://example.org/test?a#b%00c"},
      {"#link", "https://example.org/##link", "https://example.org/#link"},
      {"https://www.example.com/path{\x7fpath.html?query'\x7f=query#fragment<\x7f"
       "fragment",
       N, "https://www.example.com/path%7B%7Fpath.html?query%27%7F=query#fragment%3C%7Ffragment"},
      {"https://user:pass[\x7f@foo/bar", "http://example.org", "https://user:pass%5B%7F@foo/bar"},
      // the wss rows of the percent-encode sets, as https: the special schemes share them
      {"https:// !\"$%&'()*+,-.;<=>@[]^_`{|}~@host/", N,
       "https://%20!%22$%&'()*+,-.%3B%3C%3D%3E%40%5B%5D%5E_%60%7B%7C%7D~@host/"},
      {"https://joe: !\"$%&'()*+,-.:;<=>@[]^_`{|}~@host/", N,
       "https://joe:%20!%22$%&'()*+,-.%3A%3B%3C%3D%3E%40%5B%5D%5E_%60%7B%7C%7D~@host/"},
      {"https://!\"$&'()*+,-.;=_`{}~/", N, "https://!\"$&'()*+,-.;=_`{}~/"},
      {"https://host/ !\"$%&'()*+,-./:;<=>@[\\]^_`{|}~", N,
       "https://host/%20!%22$%&'()*+,-./:;%3C=%3E@[/]^_%60%7B|%7D~"},
      {"https://host/dir/? !\"$%&'()*+,-./:;<=>?@[\\]^_`{|}~", N,
       "https://host/dir/?%20!%22$%&%27()*+,-./:;%3C=%3E?@[\\]^_`{|}~"},
      {"https://host/dir/# !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~", N,
       "https://host/dir/#%20!%22#$%&'()*+,-./:;%3C=%3E?@[\\]^_%60{|}~"},
      {"#", N, F},
      {"?", N, F},
      {"http://1.2.3.4.5", O, F},
      {"http://1.2.3.4.5.", O, F},
      {"http://0..0x300/", N, F},
      {"http://0..0x300./", N, F},
      {"http://256.256.256.256.256", O, F},
      {"http://256.256.256.256.256.", O, F},
      {"http://1.2.3.08", N, F},
      {"http://1.2.3.08.", N, F},
      {"http://1.2.3.09", N, F},
      {"http://09.2.3.4", N, F},
      {"http://09.2.3.4.", N, F},
      {"http://01.2.3.4.5", N, F},
      {"http://01.2.3.4.5.", N, F},
      {"http://0x100.2.3.4", N, F},
      {"http://0x100.2.3.4.", N, F},
      {"http://0x1.2.3.4.5", N, F},
      {"http://0x1.2.3.4.5.", N, F},
      {"http://foo.1.2.3.4", N, F},
      {"http://foo.1.2.3.4.", N, F},
      {"http://foo.2.3.4", N, F},
      {"http://foo.2.3.4.", N, F},
      {"http://foo.09", N, F},
      {"http://foo.09.", N, F},
      {"http://foo.0x4", N, F},
      {"http://foo.0x4.", N, F},
      {"http://foo.09..", N, "http://foo.09../"},
      {"http://0999999999999999999/", N, F},
      {"http://foo.0x", N, F},
      {"http://foo.0XFfFfFfFfFfFfFfFfFfAcE123", N, F},
      {"http://\xF0\x9F\x92\xA9.123/", N, F},
  };
  for (const UrlCase& c : cases) {
    SCOPED_TRACE("input >>" + Printable(c.input) + "<< base " + (c.base ? c.base : "(none)"));
    std::optional<WebUrl> base;
    if (c.base) {
      base = ParseHttpUrl(c.base);
      ASSERT_TRUE(base);
    }
    const UrlParseResult result = ParseWebUrl(c.input, base ? &*base : nullptr);
    if (!c.href) {
      EXPECT_NE(result.status, UrlParseStatus::Ok) << result.url.Href();
      continue;
    }
    ASSERT_EQ(result.status, UrlParseStatus::Ok);
    EXPECT_EQ(result.url.Href(), c.href);
    // A serialised URL parses to itself.
    const std::optional<WebUrl> again = ParseHttpUrl(result.url.Href());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Href(), c.href);
  }
}

// The rows of urltestdata.json whose hosts go through IDNA: mapped by UTS 46 (fullwidth letters
// and dots, ignored code points, the ideographic full stop, "ß" kept), refused where it refuses,
// an A-label checked even in an ASCII name, and a mapped name that ends in a number read as IPv4.
TEST(WebUrlTest, MapsInternationalHostsAsTheWebPlatformTestsDo) {
  const UrlCase cases[] = {
      // O = "http://other.com/", N = no base
      {"http://GOO\xC2\xA0\xE3\x80\x80goo.com", O, F},
      {"http://GOO\xE2\x80\x8B\xE2\x81\xA0\xEF\xBB\xBFgoo.com", O, "http://googoo.com/"},
      {"http://www.foo\u3002bar.com", O, "http://www.foo.bar.com/"},
      {"http://\xEF\xB7\x90zyx.com", O, F},
      {"http://%ef%b7%90zyx.com", O, F},
      {"https://\xEF\xBF\xBD", N, F},
      {"https://%EF%BF%BD", N, F},
      {"http://a.b.c.xn--pokxncvks", N, F},
      {"http://10.0.0.xn--pokxncvks", N, F},
      {"http://a.b.c.XN--pokxncvks", N, F},
      {"http://a.b.c.Xn--pokxncvks", N, F},
      {"http://10.0.0.XN--pokxncvks", N, F},
      {"http://10.0.0.xN--pokxncvks", N, F},
      {"http://\xEF\xBC\xA7\xEF\xBD\x8F.com", O, "http://go.com/"},
      {"http://\xEF\xBC\x85\xEF\xBC\x94\xEF\xBC\x91.com", O, F},
      {"http://%ef%bc%85%ef%bc%94%ef%bc%91.com", O, F},
      {"http://\xEF\xBC\x85\xEF\xBC\x90\xEF\xBC\x90.com", O, F},
      {"http://%ef%bc%85%ef%bc%90%ef%bc%90.com", O, F},
      {"http://\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xBD\xA0\xE5\xA5\xBD", O, "http://xn--6qqa088eba/"},
      {"https://fa\xC3\x9F.ExAmPlE/", N, "https://xn--fa-hia.example/"},
      {"http://\xEF\xBC\x90\xEF\xBC\xB8\xEF\xBD\x83\xEF\xBC\x90\xEF\xBC\x8E\xEF\xBC\x90\xEF\xBC"
       "\x92\xEF\xBC\x95\xEF\xBC\x90\xEF\xBC\x8E\xEF\xBC\x90\xEF\xBC\x91",
       O, "http://192.168.0.1/"},
      {"https://example.com%80/", N, F},
      {"https://example.com%A0/", N, F},
      // Browsers give https://xn--n3h/: UTS 46 alone lets a snowman be, IDNA2008 refuses symbols.
      {"https://%e2%98%83", N, F},
      {"http://\xF0\x9F\x92\xA9.123/", N, F},
      {"https://\xEF\xBF\xBFy", N, F},
      {"https://a%C2%ADb/", N, "https://ab/"},
      {"https://\xC2\xAD/", N, F},
      {"https://%C2%AD/", N, F},
      {"https://xn--/", N, F},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("input >>" + Printable(c.input) + "<<");
    std::optional<WebUrl> base;
    if (c.base) base = ParseHttpUrl(c.base);
    const UrlParseResult result = ParseWebUrl(c.input, base ? &*base : nullptr);
    if (!c.href) {
      EXPECT_NE(result.status, UrlParseStatus::Ok) << result.url.Href();
      continue;
    }
    ASSERT_EQ(result.status, UrlParseStatus::Ok);
    EXPECT_EQ(result.url.Href(), c.href);
  }
}

TEST(WebUrlTest, TellsOtherSchemesFromFailures) {
  const WebUrl base = *ParseHttpUrl("https://site.test/a/b");
  const struct {
    std::string_view input;
    UrlParseStatus status;
    const char* scheme;
  } cases[] = {
      {"mailto:someone@site.test", UrlParseStatus::NotHttp, "mailto"},
      {"JavaScript:void(0)", UrlParseStatus::NotHttp, "javascript"},
      {"data:image/png;base64,AAAA", UrlParseStatus::NotHttp, "data"},
      {"ftp://files.test/x", UrlParseStatus::NotHttp, "ftp"},
      {"tel:+1234", UrlParseStatus::NotHttp, "tel"},
      {"about:blank", UrlParseStatus::NotHttp, "about"},
      {"file:///etc/passwd", UrlParseStatus::NotHttp, "file"},
      {"wss://site.test/", UrlParseStatus::NotHttp, "wss"},
      {"  HTTPS://SITE.TEST/", UrlParseStatus::Ok, ""},
      {"http://[::1", UrlParseStatus::Invalid, ""},
      // A host that UTS 46 refuses (U+FDD0, and bytes that are not UTF-8).
      {"http://\xEF\xB7\x90zyx.com/", UrlParseStatus::Invalid, ""},
      {"https://b\xFC"
       "cher.example/",
       UrlParseStatus::Invalid, ""},
  };
  for (const auto& c : cases) {
    const UrlParseResult result = ParseWebUrl(c.input, &base);
    EXPECT_EQ(result.status, c.status) << c.input;
    EXPECT_EQ(result.scheme, c.scheme) << c.input;
  }
  EXPECT_EQ(ParseWebUrl("x.html").status, UrlParseStatus::Invalid);  // relative, no base
}

TEST(WebUrlTest, GivesTheOriginTheRequestAndTheUrlWithoutFragmentOrCredentials) {
  const WebUrl url = *ParseHttpUrl("HTTP://User:Pw@Site.Test:8080/a/../b%20c?q=1&r#frag");
  EXPECT_EQ(url.Href(), "http://User:Pw@site.test:8080/b%20c?q=1&r#frag");
  EXPECT_EQ(url.HrefWithoutFragment(), "http://User:Pw@site.test:8080/b%20c?q=1&r");
  EXPECT_EQ(url.SchemeName(), "http");
  EXPECT_EQ(url.host, "site.test");
  EXPECT_EQ(url.EffectivePort(), 8080);
  EXPECT_EQ(url.Origin(), "http://site.test:8080");
  EXPECT_EQ(url.PathAndQuery(), "/b%20c?q=1&r");
  EXPECT_EQ(url.fragment, "frag");
  EXPECT_TRUE(url.HasCredentials());
  EXPECT_EQ(url.WithoutCredentials().Href(), "http://site.test:8080/b%20c?q=1&r#frag");

  const WebUrl plain = *ParseHttpUrl("https://site.test");
  EXPECT_EQ(plain.EffectivePort(), 443);
  EXPECT_FALSE(plain.port);
  EXPECT_EQ(plain.Origin(), "https://site.test");
  EXPECT_EQ(plain.PathAndQuery(), "/");
  EXPECT_FALSE(plain.HasCredentials());
  EXPECT_FALSE(plain.query);
  EXPECT_FALSE(plain.fragment);
}

}  // namespace
