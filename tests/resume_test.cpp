// --continue and --no-clobber: the Range a request asks for a file that is there, the answers
// that append to it, replace it, keep it or are not trusted, in either placement, with update
// mode, in an offline copy and with workers fetching ahead; and files kept unasked, a page's
// links read from them.
#include "engine/retrieval/resume.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/retrieval/page_retrieval.h"
#include "engine/run/crawl_run.h"
#include "tests/support/engine_scope.h"
#include "tests/support/log_lines.h"
#include "tests/support/recording_surface.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using Outcomes = std::vector<RetrievalOutcome>;

// 6 November 1994, 08:49:37 UTC.
constexpr std::time_t kExampleTime = 784111777;
const std::string kExampleDate = "Sun, 06 Nov 1994 08:49:37 GMT";

std::time_t ModifiedTime(const fs::path& file) {
  struct stat status {};
  return ::lstat(file.c_str(), &status) == 0 ? status.st_mtim.tv_sec : -1;
}

// A file there from before, with its time (the epoch marks a body that did not come whole).
void PlaceFile(const fs::path& file, const std::string& bytes, std::time_t when = 1000000000) {
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  WriteFileBytes(file, bytes);
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// The value of a request's field, "<none>" without it.
std::string FieldOf(const RecordedRequest& request, const std::string& name) {
  const std::size_t at = request.raw.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "<none>";
  const std::size_t begin = at + 4 + name.size();
  return request.raw.substr(begin, request.raw.find("\r\n", begin) - begin);
}

// A 206 with its Content-Range and the part's length.
Script Partial(const std::string& type, const std::string& range, const std::string& part,
               const std::string& extraFields = "") {
  return Response::Status(206, "Partial Content",
                          "Content-Type: " + type + "\r\nContent-Range: " + range +
                              "\r\nContent-Length: " + std::to_string(part.size()) + "\r\n" +
                              extraFields,
                          part);
}

// The Content-Range of `rest` after `head`: "bytes <head>-<end>/<whole>".
std::string RangeAfter(const std::string& head, const std::string& rest) {
  return "bytes " + std::to_string(head.size()) + "-" +
         std::to_string(head.size() + rest.size() - 1) + "/" +
         std::to_string(head.size() + rest.size());
}

Script Whole(const std::string& type, const std::string& body, const std::string& extra = "") {
  return Response::Status(200, "OK",
                          "Content-Type: " + type +
                              "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra,
                          body);
}

class ResumeTest : public ::testing::Test {
 protected:
  ResumeTest() {
    settings_.files.continueFiles = true;
    surface_.ListAdd(IDC_EXT_LIST, ".bin");
    surface_.ListAdd(IDC_EXT_LIST, ".gif");
  }

  void Fetch(const std::string& path) {
    CrawlContext context(settings_);
    FetchUrl(surface_, server_.Url(path), 1, context, &observer_);
  }

  // A crawl of the start page to the depth, as a run does it.
  void Crawl(const std::string& start, const char* depth = "2") {
    surface_.ListAdd(IDC_PAGE_LIST, server_.Url(start));
    surface_.SetControlText(IDC_DEPTH, depth);
    CrawlThreadProc(&surface_, settings_, &observer_);
  }

  struct Observer : CrawlObserver {
    void RetrievalEnded(RetrievalOutcome outcome) override { told.push_back(outcome); }
    Outcomes told;
  };

  EngineTestScope engine_;
  CrawlSettings settings_ = TestSettings();
  ScopedTempDir dir_;
  TestHttpServer server_;
  RecordingSurface surface_;
  Observer observer_;
};

// A file that is there is asked for from its size on; what the answer makes of it, in the site
// tree. The first ten bytes are there; the server has twenty.
TEST_F(ResumeTest, EachAnswerToTheRangeAppendsReplacesKeepsOrAsksAgain) {
  const std::string there = "0123456789";
  const std::string rest = "abcdefghij";
  const std::string changed = "ABCDEFGHIJKLMNOPQRST";
  const std::string bin = "application/octet-stream";
  const Script wholeAgain = Whole(bin, changed);
  // clang-format off
  const struct {
    const char* name;
    std::vector<Script> answers;  // in turn
    Lines ranges;                 // the Range of each request
    std::string stored;
    RetrievalOutcome outcome;
    std::string line;             // the line at level 2 before the body's, if any
  } cases[] = {
      {"a 206 that continues the file", {Partial(bin, "bytes 10-19/20", rest)},
       {"bytes=10-"}, there + rest, RetrievalOutcome::Stored, "Continuing 127.0.0.1\\f0.bin From Byte 10"},
      {"its length not known", {Partial(bin, "BYTES 10-19/*", rest)},
       {"bytes=10-"}, there + rest, RetrievalOutcome::Stored, "Continuing 127.0.0.1\\f1.bin From Byte 10"},
      {"a 200 replaces the file", {Whole(bin, changed)},
       {"bytes=10-"}, changed, RetrievalOutcome::Stored, ""},
      {"a 416 keeps it", {Response::Status(416, "Range Not Satisfiable", "Content-Range: bytes */10\r\n")},
       {"bytes=10-"}, there, RetrievalOutcome::Kept, "Fully Retrieved, Kept 127.0.0.1\\f3.bin"},
      {"a 206 from byte 0", {Partial(bin, "bytes 0-19/20", changed), wholeAgain},
       {"bytes=10-", "<none>"}, changed, RetrievalOutcome::Stored,
       "Not Continued From Byte 10 (Content-Range: bytes 0-19/20), Asked Again Whole"},
      {"a 206 without Content-Range", {Response::Status(206, "Partial Content", "Content-Type: x/y\r\n", rest), wholeAgain},
       {"bytes=10-", "<none>"}, changed, RetrievalOutcome::Stored,
       "Not Continued From Byte 10 (no Content-Range), Asked Again Whole"},
      {"a range past its length", {Partial(bin, "bytes 10-19/15", rest), wholeAgain},
       {"bytes=10-", "<none>"}, changed, RetrievalOutcome::Stored,
       "Not Continued From Byte 10 (Content-Range: bytes 10-19/15), Asked Again Whole"},
      {"a 206 to the request asked again whole is an error status",
       {Partial(bin, "bytes 0-19/20", changed)},
       {"bytes=10-", "<none>"}, there, RetrievalOutcome::ServerError,
       "Not Continued From Byte 10 (Content-Range: bytes 0-19/20), Asked Again Whole"},
      {"a 404 leaves the file", {Response::NotFound()},
       {"bytes=10-"}, there, RetrievalOutcome::ServerError, ""},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t n = static_cast<std::size_t>(&c - cases);
    const std::string path = "/f" + std::to_string(n) + ".bin";
    const std::string file = "127.0.0.1" + path;
    PlaceFile(file, there);
    server_.ServeInTurn(path, c.answers);
    const std::size_t before = server_.Requests().size();
    const Lines linesBefore = LogMessagesAt(2);
    Fetch(path);
    const std::vector<RecordedRequest> requests = server_.Requests();
    ASSERT_EQ(requests.size(), before + c.ranges.size());
    for (std::size_t i = 0; i < c.ranges.size(); ++i)
      EXPECT_EQ(FieldOf(requests[before + i], "Range"), c.ranges[i]);
    EXPECT_EQ(ReadFileBytes(file), c.stored);
    EXPECT_EQ(observer_.told.back(), c.outcome);
    const Lines lines = LogMessagesAt(2);
    const Lines added(lines.begin() + static_cast<long>(linesBefore.size()), lines.end());
    if (!c.line.empty()) {
      EXPECT_EQ(std::count(added.begin(), added.end(), c.line), 1) << c.line;
    }
  }
}

// Only a non-empty regular file is continued; the field follows the Host line, in the flat
// placement's DOWNLOADS too; without the option nothing is asked.
TEST_F(ResumeTest, TheRangeIsTheSizeOfTheFileWhereTheBodyWouldGo) {
  server_.ServeDefault(Whole("image/gif", "GIF89a-whole"));
  PlaceFile("127.0.0.1/tree.gif", "GIF8");
  PlaceFile("DOWNLOADS/flat.gif", "GIF89");
  PlaceFile("127.0.0.1/empty.gif", "");
  PlaceFile("127.0.0.1/target.gif", "GIF8");
  fs::create_symlink("target.gif", "127.0.0.1/link.gif");
  // clang-format off
  const struct { const char* path; bool option; bool siteTree; const char* range; } cases[] = {
      {"/tree.gif",    true,  true,  "bytes=4-"},
      {"/tree.gif",    false, true,  "<none>"},
      {"/flat.gif",    true,  false, "bytes=5-"},
      {"/flat.gif",    true,  true,  "<none>"},   // 127.0.0.1/flat.gif is not there
      {"/empty.gif",   true,  true,  "<none>"},
      {"/link.gif",    true,  true,  "<none>"},   // a symbolic link is not followed
      {"/missing.gif", true,  true,  "<none>"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.option ? " -c" : "") + (c.siteTree ? " tree" : ""));
    settings_.files.continueFiles = c.option;
    surface_.SetTicked(IDC_SITE_TREE, c.siteTree);
    Fetch(c.path);
    const RecordedRequest request = server_.Requests().back();
    const std::string field =
        c.range == std::string("<none>") ? "" : "Range: " + std::string(c.range) + "\r\n";
    EXPECT_EQ(request.raw, "GET " + std::string(c.path) +
                               " HTTP/1.0\r\nAccept: text/*, image/*, */*\r\n"
                               "User-Agent: Quorrel 1.0 Beta\r\nHost: 127.0.0.1\r\n" +
                               field + "\r\n");
  }
}

