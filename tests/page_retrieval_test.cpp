/*
 * Fetches single URLs from a local HTTP server through FetchUrl and compares what a retrieval
 * leaves behind: request bytes, stored files, log lines, queued links and status texts. A test
 * scripts the server's reply, adjusts settings_ or the surface's ticks, then calls Fetch or
 * FetchOn and checks the results once it returns. Hooks set as onText run inside that call, when a
 * status text is written, so a test can press stop, change a tick or wait for the server at a
 * known step. Many body sizes are built around the 1,000-byte chunks in which a body is handed on.
 * Tests that loop over cases must reset what outlives a fetch: g_bStop, the log and the directory.
 */
#include "engine/retrieval/page_retrieval.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "engine/context/stop_flag.h"
#include "engine/placement/fs_mapping.h"
#include "tests/support/engine_scope.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/log_lines.h"
#include "tests/support/recording_surface.h"
#include "tests/support/refusing_port.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Members are built in the order declared and destroyed in reverse, so surface_, whose hooks may
// refer to server_, goes before the server does.
class PageRetrievalTest : public ::testing::Test {
 protected:
  // Without ".gif" in the extension list the image links would not be queued. A test that makes
  // its own surface and checks the object queue has to add it again.
  void SetUp() override { surface_.ListAdd(IDC_EXT_LIST, ".gif"); }

  // One retrieval with the test's settings, on a context of its own.
  void FetchOn(ControlSurface& surface, const std::string& url, unsigned level = 1) {
    // The context is built from settings_ at the time of the call, so a test changes settings_
    // before it fetches, and two fetches in one test share no context.
    CrawlContext context(settings_);
    FetchUrl(surface, url, level, context);
  }
  void Fetch(const std::string& path, unsigned level = 1) {
    FetchOn(surface_, server_.Url(path), level);
  }
  std::string Site() const { return "127.0.0.1"; }

  EngineTestScope engine_;
  CrawlSettings settings_ = TestSettings();
  ScopedTempDir dir_;
  TestHttpServer server_;
  RecordingSurface surface_;
};

// There is no Content-Length, so the body lasts until the connection closes. That lets a script
// follow the header with an endless, dripping or absent body.
std::string Header(const std::string& type) {
  return "HTTP/1.0 200 OK\r\nContent-Type: " + type + "\r\n\r\n";
}

// Longest wait, in milliseconds, for the server to finish a response. Running out fails the
// assertion in the hook, which leaves the hook but not the retrieval around it.
constexpr int kServedMs = 5000;

// Holds the header read back at "Get Header" until the server has sent all of its response,
// so each receive takes as much as it asks for.
void WaitForWholeResponseAt(RecordingSurface& surface, TestHttpServer& server,
                            std::size_t connections) {
  // The number of connections is a running total for the server, so a caller whose server has
  // already answered others passes ConnectionCount() + 1. The lambda keeps a reference to the
  // server, which must outlive the surface's use of the hook.
  surface.onText = [&server, connections](int control, const std::string& text) {
    if (control == IDC_STATUS && text == "Get Header") {
      ASSERT_TRUE(server.WaitForFinishedConnections(connections, kServedMs));
    }
  };
}

// A page whose tags and line ends straddle the 1,000-byte chunk borders: a tag across the
// first, a CR LF split by the second, an LF opening the fourth chunk after a plain byte.
std::string StraddlingPage() {
  std::string body = "<html>\n<img src=\"first.gif\">\n";
  // Filler is 't' with an LF at each index that leaves 63 when divided by 64, such as 63 or 127,
  // so the stretches between the tags also hold line ends without a CR.
  auto fillTo = [&body](std::size_t end) {
    while (body.size() < end) body += body.size() % 64 == 63 ? '\n' : 't';
  };
  // The tag takes 22 bytes, indexes 990 to 1011, so the border at 1,000 falls inside it.
  fillTo(990);
  body += "<a href=\"across.html\">";
  // The CR lands at index 1999, the last byte of the second chunk, and its LF at 2000, the first
  // of the third. A conversion that forgot the previous chunk's last byte would add a second CR
  // here.
  fillTo(1999);
  body += "\r\n";
  // Index 2999 holds a 't' (2999 leaves 55 when divided by 64), so the LF at 3000 does need a CR,
  // although it is the first byte of its chunk.
  fillTo(3000);
  body += "\n<img src=\"fourth.gif\">";
  fillTo(5200);
  body += "<a href=\"last.html\">\n";
  return body;
}

