// The offline copy's server: what a request names below the copy (a table of hostile paths), the
// answers of a running server on loopback to files, directories, ranges and refusals, and the
// copy's start page.

#include "serve/copy_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "serve/content_types.h"
#include "serve/served_path.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Each row gives a raw request target and what ServedPathOf must make of it. The query and
// fragment are cut before the escapes are decoded: "?q=1#x" is dropped, while the "%3F" in
// "/page.php%3Fid=2.html" becomes a '?' inside the file's name. Empty components, as in "//a///b",
// vanish.
TEST(ServedPathTest, NamesOnlyWhatIsBelowTheFolder) {
  const struct {
    const char* target;
    bool served;
    Names components;
    // Set when the target ends in '/', so "/docs/" and "/docs" share their components and differ
    // here alone.
    bool directory;
  } cases[] = {
      {"/", true, {}, true},
      {"/a.html", true, {"a.html"}, false},
      {"/h+http+8080/a%20b/caf%C3%A9.html?q=1#x",
       true,
       {"h+http+8080", "a b", "caf\xC3\xA9.html"},
       false},
      {"/docs/", true, {"docs"}, true},
      {"//a///b", true, {"a", "b"}, false},
      {"/page.php%3Fid=2.html", true, {"page.php?id=2.html"}, false},
      {"/100%25.png", true, {"100%.png"}, false},
      {"/%252e%252e/x", true, {"%2e%2e", "x"}, false},  // decoded once: a name, no ".."
      {"/a%zz", true, {"a%zz"}, false},
      {"/...", true, {"..."}, false},
      // Hostile: out of the folder, however written, or what no copy holds.
      {"/..", false, {}, false},
      {"/../etc/passwd", false, {}, false},
      {"/a/../../b", false, {}, false},
      {"/a/./b", false, {}, false},
      {"/%2e%2e/etc/passwd", false, {}, false},
      {"/%2E%2e%2f%2E%2E%2fetc", false, {}, false},
      {"/a%2F..%2F..%2Fb", false, {}, false},
      {"/..%5Cwindows", false, {}, false},
      {"/a\\b", false, {}, false},
      {"/a%00.html", false, {}, false},
      {"/a%0A", false, {}, false},
      {"/a%7F", false, {}, false},
      {"http://127.0.0.1/a.html", false, {}, false},
      {"*", false, {}, false},
      {"a.html", false, {}, false},
      {"", false, {}, false},
  };
  // One byte more than the 255 that a single name may have on Linux's usual file systems.
  const std::string longName = "/" + std::string(256, 'a');
  EXPECT_FALSE(ServedPathOf(longName));
  for (const auto& c : cases) {
    const std::optional<ServedPath> served = ServedPathOf(c.target);
    // This must be an ASSERT: after it, a refused row has no value to look into, and the lines
    // below dereference one.
    ASSERT_EQ(served.has_value(), c.served) << c.target;
    if (!served) continue;
    EXPECT_EQ(served->components, c.components) << c.target;
    EXPECT_EQ(served->directory, c.directory) << c.target;
  }
}