// A body cut short leaves its file marked; the next run with --continue asks for the rest and,
// once it has come whole, the file is no longer marked. One cut again stays marked, holding all
// that came.
TEST_F(ResumeTest, AFileMarkedAsCutIsCompletedAndLosesItsMark) {
  const std::string body(3000, 'x');
  const std::string lengthField = "Content-Type: image/gif\r\nContent-Length: 3000\r\n";
  const std::string restFields =
      "Content-Type: image/gif\r\nContent-Range: bytes 1200-2999/3000\r\nContent-Length: 1800\r\n";
  server_.ServeInTurn("/big.gif",
                      {Response::Status(200, "OK", lengthField, body.substr(0, 1200)),
                       Response::Status(206, "Partial Content", restFields, body.substr(1200, 700))
                           .Pause(20)
                           .Reset(),
                       Partial("image/gif", "bytes 1900-2999/3000", body.substr(1900))});
  settings_.files.continueFiles = false;
  Fetch("/big.gif");
  EXPECT_EQ(ModifiedTime("127.0.0.1/big.gif"), 0);
  settings_.files.continueFiles = true;
  Fetch("/big.gif");
  EXPECT_EQ(ReadFileBytes("127.0.0.1/big.gif"), body.substr(0, 1900));
  EXPECT_EQ(ModifiedTime("127.0.0.1/big.gif"), 0) << "cut again, still marked";
  Fetch("/big.gif");
  EXPECT_EQ(ReadFileBytes("127.0.0.1/big.gif"), body);
  EXPECT_GT(ModifiedTime("127.0.0.1/big.gif"), 0);
  const std::vector<RecordedRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(FieldOf(requests[1], "Range"), "bytes=1200-");
  EXPECT_EQ(FieldOf(requests[2], "Range"), "bytes=1900-");
  EXPECT_EQ(observer_.told, (Outcomes{RetrievalOutcome::NetworkFailure,
                                      RetrievalOutcome::NetworkFailure, RetrievalOutcome::Stored}));
  EXPECT_EQ(LogMessagesAt(2).back(), "Read 1100 bytes");
}