// A page source as it is stored: every LF that does not follow a CR gets one.
std::string StoredAsPageSource(const std::string& body) {
  std::string text;
  for (std::size_t i = 0; i < body.size(); ++i) {
    // The look back runs over the whole body, not chunk by chunk, so a CR LF split between two
    // chunks stays one line end. An LF at index 0 has nothing before it and gets a CR.
    if (body[i] == '\n' && (i == 0 || body[i - 1] != '\r')) text += '\r';
    text += body[i];
  }
  return text;
}

// What one retrieval leaves: the stored file, the log without time stamps, the queues and the
// status texts.
struct Outcome {
  std::string file;
  // Filled by position in the receive-size test. These four share a type, so a changed order would
  // still compile and compare the wrong lists.
  Lines log, pages, objects, status;
};

TEST_F(PageRetrievalTest, FetchesStoresAndLogsAPage) {
  server_.Serve("/docs/", Response::Ok("text/html", "<img src=\"x.gif\"><a href=\"q.html\">"));
  Fetch("/docs/");
  // The lines follow the order of the tags in the body, and the "Read" line closes them: two tags
  // of 17 bytes each make the 34. The link to q.html logs its directory before itself.
  EXPECT_EQ(LogLines(), (Lines{
                            LogLine(1, "Processing " + server_.Url("/docs/") + " "),
                            LogLine(2, "SRC Added " + server_.Url("/docs/x.gif")),
                            LogLine(2, "DIR HREF Added " + server_.Url("/docs/")),
                            LogLine(2, "HREF Added " + server_.Url("/docs/q.html")),
                            LogLine(2, "Read 34 bytes"),
                        }));
  EXPECT_EQ(ReadFileBytes("127.0.0.1/docs/index.html"), "<img src=\"x.gif\"><a href=\"q.html\">");
  EXPECT_TRUE(fs::is_directory("DOWNLOADS"));
  EXPECT_EQ(surface_.TextsOf(IDC_STATUS),
            (Lines{"Connecting...", "Get URL", "Get Header", "Parse", "34 bytes"}));
  EXPECT_EQ(surface_.ControlText(IDC_HOST), "127.0.0.1");
  EXPECT_EQ(surface_.ControlText(IDC_OBJECT), "/docs/");
  ASSERT_EQ(server_.Requests().size(), 1u);
  // Compared byte for byte, so a change in the order, spelling or number of the request headers
  // fails here.
  EXPECT_EQ(server_.Requests()[0].raw,
            "GET /docs/ HTTP/1.0\r\nAccept: text/*, image/*, */*\r\n"
            "User-Agent: Quorrel 1.0 Beta\r\nHost: 127.0.0.1\r\n\r\n");
}

TEST_F(PageRetrievalTest, EmptyPathIsRequestedAsSlash) {
  server_.Serve("/", Response::Ok("text/plain", "root"));
  // The URL ends right after the port, with no slash. The request, the object shown and the stored
  // name must all behave as if "/" had been given.
  FetchOn(surface_, "http://" + server_.HostAndPort());
  EXPECT_EQ(server_.RequestPaths(), (Lines{"/"}));
  EXPECT_EQ(surface_.ControlText(IDC_OBJECT), "/");
  EXPECT_EQ(ReadFileBytes("127.0.0.1/index.html"), "root");
}

TEST_F(PageRetrievalTest, ShttpIsFetchedAsPlainHttp) {
  server_.Serve("/s.txt", Response::Ok("text/plain", "s"));
  FetchOn(surface_, "shttp://" + server_.HostAndPort() + "/s.txt");
  EXPECT_EQ(server_.RequestPaths(), (Lines{"/s.txt"}));
}