// The names are already decoded, so a '?' is part of them. The last extension decides, in either
// case of letters: "app.js?v=1.js" goes by its final ".js", and a name without a known extension
// falls back to plain bytes.
TEST(ServedPathTest, TypesGoByTheNamesExtension) {
  const struct {
    const char* name;
    const char* type;
  } cases[] = {
      {"index.html", "text/html"},
      {"A.HTM", "text/html"},
      {"doc.xhtml", "application/xhtml+xml"},
      {"site.css?v=3.css", "text/css"},
      {"app.js?v=1.js", "text/javascript"},
      {"m.mjs", "text/javascript"},
      {"searchindex.js", "text/javascript"},
      {"glossary.json", "application/json"},
      {"sprite.svg", "image/svg+xml"},
      {"f.woff2", "font/woff2"},
      {"c.vtt", "text/vtt"},
      {"v.webm", "video/webm"},
      {"x.wasm", "application/wasm"},
      {"README", "application/octet-stream"},
      {"a.unknown", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(ContentTypeOfName(c.name), c.type) << c.name;
}

// One request on a connection of its own, read to the server's close.
std::string Ask(std::uint16_t port, const std::string& request) {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  std::string answer;
  // A failed connect or a short send leaves the answer empty, so the caller's check of the status
  // line fails. MSG_NOSIGNAL turns a connection the server has already closed into an error
  // instead of a SIGPIPE that would end the test program.
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      ::send(socket, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
    char block[4096];
    // The loop ends when the server closes or the receive fails. A request must therefore bring
    // the server to close, by "Connection: close" or by being refused as malformed, or this waits
    // as long as the connection stays open.
    for (ssize_t got; (got = ::recv(socket, block, sizeof block, 0)) > 0;)
      answer.append(block, static_cast<std::size_t>(got));
  }
  ::close(socket);
  return answer;
}

// The extra header lines go in as they are, so each must bring its own line end, as "Range:
// bytes=2-4\r\n" does.
std::string Get(std::uint16_t port, const std::string& target, const std::string& lines = "") {
  return Ask(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + lines +
                       "Connection: close\r\n\r\n");
}

std::string StatusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }
std::string Body(const std::string& answer) {
  // An answer whose header never ends gives the same empty string as one without a body.
  const std::size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? "" : answer.substr(end + 4);
}
bool HasHeader(const std::string& answer, const std::string& line) {
  // The +2 keeps the line end of the last header, so that one can match too. Line ends on both
  // sides make the match whole: "Content-Length: 1" is not found in "Content-Length: 11". Without
  // a blank line, npos + 2 wraps round to 1, and the single character left matches nothing.
  return answer.substr(0, answer.find("\r\n\r\n") + 2).find("\r\n" + line + "\r\n") !=
         std::string::npos;
}

class CopyServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The copy is a subfolder, which leaves room beside it for a file that exists but must not be
    // served.
    copy_ = dir_.path() / "copy";
    fs::create_directories(copy_ / "127.0.0.1+http+8080" / "a b" / "empty");
    WriteFileBytes(copy_ / "127.0.0.1+http+8080" / "index.html", "<p>home</p>");
    WriteFileBytes(copy_ / "127.0.0.1+http+8080" / "a b" / "caf\xC3\xA9.css", "p{}");
    WriteFileBytes(copy_ / "127.0.0.1+http+8080" / "page.php?id=2.html", "<p>2</p>");
    WriteFileBytes(copy_ / "127.0.0.1+http+8080" / "clip.webm", "0123456789");
    WriteFileBytes(dir_.path() / "secret.txt", "outside");
    // Both links lie inside the copy and lead out of it: one straight to the outside file, the
    // other to the folder holding it, so that "up/secret.txt" names a real file.
    fs::create_symlink(dir_.path() / "secret.txt", copy_ / "127.0.0.1+http+8080" / "link.txt");
    fs::create_directory_symlink(dir_.path(), copy_ / "127.0.0.1+http+8080" / "up");
    std::string error;
    // Port 0 lets the system pick a free port, so tests running side by side do not collide;
    // port() tells which one it was.
    server_ = CopyServer::Start(copy_.string(), 0, error);
    // A fatal failure here keeps the test body from running, so port() is not called on a null
    // server.
    ASSERT_TRUE(server_) << error;
  }

  std::uint16_t port() const { return server_->port(); }

  // Members are destroyed in reverse order, so the server goes before the folder it serves.
  ScopedTempDir dir_;
  fs::path copy_;
  std::unique_ptr<CopyServer> server_;
};