// In update mode a file marked as cut is continued and asks nothing else, then gets the server's
// time; a file whole from before asks If-Modified-Since alone, since a Range beside it would
// append a changed file's end to its beginning.
TEST_F(ResumeTest, WithUpdateOnlyAMarkedFileIsContinued) {
  settings_.retrieval.updateMode = true;
  const std::string lastModified = "Last-Modified: " + kExampleDate + "\r\n";
  PlaceFile("127.0.0.1/cut.gif", "GIF8", 0);
  PlaceFile("127.0.0.1/whole.gif", "GIF89a", kExampleTime);
  server_.Serve("/cut.gif", Partial("image/gif", "bytes 4-9/10", "9a-end", lastModified));
  server_.Serve("/whole.gif", Response::Status(304, "Not Modified", "Server: test\r\n"));
  Fetch("/cut.gif");
  Fetch("/whole.gif");
  const std::vector<RecordedRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(FieldOf(requests[0], "Range"), "bytes=4-");
  EXPECT_EQ(FieldOf(requests[0], "If-Modified-Since"), "<none>");
  EXPECT_EQ(FieldOf(requests[1], "Range"), "<none>");
  EXPECT_EQ(FieldOf(requests[1], "If-Modified-Since"), kExampleDate);
  EXPECT_EQ(ReadFileBytes("127.0.0.1/cut.gif"), "GIF89a-end");
  EXPECT_EQ(ModifiedTime("127.0.0.1/cut.gif"), kExampleTime);
  EXPECT_EQ(ReadFileBytes("127.0.0.1/whole.gif"), "GIF89a");
  EXPECT_EQ(observer_.told, (Outcomes{RetrievalOutcome::Stored, RetrievalOutcome::Kept}));
}