TEST_F(PageRetrievalTest, NonHttpUrlLogsOneLineAndTouchesNothing) {
  FetchOn(surface_, "ftp://x/y");
  EXPECT_EQ(LogLines(), (Lines{LogLine(1, "Processing ftp://x/y "),
                               LogLine(0, "ERROR: URL must begin with http://  >>ftp://x/y<<")}));
  // No status text, not even "Connecting...", shows that the URL is turned down before a
  // connection is tried.
  EXPECT_TRUE(surface_.TextsOf(IDC_STATUS).empty());
  EXPECT_EQ(server_.ConnectionCount(), 0u);
}

TEST_F(PageRetrievalTest, RefusedConnectionShowsNobody) {
  RefusingPort refusing;
  FetchOn(surface_, "http://127.0.0.1:" + std::to_string(refusing.port()) + "/");
  EXPECT_EQ(surface_.ControlText(IDC_HOST), "Nobody");
  EXPECT_EQ(surface_.ControlText(IDC_OBJECT), "-");
  // "Connecting..." is still the last status text, because "Get URL" comes after a connection is
  // made.
  EXPECT_EQ(surface_.ControlText(IDC_STATUS), "Connecting...");
  EXPECT_EQ(LogLines().back(), LogLine(2, "Connection to 127.0.0.1 failed"));
}

TEST_F(PageRetrievalTest, AConnectEndedWhileStopIsSetWritesNoLine) {
  RefusingPort refusing;
  // Set before the fetch, so the connect fails with stop already on. Neither the failure line nor
  // "Nobody" may then appear, unlike in the test above.
  g_bStop = 1;
  FetchOn(surface_, "http://127.0.0.1:" + std::to_string(refusing.port()) + "/");
  EXPECT_EQ(LogLines().size(), 1u);  // only "Processing"
  EXPECT_EQ(surface_.TextsOf(IDC_HOST), Lines{});
}

TEST_F(PageRetrievalTest, ContentTypeDecidesWhetherTheBodyIsScanned) {
  server_.Serve("/plain", Response::Ok("text/plain", "<img src=\"p.gif\">"));
  server_.Serve("/caps", Response::Ok("Text/HTML", "<img src=\"c.gif\">"));
  Fetch("/plain");
  Fetch("/caps");
  // The type is matched without regard to case, so "Text/HTML" is scanned and "text/plain" is not.
  // The last segment "caps" has no extension and counts as a directory, hence /caps/c.gif and the
  // stored index.html.
  EXPECT_EQ(surface_.Entries(IDC_TOKEN_LIST), (Lines{server_.Url("/caps/c.gif")}));
  EXPECT_EQ(ReadFileBytes("127.0.0.1/plain/index.html"), "<img src=\"p.gif\">");
}

TEST_F(PageRetrievalTest, EmptyBodyMakesNoFile) {
  server_.Serve("/empty.html", Response::Ok("text/html", ""));
  Fetch("/empty.html");
  EXPECT_EQ(LogLines().back(), LogLine(2, "Read 0 bytes"));
  EXPECT_TRUE(fs::is_directory("DOWNLOADS"));
  EXPECT_TRUE(fs::is_directory("127.0.0.1"));
  // Both directories exist by now although no byte came; the file itself is made when there is
  // something to write.
  EXPECT_FALSE(fs::exists("127.0.0.1/empty.html"));
}