TEST_F(CopyServerTest, ServesTheCopysFilesWithTheirTypes) {
  std::string answer = Get(port(), "/127.0.0.1+http+8080/index.html");
  EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 OK");
  EXPECT_TRUE(HasHeader(answer, "Content-Type: text/html"));
  EXPECT_TRUE(HasHeader(answer, "Content-Length: 11"));
  EXPECT_EQ(Body(answer), "<p>home</p>");

  answer = Get(port(), "/127.0.0.1+http+8080/a%20b/caf%C3%A9.css");
  EXPECT_TRUE(HasHeader(answer, "Content-Type: text/css"));
  EXPECT_EQ(Body(answer), "p{}");
  EXPECT_EQ(Body(Get(port(), "/127.0.0.1+http+8080/page.php%3Fid=2.html?ignored")), "<p>2</p>");

  // A directory's index page; a directory asked for without its '/' is sent there; one without
  // an index page is listed.
  EXPECT_EQ(Body(Get(port(), "/127.0.0.1+http+8080/")), "<p>home</p>");
  // The redirect puts the '/' before the query and keeps the query. Without the '/', a browser
  // would resolve the page's relative links against the parent folder.
  answer = Get(port(), "/127.0.0.1+http+8080?x=1");
  EXPECT_EQ(StatusLine(answer), "HTTP/1.1 301 Moved Permanently");
  EXPECT_TRUE(HasHeader(answer, "Location: /127.0.0.1+http+8080/?x=1"));
  answer = Get(port(), "/127.0.0.1+http+8080/a%20b/");
  EXPECT_TRUE(HasHeader(answer, "Content-Type: text/html; charset=utf-8"));
  // Folders come before files, since "empty/" precedes "caf" here. The link is percent-encoded
  // while the text shown keeps the name's own bytes.
  EXPECT_NE(Body(answer).find("<li><a href=\"empty/\">empty/</a></li>\n"
                              "<li><a href=\"caf%C3%A9.css\">caf\xC3\xA9.css</a></li>"),
            std::string::npos)
      << Body(answer);

  // HEAD, byte ranges, and methods that are not served.
  answer = Ask(port(), "HEAD /127.0.0.1+http+8080/clip.webm HTTP/1.1\r\nConnection: close\r\n\r\n");
  // HEAD reports the length that GET would send.
  EXPECT_TRUE(HasHeader(answer, "Content-Length: 10"));
  EXPECT_EQ(Body(answer), "");
  // Both ends of a range are inclusive and count from 0, so 2-4 is three bytes of the ten.
  answer = Get(port(), "/127.0.0.1+http+8080/clip.webm", "Range: bytes=2-4\r\n");
  EXPECT_EQ(StatusLine(answer), "HTTP/1.1 206 Partial Content");
  EXPECT_TRUE(HasHeader(answer, "Content-Range: bytes 2-4/10"));
  EXPECT_EQ(Body(answer), "234");
  // A range without a start counts from the end: the last three bytes.
  EXPECT_EQ(Body(Get(port(), "/127.0.0.1+http+8080/clip.webm", "Range: bytes=-3\r\n")), "789");
  EXPECT_EQ(Body(Get(port(), "/127.0.0.1+http+8080/clip.webm", "Range: bytes=8-\r\n")), "89");
  // The last offset is 9, so a range from 10 has no byte to send.
  EXPECT_EQ(StatusLine(Get(port(), "/127.0.0.1+http+8080/clip.webm", "Range: bytes=10-\r\n")),
            "HTTP/1.1 416 Range Not Satisfiable");
  // Several ranges in one request are answered with the whole file.
  EXPECT_EQ(Body(Get(port(), "/127.0.0.1+http+8080/clip.webm", "Range: bytes=1-2,4-5\r\n")),
            "0123456789");
  // There is no "/x" in the copy, yet the answer is 405 and not 404: the method is judged before
  // the path.
  answer = Ask(port(), "POST /x HTTP/1.1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(StatusLine(answer), "HTTP/1.1 405 Method Not Allowed");
  EXPECT_TRUE(HasHeader(answer, "Allow: GET, HEAD"));
  EXPECT_EQ(StatusLine(Ask(port(), "nonsense\r\n\r\n")), "HTTP/1.1 400 Bad Request");
}

// Nothing outside the folder is ever sent: not through "..", however escaped, not through a
// symbolic link to a file or a directory.
TEST_F(CopyServerTest, RefusesWhatLeadsOutOfTheFolder) {
  for (const char* target :
       {"/../secret.txt", "/%2e%2e/secret.txt", "/127.0.0.1+http+8080/..%2F..%2Fsecret.txt",
        "/127.0.0.1+http+8080/link.txt", "/127.0.0.1+http+8080/up/secret.txt",
        "/127.0.0.1+http+8080/up/", "/a%00b"}) {
    const std::string answer = Get(port(), target);
    EXPECT_EQ(StatusLine(answer), "HTTP/1.1 403 Forbidden") << target;
    // "outside" is the hidden file's content and occurs in none of the targets, so an error page
    // that repeats the target cannot trip this check.
    EXPECT_EQ(answer.find("outside"), std::string::npos) << target;
  }
  EXPECT_EQ(StatusLine(Get(port(), "/missing.html")), "HTTP/1.1 404 Not Found");
  // The closing '/' asks for a directory, and index.html is a file.
  EXPECT_EQ(StatusLine(Get(port(), "/127.0.0.1+http+8080/index.html/")), "HTTP/1.1 404 Not Found");
  EXPECT_EQ(StatusLine(Get(port(), "http://127.0.0.1/secret.txt")), "HTTP/1.1 400 Bad Request");
}

// Requests one after another on a connection kept open, each answered in turn.
TEST_F(CopyServerTest, KeepsAConnectionOpenForTheNextRequest) {
  // Both requests leave in one send, so the server may receive the second along with the first and
  // must not lose it. The "Connection: close" on the second is what lets Ask return.
  const std::string answer =
      Ask(port(),
          "GET /127.0.0.1+http+8080/index.html HTTP/1.1\r\n\r\n"
          "GET /127.0.0.1+http+8080/clip.webm HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(answer.find("HTTP/1.1 200 OK"), 0u);
  // The second status line follows the first body directly, so the first answer's length must be
  // exact.
  EXPECT_NE(answer.find("Connection: keep-alive\r\n\r\n<p>home</p>HTTP/1.1 200 OK"),
            std::string::npos);
  EXPECT_TRUE(answer.ends_with("0123456789"));
}

// It listens on loopback alone, and names the copy's start page from the log of its run.
TEST_F(CopyServerTest, ListensOnLoopbackAndKnowsTheStartPage) {
  EXPECT_EQ(server_->UrlOf("/"), "http://127.0.0.1:" + std::to_string(port()) + "/");
  EXPECT_EQ(server_->StartPageUrl(), server_->UrlOf("/"));  // no qr.log
  // Both pages exist, so the order alone decides: the last line wins. The log is written after the
  // server started and after an earlier call, so it must be read afresh on each call, and the
  // names lose their "\r\n".
  WriteFileBytes(copy_ / "qr.log",
                 "Sun Jan 03 19:15:45 2027   - Offline Copy Start Page: "
                 "127.0.0.1+http+8080/a b/caf\xC3\xA9.css\r\n"
                 "Sun Jan 03 19:15:46 2027   - Offline Copy Start Page: "
                 "127.0.0.1+http+8080/index.html\r\n");
  EXPECT_EQ(server_->StartPageUrl(), server_->UrlOf("/127.0.0.1+http+8080/index.html"));
  // A start page that is no longer in the copy falls back to the root.
  WriteFileBytes(copy_ / "qr.log", "- Offline Copy Start Page: 127.0.0.1+http+8080/gone.html\r\n");
  EXPECT_EQ(server_->StartPageUrl(), server_->UrlOf("/"));

  // Another address of this machine than 127.0.0.1 reaches nothing.
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(0x7F000002);  // 127.0.0.2
  address.sin_port = htons(port());
  // On Linux the whole 127 network is this machine, so a server bound to every address would
  // accept this connection.
  EXPECT_NE(::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(socket);

  std::string error;
  // The fixture's server still holds this port, so a second one cannot bind it.
  EXPECT_FALSE(CopyServer::Start(copy_.string(), port(), error));
  EXPECT_EQ(error,
            "cannot listen on 127.0.0.1:" + std::to_string(port()) + ": Address already in use");
  // The same string is passed again, and the exact comparison below requires the old message to be
  // replaced, not added to.
  EXPECT_FALSE(CopyServer::Start((dir_.path() / "none").string(), 0, error));
  EXPECT_EQ(error,
            "cannot serve " + (dir_.path() / "none").string() + ": No such file or directory");
}

// Stop ends the connections that wait for their next request at once.
TEST_F(CopyServerTest, StopEndsConnectionsThatWait) {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port());
  ASSERT_EQ(::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // There is no "Connection: close" here, so the server keeps the connection; Ask would wait for a
  // close and cannot be used.
  const std::string request = "GET /127.0.0.1+http+8080/index.html HTTP/1.1\r\n\r\n";
  ASSERT_EQ(::send(socket, request.data(), request.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size()));
  char block[4096];
  std::string answer;
  // The answer may arrive in several pieces. Reading up to the body's end leaves nothing unread,
  // so the receive after Stop sees just the close.
  while (!answer.ends_with("<p>home</p>")) {  // answered, and kept open
    const ssize_t got = ::recv(socket, block, sizeof block, 0);
    // Without this stop, a connection closed too early would keep the loop going for ever.
    ASSERT_GT(got, 0);
    answer.append(block, static_cast<std::size_t>(got));
  }
  server_->Stop();
  // 0 means an orderly close; a reset would give -1.
  EXPECT_EQ(::recv(socket, block, sizeof block, 0), 0);
  ::close(socket);
}

}  // namespace