// A page stored as received is continued too, its links read from what the file held and then
// from the body, a tag cut at the boundary among them; a page source, whose file has CR LF line
// ends, is asked for again whole; a page kept by a 416 has its links read from the file.
TEST_F(ResumeTest, PagesAreReadWholeWhetherContinuedKeptOrAskedAgain) {
  surface_.SetTicked(IDC_KEEP_SOURCES, false);
  const std::string head = "<a href=\"one.html\"> <a hr";
  const std::string tail = "ef=\"two.html\">\n</html>";
  PlaceFile("127.0.0.1/a.html", head);
  server_.Serve("/a.html", Partial("text/html", RangeAfter(head, tail), tail));
  surface_.ListAdd(IDC_PAGE_LIST, server_.Url("/a.html"));
  surface_.SetControlText(IDC_DEPTH, "2");
  CrawlContext context(settings_);
  FetchUrl(surface_, server_.Url("/a.html"), 1, context, &observer_);
  EXPECT_EQ(ReadFileBytes("127.0.0.1/a.html"),
            "<a href=\"one.html\"> <a href=\"two.html\">\n</html>");
  EXPECT_NE(surface_.ListFindExact(IDC_PAGE_LIST, server_.Url("/one.html")), -1);
  EXPECT_NE(surface_.ListFindExact(IDC_PAGE_LIST, server_.Url("/two.html")), -1);

  surface_.SetTicked(IDC_KEEP_SOURCES, true);
  const std::string source = "<p>\r\n<a href=\"three.html\">\r\n";
  PlaceFile("127.0.0.1/b.html", source);
  server_.ServeInTurn("/b.html", {Partial("text/html", RangeAfter(source, "x\n"), "x\n"),
                                  Whole("text/html", "<p>\n<a href=\"three.html\">\nx\n")});
  FetchUrl(surface_, server_.Url("/b.html"), 1, context, &observer_);
  EXPECT_EQ(FieldOf(server_.Requests().back(), "Range"), "<none>");
  EXPECT_EQ(ReadFileBytes("127.0.0.1/b.html"), "<p>\r\n<a href=\"three.html\">\r\nx\r\n");

  PlaceFile("127.0.0.1/c.html", "<a href=\"four.html\">");
  server_.Serve("/c.html",
                Response::Status(416, "Range Not Satisfiable",
                                 "Content-Type: text/html\r\nContent-Range: bytes */20\r\n",
                                 "<a href=\"not-this.html\">"));
  FetchUrl(surface_, server_.Url("/c.html"), 1, context, &observer_);
  EXPECT_NE(surface_.ListFindExact(IDC_PAGE_LIST, server_.Url("/four.html")), -1);
  EXPECT_EQ(surface_.ListFindExact(IDC_PAGE_LIST, server_.Url("/not-this.html")), -1);
  EXPECT_EQ(observer_.told,
            (Outcomes{RetrievalOutcome::Stored, RetrievalOutcome::Stored, RetrievalOutcome::Kept}));
}