TEST_F(PageRetrievalTest, UnsuccessfulResponsesLogTheirStatusLine) {
  struct {
    const char* name;
    Script script;
    std::string line;
  } const cases[] = {
      // name, what the server does, error line
      {"closes without a byte", Script().Close(), "ERROR -- ."},
      {"404", Response::NotFound(), "ERROR -- HTTP/1.0 404 Not Found\r."},
      {"301", Response::Redirect("http://127.0.0.1/x", 301), "ERROR -- HTTP/1.0 301 Moved\r."},
      {"302 without Location", Response::Status(302, "Found"), "ERROR -- HTTP/1.0 302 Found\r."},
      {"302 with a short Location", Response::Status(302, "Found", "Location: /a\r\n"),
       "ERROR -- HTTP/1.0 302 Found\r."},
      {"302 with a Location of 6 bytes", Response::Status(302, "Found", "Location: /abcde\r\n"),
       "ERROR -- HTTP/1.0 302 Found\r."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the previous case's log, so that the last line and the lines at level 2 belong to
    // this case.
    std::remove("qr.log");
    server_.Serve("/e", c.script);
    Fetch("/e");
    ASSERT_FALSE(LogLines().empty());
    EXPECT_EQ(LogLines().back(), LogLine(3, c.line));
    // A "Read" line would be at level 2; none means the body of an unsuccessful response is not
    // taken as a page.
    EXPECT_EQ(LogMessagesAt(2), Lines{});
  }
}

TEST_F(PageRetrievalTest, RedirectsAreResolvedAndFollowedAtTheSameLevel) {
  server_.Serve("/abs", Response::Redirect(server_.Url("/New/Page.html")));
  server_.Serve("/dir/rel", Response::Redirect("Other.html"));
  server_.Serve("/root", Response::Redirect("/New/Page.html"));
  server_.Serve("/dir/spaced", Response::Redirect(" \t/New/Page.html "));  // blanks around it
  server_.Serve("/short", Response::Redirect("/7b.txt"));  // 7 bytes, the shortest followed
  server_.Serve("/New/Page.html", Response::Ok("text/plain", "new"));
  server_.Serve("/dir/Other.html", Response::Ok("text/plain", "other"));
  server_.Serve("/7b.txt", Response::Ok("text/plain", "seven"));
  for (const char* path : {"/abs", "/dir/rel", "/root", "/dir/spaced", "/short"}) Fetch(path);
  EXPECT_EQ(server_.RequestPaths(),
            (Lines{"/abs", "/New/Page.html", "/dir/rel", "/dir/Other.html", "/root",
                   "/New/Page.html", "/dir/spaced", "/New/Page.html", "/short", "/7b.txt"}));
  // One "Resource Moved To..." line for each of the five redirects. Entry 1 at level 1 is the
  // target of the first, which shows that a followed URL keeps the level of the URL that led to
  // it.
  EXPECT_EQ(LogMessagesAt(3), Lines(5, "Resource Moved To..."));
  EXPECT_EQ(LogMessagesAt(1)[1], "Processing " + server_.Url("/New/Page.html") + " ");
}

TEST_F(PageRetrievalTest, FragmentOfATypedOrRedirectedUrlIsNeitherSentNorStored) {
  server_.Serve("/p.html", Response::Ok("text/plain", "p"));
  // The slash inside the fragment matters: if the fragment were cut after the path had been split,
  // a directory named "q.html#part" would appear.
  server_.Serve("/moved", Response::Redirect("/d/q.html#part/two"));
  server_.Serve("/d/q.html", Response::Ok("text/plain", "q"));
  Fetch("/p.html#section");
  Fetch("/moved");
  EXPECT_EQ(server_.RequestPaths(), (Lines{"/p.html", "/moved", "/d/q.html"}));
  EXPECT_EQ(ReadFileBytes("127.0.0.1/p.html"), "p");
  EXPECT_EQ(ReadFileBytes("127.0.0.1/d/q.html"), "q");
  EXPECT_FALSE(fs::exists("127.0.0.1/d/q.html#part"));
  EXPECT_EQ(surface_.ControlText(IDC_OBJECT), "/d/q.html");
  // The log names the URL as it was given.
  EXPECT_EQ(LogMessagesAt(1), (Lines{"Processing " + server_.Url("/p.html#section") + " ",
                                     "Processing " + server_.Url("/moved") + " ",
                                     "Processing " + server_.Url("/d/q.html#part/two") + " "}));
}

TEST_F(PageRetrievalTest, RedirectToAnotherSchemeEndsWithTheUrlError) {
  server_.Serve("/tls", Response::Redirect("https://127.0.0.1/secure"));
  Fetch("/tls");
  // The target goes through the same check as a typed URL, so the redirect is followed as far as
  // the scheme error and no second request is sent.
  EXPECT_EQ(LogMessagesAt(0),
            (Lines{"ERROR: URL must begin with http://  >>https://127.0.0.1/secure<<"}));
  EXPECT_EQ(server_.RequestPaths(), (Lines{"/tls"}));
}

TEST_F(PageRetrievalTest, RedirectLoopStopsAfterTwentyFollows) {
  server_.Serve("/looping", Response::Redirect("/looping"));
  Fetch("/looping");
  // The first request and 20 follows make 21. The log has as many lines at level 3: 20 for the
  // moves, and one error for the last 302, which is treated as any unsuccessful response.
  EXPECT_EQ(server_.RequestPaths().size(), 21u);
  EXPECT_EQ(LogMessagesAt(3).size(), 21u);
  EXPECT_EQ(LogLines().back(), LogLine(3, "ERROR -- HTTP/1.0 302 Found\r."));
}

TEST_F(PageRetrievalTest, StopAfterConnectingSendsNoRequest) {
  server_.Serve("/s", Response::Ok("text/plain", "s"));
  g_bStop = 1;
  Fetch("/s");
  // "Get URL" is shown after connecting and before sending, so stop is noticed between the two.
  EXPECT_EQ(surface_.ControlText(IDC_STATUS), "Get URL");
  EXPECT_EQ(LogLines().size(), 1u);                  // only "Processing"
  ASSERT_TRUE(server_.WaitForConnections(1, 5000));  // the server may accept after the close
  EXPECT_EQ(server_.ConnectionCount(), 1u);
  // Passes with no recorded request as well as with an incomplete one, since the server may record
  // a connection that closed without sending anything.
  for (const auto& request : server_.Requests()) EXPECT_FALSE(request.complete);
}

TEST_F(PageRetrievalTest, StopWhileWaitingForTheBodyEndsTheWait) {
  // The header arrives and then nothing more, with the connection left open, so stop is what ends
  // the wait for the body.
  server_.Serve("/silent", Script().Send(Header("text/html")).StaySilent());
  surface_.onText = [](int control, const std::string& text) {
    if (control == IDC_STATUS && text == "Parse") g_bStop = 1;
  };
  Fetch("/silent");
  EXPECT_EQ(LogMessagesAt(2), Lines{});
  EXPECT_EQ(surface_.ControlText(IDC_STATUS), "Parse");
}

// A stop pressed once the last chunk is stored and the server has closed cuts nothing: the
// receive finds the close there and the body ends whole with its "Read" line, over a plain
// socket as over TLS, where only a wait would have been cut short.
TEST_F(PageRetrievalTest, StopAfterTheLastChunkWithTheServersCloseThereKeepsTheReadLine) {
  server_.Serve("/whole.gif", Response::Ok("image/gif", std::string(1500, 'g')));
  surface_.onText = [this](int control, const std::string& text) {
    // 1,500 bytes make two chunks, and this text follows the second. Acting on "1000 bytes" would
    // cut the body instead.
    if (control != IDC_STATUS || text != "1500 bytes") return;
    ASSERT_TRUE(server_.WaitForFinishedConnections(1, kServedMs));  // its close is on the way
    g_bStop = 1;
  };
  Fetch("/whole.gif");
  EXPECT_EQ(ReadFileBytes("127.0.0.1/whole.gif"), std::string(1500, 'g'));
  EXPECT_EQ(LogMessagesAt(2), Lines{"Read 1500 bytes"});
}

TEST_F(PageRetrievalTest, RelativeLinksKeepThePagePort) {
  // One link is relative to the page and one to the root; both must keep the server's port, which
  // Url() includes.
  server_.Serve("/d/p.html", Response::Ok("text/html", "<img src=\"x.gif\"><img src=\"/y.gif\">"));
  Fetch("/d/p.html");
  EXPECT_EQ(surface_.Entries(IDC_TOKEN_LIST),
            (Lines{server_.Url("/d/x.gif"), server_.Url("/y.gif")}));
}

// Whatever size the receives have, the file, the log and the queues come out the same; a
// receive of 65,536 bytes gives the status texts of receives of 1,000.
TEST_F(PageRetrievalTest, BodyAndLogAreTheSameWhateverTheReceiveSize) {
  const std::string body = StraddlingPage();
  server_.Serve("/p.html", Response::Ok("text/html", body));
  for (bool keepSources : {true, false}) {
    SCOPED_TRACE(keepSources ? "page source" : "stored as received");
    std::map<std::size_t, Outcome> outcomes;
    for (std::size_t receiveSize : {std::size_t{1}, std::size_t{1000}, std::size_t{65536}}) {
      SCOPED_TRACE(receiveSize);
      // A new directory for each size, so that no file or log is left from the size before.
      ScopedTempDir dir;
      RecordingSurface surface;
      surface.ListAdd(IDC_EXT_LIST, ".gif");
      surface.SetTicked(IDC_KEEP_SOURCES, keepSources);
      // Full receives depend on the whole response having been sent. Otherwise a receive of 1,000
      // might return fewer bytes and give other status texts.
      WaitForWholeResponseAt(surface, server_, server_.ConnectionCount() + 1);
      settings_.retrieval.receiveSize = receiveSize;
      FetchOn(surface, server_.Url("/p.html"));
      outcomes[receiveSize] = {ReadFileBytes("127.0.0.1/p.html"), LogLines(),
                               surface.Entries(IDC_PAGE_LIST), surface.Entries(IDC_TOKEN_LIST),
                               surface.TextsOf(IDC_STATUS)};
    }
    const Outcome& large = outcomes[65536];
    EXPECT_EQ(large.file, keepSources ? StoredAsPageSource(body) : body);
    EXPECT_EQ(large.objects, (Lines{server_.Url("/first.gif"), server_.Url("/fourth.gif")}));
    EXPECT_EQ(large.log.back(), LogLine(2, "Read " + std::to_string(body.size()) + " bytes"));
    for (std::size_t receiveSize : {1u, 1000u}) {
      SCOPED_TRACE(receiveSize);
      EXPECT_EQ(outcomes[receiveSize].file, large.file);
      EXPECT_EQ(outcomes[receiveSize].log, large.log);
      EXPECT_EQ(outcomes[receiveSize].pages, large.pages);
      EXPECT_EQ(outcomes[receiveSize].objects, large.objects);
    }
    // Status texts count in steps of 1,000 up to the total for both sizes. Receives of one byte
    // are left out, as their texts are not expected to match.
    EXPECT_EQ(outcomes[1000].status, large.status);
  }
}

TEST_F(PageRetrievalTest, OneLargeReceiveIsHandedOnInChunksOfAThousandBytes) {
  // The NUL is at index 417 of the first chunk, with the hidden tag right behind it.
  std::string body =
      "<img src=\"a.gif\">" + std::string(400, 'a') + '\0' + "<img src=\"hidden.gif\">";
  // Pads the first chunk to exactly 1,000 bytes, so that b.gif opens the second chunk and is found
  // by a new scan.
  body += std::string(1000 - body.size(), 'a') + "<img src=\"b.gif\">";
  body += std::string(2500 - body.size(), 'b');
  server_.Serve("/p.html", Response::Ok("text/html", body));
  WaitForWholeResponseAt(surface_, server_, 1);
  Fetch("/p.html");
  // The NUL ends the scan of its own chunk only.
  EXPECT_EQ(surface_.Entries(IDC_TOKEN_LIST),
            (Lines{server_.Url("/a.gif"), server_.Url("/b.gif")}));
  Lines status = surface_.TextsOf(IDC_STATUS);
  // The last four texts leave out those of the connection and the request. The final chunk has 500
  // bytes.
  EXPECT_EQ(Lines(status.end() - 4, status.end()),
            (Lines{"Parse", "1000 bytes", "2000 bytes", "2500 bytes"}));
  EXPECT_EQ(ReadFileBytes("127.0.0.1/p.html"), body);
}

TEST_F(PageRetrievalTest, StopInTheMiddleOfAReceiveKeepsOnlyTheChunksStored) {
  std::string body;
  for (int i = 0; i < 300; ++i) body += "line " + std::to_string(i % 10) + "..\n";  // 3,000 bytes
  server_.Serve("/p.html", Response::Ok("text/html", body));
  struct {
    bool keepSources;
    std::string stored;
  } const cases[] = {
      {false, body.substr(0, 1000)},
      {true, StoredAsPageSource(body.substr(0, 1000))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keepSources ? "page source" : "stored as received");
    ScopedTempDir dir;
    RecordingSurface surface;
    surface.SetTicked(IDC_KEEP_SOURCES, c.keepSources);
    // Taken before the fetch, because the server is shared by both cases and its count goes on
    // from one to the next.
    const std::size_t connection = server_.ConnectionCount() + 1;
    surface.onText = [&](int control, const std::string& text) {
      if (control != IDC_STATUS) return;
      if (text == "Get Header") {
        ASSERT_TRUE(server_.WaitForFinishedConnections(connection, kServedMs));
      }
      // The rest of the response has been sent by now, so stop must also hold back bytes that need
      // no more waiting.
      if (text == "1000 bytes") g_bStop = 1;
    };
    FetchOn(surface, server_.Url("/p.html"));
    // The flag is global; left set, it would stop the second case before its request.
    g_bStop = 0;
    EXPECT_EQ(ReadFileBytes("127.0.0.1/p.html"), c.stored);
    EXPECT_EQ(surface.ControlText(IDC_STATUS), "1000 bytes");
    EXPECT_EQ(LogMessagesAt(2), Lines{});
  }
}

TEST_F(PageRetrievalTest, CheckBoxChangedInTheMiddleOfAReceiveSwitchesTheTarget) {
  const std::string body = std::string(1000, 'a') + std::string(1000, 'b') + std::string(1000, 'c');
  server_.Serve("/x.bin", Response::Ok("image/gif", body));
  surface_.onText = [this](int control, const std::string& text) {
    if (control != IDC_STATUS) return;
    if (text == "Get Header") {
      ASSERT_TRUE(server_.WaitForFinishedConnections(1, kServedMs));
    }
    // The tick is read again for each chunk. The hook runs after a chunk is stored, so unticking
    // at 1,000 affects the second chunk and ticking at 2,000 the third, which is added to the end
    // of the first file.
    if (text == "1000 bytes") surface_.SetTicked(IDC_SITE_TREE, false);
    if (text == "2000 bytes") surface_.SetTicked(IDC_SITE_TREE, true);
  };
  Fetch("/x.bin");
  EXPECT_EQ(ReadFileBytes("127.0.0.1/x.bin"), std::string(1000, 'a') + std::string(1000, 'c'));
  EXPECT_EQ(ReadFileBytes("DOWNLOADS/x.bin"), std::string(1000, 'b'));
  EXPECT_EQ(LogLines().back(), LogLine(2, "Read 3000 bytes"));
}

// A path segment longer than a file name may be is stored under its shortened name, the same
// one in the site tree as in the flat directory: no chunk is lost, nothing logs a failed open.
TEST_F(PageRetrievalTest, ASegmentLongerThanAFileNameIsStoredUnderItsShortenedName) {
  const std::string directory(400, 'd');
  // 396 letters and ".gif" make 400 bytes, so the directory and the file name are both over the
  // 255 that the shortened name has.
  const std::string name = std::string(396, 'f') + ".gif";
  const std::string path = "/" + directory + "/" + name;
  const std::string body = std::string(1000, 'a') + std::string(1000, 'b') + std::string(500, 'c');
  server_.Serve(path, Response::Ok("image/gif", body));
  Fetch(path);
  surface_.SetTicked(IDC_SITE_TREE, false);
  Fetch(path);
  const std::string inTree = MapToFileSystem(Site() + "\\" + directory + "\\" + name);
  const std::string flat = MapToFileSystem("DOWNLOADS\\" + name);
  EXPECT_EQ(fs::path(inTree).filename(), fs::path(flat).filename());
  EXPECT_EQ(fs::path(flat).filename().string().size(), 255u);
  EXPECT_EQ(ReadFileBytes(inTree), body);
  EXPECT_EQ(ReadFileBytes(flat), body);
  EXPECT_EQ(LogMessagesAt(2), (Lines{"Read 2500 bytes", "Read 2500 bytes"}));
}

// The disk fills within a received block: what fitted stays, the chunk that did not fit is the
// last one counted, and the retrieval ends without its "Read" line. A page source counts its
// CR LF line ends: its 63,000 bytes take 69,300 on disk.
TEST_F(PageRetrievalTest, FailedWriteEndsTheRetrievalWithoutAReadLine) {
  // Ten bytes a line, so a chunk of 1,000 has 100 line ends and takes 1,100 bytes as a page
  // source.
  std::string lines;
  while (lines.size() < 63000) lines += "xxxxxxxxx\n";
  const struct {
    bool keepSources;
    const char* type;
    std::string body, stored, lastStatus;
    // clang-format off
  } cases[] = {
      {false, "application/octet-stream", std::string(63000, 'w'),
       std::string(61440, 'w'), "61000 bytes"},  // the 62nd chunk did not fit
      {true, "text/html", lines, StoredAsPageSource(lines).substr(0, 61440),
       "55000 bytes"},  // 55 chunks take 60,500 bytes, the 56th would end at 61,600
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    ScopedTempDir dir;
    RecordingSurface surface;
    surface.SetTicked(IDC_KEEP_SOURCES, c.keepSources);
    // Both types are served under the same .bin name, so it is the content type and not the
    // extension that makes the second one a page source.
    server_.Serve("/big.bin", Response::Ok(c.type, c.body));
    WaitForWholeResponseAt(surface, server_, server_.ConnectionCount() + 1);
    {
      // Its own block, so that the limit is lifted before the results are read and checked.
      ScopedFileSizeLimit full(61440);
      FetchOn(surface, server_.Url("/big.bin"));
    }
    // The part of the failing chunk that fitted is kept: 440 bytes after 61,000 in the first case,
    // 940 after 60,500 in the second. The status stays at the last chunk stored whole.
    EXPECT_EQ(ReadFileBytes("127.0.0.1/big.bin"), c.stored);
    EXPECT_EQ(surface.ControlText(IDC_STATUS), c.lastStatus);
    EXPECT_EQ(LogMessagesAt(2),
              (Lines{"UNABLE TO WRITE FILE - 127.0.0.1\\big.bin: File too large"}));
  }
}

TEST_F(PageRetrievalTest, BodyIsEndedAtTheSizeLimit) {
  // Pieces of 700 bytes do not divide 2,500: three make 2,100 and the fourth passes the limit, so
  // the cut falls inside a piece.
  server_.Serve("/endless.bin", Script().Send(Header("image/gif")).Endless(std::string(700, 'e')));
  // Exactly as long as the limit: it must end with a "Read" line and not be reported as cut.
  server_.Serve("/exact.bin", Response::Ok("image/gif", std::string(2500, 'x')));
  settings_.retrieval.maxBodyBytes = 2500;
  Fetch("/endless.bin");
  Fetch("/exact.bin");
  EXPECT_EQ(ReadFileBytes("127.0.0.1/endless.bin"), std::string(2500, 'e'));
  EXPECT_EQ(ReadFileBytes("127.0.0.1/exact.bin"), std::string(2500, 'x'));
  EXPECT_EQ(LogMessagesAt(2),
            (Lines{"Body cut at the size limit of 2500 bytes", "Read 2500 bytes"}));
}

TEST_F(PageRetrievalTest, StopEndsAnEndlessBodyAndADrip) {
  server_.Serve("/endless.bin", Script().Send(Header("image/gif")).Endless(std::string(700, 'e')));
  server_.Serve("/drip.bin", Script().Send(Header("image/gif")).Drip("dddd", 5000));
  surface_.onText = [](int control, const std::string& text) {
    // Matches any byte count, because the size of the first receive from an endless body is not
    // fixed.
    if (control == IDC_STATUS && text.ends_with(" bytes")) g_bStop = 1;
  };
  for (const char* path : {"/endless.bin", "/drip.bin"}) {
    SCOPED_TRACE(path);
    // Cleared at the start of each round, since the hook left it set in the round before.
    g_bStop = 0;
    Fetch(path);
    EXPECT_EQ(LogMessagesAt(2), Lines{});
  }
  // Stop was set when the first byte was counted, so the wait for the second, 5,000 ms away, was
  // broken off.
  EXPECT_EQ(ReadFileBytes("127.0.0.1/drip.bin"), "d");
}

}  // namespace