// The offline copy continues what it keeps as received under its own names, and asks for its
// pages whole, since it rewrites them; the page links the continued file as a stored one.
TEST_F(ResumeTest, AnOfflineCopyContinuesTheFilesItKeepsAsReceived) {
  const std::string page = "<img src=\"pic.gif\"><a href=\"b.html\">";
  server_.Serve("/robots.txt", Response::NotFound());
  server_.Serve("/a.html", Whole("text/html", page));
  server_.Serve("/pic.gif", Partial("image/gif", "bytes 4-9/10", "9a-end"));
  const std::string origin = "127.0.0.1+http+" + std::to_string(server_.port());
  PlaceFile(origin + "/pic.gif", "GIF8");
  PlaceFile(origin + "/a.html", page.substr(0, 10));
  surface_.SetTicked(IDM_OFFLINE_COPY, true);
  Crawl("/a.html", "1");
  EXPECT_EQ(ReadFileBytes(origin + "/pic.gif"), "GIF89a-end");
  EXPECT_EQ(ReadFileBytes(origin + "/a.html"),
            "<img src=\"pic.gif\"><a href=\"" + server_.Url("/b.html") + "\">");
  for (const RecordedRequest& request : server_.Requests())
    EXPECT_EQ(FieldOf(request, "Range"), request.path == "/pic.gif" ? "bytes=4-" : "<none>")
        << request.path;
}

// Three jobs ask what one does, Ranges included, and store and log the same: a worker fetching
// ahead sends the Range its turn would, and records the body of a 206 for it.
TEST_F(ResumeTest, WorkersFetchingAheadAskAndStoreWhatOneJobDoes) {
  std::string page;
  for (int i = 0; i < 6; ++i) page += "<img src=\"p" + std::to_string(i) + ".gif\">";
  server_.Serve("/index.html", Whole("text/html", page));
  for (int i = 0; i < 6; ++i)
    server_.Serve("/p" + std::to_string(i) + ".gif",
                  i % 2 == 0 ? Partial("image/gif", "bytes 3-9/10", "89a-end")
                             : Response::Status(416, "Range Not Satisfiable", "Server: test\r\n"));
  Lines logs[2];
  std::vector<std::pair<std::string, std::string>> asked[2];
  for (const int jobs : {1, 3}) {
    SCOPED_TRACE(std::to_string(jobs) + " jobs");
    const std::size_t before = server_.Requests().size();
    ScopedTempDir runDirectory;
    for (int i = 0; i < 6; ++i)
      PlaceFile("127.0.0.1/p" + std::to_string(i) + ".gif", i % 2 == 0 ? "GIF" : "GIF89a-end");
    RecordingSurface surface;
    surface.ListAdd(IDC_EXT_LIST, ".gif");
    surface.ListAdd(IDC_PAGE_LIST, server_.Url("/index.html"));
    surface.SetControlText(IDC_DEPTH, "1");
    settings_.fetch.jobs = jobs;
    CrawlThreadProc(&surface, settings_);
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(ReadFileBytes("127.0.0.1/p" + std::to_string(i) + ".gif"), "GIF89a-end");
    const std::vector<RecordedRequest> requests = server_.Requests();
    for (std::size_t i = before; i < requests.size(); ++i)
      asked[jobs == 3].emplace_back(requests[i].path, FieldOf(requests[i], "Range"));
    logs[jobs == 3] = LogMessages();
  }
  std::sort(asked[0].begin(), asked[0].end());
  std::sort(asked[1].begin(), asked[1].end());
  EXPECT_EQ(asked[1], asked[0]);
  ASSERT_EQ(asked[0].size(), 7u);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(asked[0][static_cast<std::size_t>(i) + 1].second,
              i % 2 == 0 ? "bytes=3-" : "bytes=10-");
  EXPECT_EQ(logs[1], logs[0]);
}

// Two URLs share a file ("dir/" and "dir/index.html"): the worker asked for the second with the
// Range of the file as it was, but the first has completed it by the second's turn, which asks
// again with the Range of the file as it is now, and so keeps it on the 416.
TEST_F(ResumeTest, ARangeAskedAheadOfAFileStoredMeanwhileIsAskedAgainInItsTurn) {
  surface_.SetTicked(IDC_KEEP_SOURCES, false);
  const std::string head = "<p>the page, ";
  const std::string tail = "whole at last</p>";
  PlaceFile("127.0.0.1/dir/index.html", head);
  Script first;
  first.AwaitRequests(2, 10000);  // answered once both are asked for
  server_.Serve("/dir/", first.Send("HTTP/1.0 206 Partial Content\r\nContent-Type: text/html\r\n"
                                    "Content-Range: " +
                                    RangeAfter(head, tail) + "\r\n\r\n" + tail));
  server_.ServeInTurn("/dir/index.html",
                      {Partial("text/html", RangeAfter(head, tail), tail),
                       Response::Status(416, "Range Not Satisfiable", "Server: test\r\n")});
  surface_.ListAdd(IDC_PAGE_LIST, server_.Url("/dir/"));
  surface_.ListAdd(IDC_PAGE_LIST, server_.Url("/dir/index.html"));
  surface_.SetControlText(IDC_DEPTH, "1");
  settings_.fetch.jobs = 3;
  CrawlThreadProc(&surface_, settings_, &observer_);
  EXPECT_EQ(ReadFileBytes("127.0.0.1/dir/index.html"), head + tail);
  const std::vector<RecordedRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].path, "/dir/index.html");
  EXPECT_EQ(FieldOf(requests[2], "Range"),
            "bytes=" + std::to_string(head.size() + tail.size()) + "-");
  EXPECT_EQ(observer_.told, (Outcomes{RetrievalOutcome::Stored, RetrievalOutcome::Kept}));
}

// A 206 not taken in its turn, fetched ahead with a body larger than the room the workers have,
// is asked for again whole at once: the turn never waits for the rest of a body it does not
// take. The worker leaves a 206 that begins elsewhere unreceived; a page source's it cannot tell.
TEST_F(ResumeTest, ABodyNotTakenAheadDoesNotHoldUpItsTurn) {
  const std::string body(1 << 20, 'b');
  // clang-format off
  const struct { const char* path; const char* type; std::string range; } cases[] = {
      {"/big.gif",  "image/gif", "bytes 0-1048575/1048576"},
      {"/big.html", "text/html", "bytes 4-1048575/1048576"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ScopedTempDir runDirectory;
    PlaceFile(std::string("127.0.0.1") + c.path, body.substr(0, 4));
    server_.ServeInTurn(c.path, {Partial(c.type, c.range, body.substr(c.range[6] == '4' ? 4 : 0)),
                                 Whole(c.type, body)});
    RecordingSurface surface;
    surface.ListAdd(IDC_PAGE_LIST, server_.Url(c.path));
    surface.SetControlText(IDC_DEPTH, "1");
    settings_.fetch.jobs = 3;
    settings_.fetch.spoolMemoryBytes = 4096;
    settings_.fetch.spoolFileBytes = 1;  // one block of room in the files
    const std::size_t before = server_.Requests().size();
    CrawlThreadProc(&surface, settings_);
    EXPECT_EQ(ReadFileBytes(std::string("127.0.0.1") + c.path), body);
    const std::vector<RecordedRequest> requests = server_.Requests();
    ASSERT_EQ(requests.size(), before + 2);
    EXPECT_EQ(FieldOf(requests[before], "Range"), "bytes=4-");
    EXPECT_EQ(FieldOf(requests[before + 1], "Range"), "<none>");
  }
}

class NoClobberTest : public ResumeTest {
 protected:
  NoClobberTest() {
    settings_.files.continueFiles = false;
    settings_.files.noClobber = true;
  }
};

// A file that is there is neither asked for nor changed, marked or not; a page among them has its
// links read from it, and the crawl goes on with them; what is not there is fetched as ever.
TEST_F(NoClobberTest, AFileThereIsKeptUnaskedAndAPageIsReadFromDisk) {
  const std::string index = "<a href=\"next.html\"><img src=\"pic.gif\"><img src=\"cut.gif\">";
  PlaceFile("127.0.0.1/docs/index.html", index);
  PlaceFile("127.0.0.1/docs/pic.gif", "GIF89a-old");
  PlaceFile("127.0.0.1/docs/cut.gif", "GIF", 0);
  server_.Serve("/docs/next.html", Response::Ok("text/html", "<p>next"));
  server_.ServeDefault(Response::Ok("image/gif", "GIF89a-new"));
  Crawl("/docs/");
  EXPECT_EQ(server_.RequestPaths(), (Lines{"/docs/next.html"}));
  EXPECT_EQ(ReadFileBytes("127.0.0.1/docs/index.html"), index);
  EXPECT_EQ(ModifiedTime("127.0.0.1/docs/index.html"), 1000000000);
  EXPECT_EQ(ReadFileBytes("127.0.0.1/docs/pic.gif"), "GIF89a-old");
  EXPECT_EQ(ReadFileBytes("127.0.0.1/docs/cut.gif"), "GIF");
  EXPECT_EQ(ModifiedTime("127.0.0.1/docs/cut.gif"), 0);
  EXPECT_EQ(ReadFileBytes("127.0.0.1/docs/next.html"), "<p>next");
  const Lines messages = LogMessagesAt(2);
  for (const char* kept :
       {"127.0.0.1\\docs\\index.html", "127.0.0.1\\docs\\pic.gif", "127.0.0.1\\docs\\cut.gif"})
    EXPECT_EQ(
        std::count(messages.begin(), messages.end(), "Not Clobbered, Kept " + std::string(kept)), 1)
        << kept;
  EXPECT_EQ(std::count(observer_.told.begin(), observer_.told.end(), RetrievalOutcome::Kept), 3);
}

// Workers fetching ahead never ask for a file that is there, a redirect's target among them; the
// files and the log are those of one job.
TEST_F(NoClobberTest, WorkersFetchingAheadAskForNothingThatIsThere) {
  std::string page;
  for (int i = 0; i < 8; ++i) page += "<img src=\"p" + std::to_string(i) + ".gif\">";
  page += "<img src=\"moved.gif\">";
  server_.Serve("/index.html", Response::Ok("text/html", page));
  server_.Serve("/moved.gif", Response::Redirect(server_.Url("/there.gif")));
  server_.ServeDefault(Response::Ok("image/gif", "GIF89a-new"));
  for (int i = 0; i < 8; i += 2) PlaceFile("127.0.0.1/p" + std::to_string(i) + ".gif", "old");
  PlaceFile("127.0.0.1/there.gif", "old");
  settings_.fetch.jobs = 4;
  Crawl("/index.html", "1");
  Lines paths = server_.RequestPaths();
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths,
            (Lines{"/index.html", "/moved.gif", "/p1.gif", "/p3.gif", "/p5.gif", "/p7.gif"}));
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(ReadFileBytes("127.0.0.1/p" + std::to_string(i) + ".gif"),
              i % 2 == 0 ? "old" : "GIF89a-new");
  EXPECT_EQ(ReadFileBytes("127.0.0.1/there.gif"), "old");
}

// In an offline copy what is kept as received is kept unasked; pages and stylesheets, which the
// copy rewrites, are fetched again.
TEST_F(NoClobberTest, AnOfflineCopyKeepsWhatItStoresAsReceived) {
  server_.Serve("/robots.txt", Response::NotFound());
  server_.Serve("/a.html", Response::Ok("text/html", "<img src=\"pic.gif\">"));
  server_.ServeDefault(Response::Ok("image/gif", "GIF89a-new"));
  const std::string origin = "127.0.0.1+http+" + std::to_string(server_.port());
  PlaceFile(origin + "/pic.gif", "GIF89a-old");
  PlaceFile(origin + "/a.html", "<p>old page");
  surface_.SetTicked(IDM_OFFLINE_COPY, true);
  Crawl("/a.html", "1");
  EXPECT_EQ(server_.RequestPaths(), (Lines{"/robots.txt", "/a.html"}));
  EXPECT_EQ(ReadFileBytes(origin + "/pic.gif"), "GIF89a-old");
  EXPECT_EQ(ReadFileBytes(origin + "/a.html"), "<img src=\"pic.gif\">");
}

TEST(ContentRangeTest, BeginsOnlyWhereTheFileEnds) {
  // clang-format off
  const struct { const char* value; long long start; bool begins; } cases[] = {
      {"bytes 100-199/200", 100, true},
      {"bytes 100-100/101", 100, true},
      {"Bytes 100-199/*", 100, true},
      {"bytes 100-199/200", 99, false},
      {"bytes 0-199/200", 100, false},
      {"bytes 100-99/200", 100, false},     // the last byte before the first
      {"bytes 100-200/200", 100, false},    // the last byte past the length
      {"bytes */200", 100, false},          // a 416's
      {"bytes 100-199", 100, false},
      {"bytes 100-199/200 ", 100, false},
      {"bytes  100-199/200", 100, false},
      {"bytes 100-199/2x0", 100, false},
      {"items 100-199/200", 100, false},
      {"bytes -100-199/200", 100, false},
      {"bytes 99999999999999999999-1/2", 100, false},  // too large to be a position
      {"", 100, false},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(ContentRangeBeginsAt(c.value, c.start), c.begins);
  }
}

}  // namespace
