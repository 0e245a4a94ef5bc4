// Update mode: HTTP-dates read and written, the conditional request, a 304 that keeps the
// earlier copy and reads its links, a 200 that replaces it whole or not at all, and the
// server's Last-Modified time on every file stored.
#include "engine/update/update_mode.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "engine/context/stop_flag.h"
#include "engine/retrieval/page_retrieval.h"
#include "engine/run/crawl_run.h"
#include "engine/update/http_date.h"
#include "tests/support/engine_scope.h"
#include "tests/support/log_lines.h"
#include "tests/support/recording_surface.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// 6 November 1994, 08:49:37 UTC, the example of the HTTP standard.
constexpr std::time_t kExampleTime = 784111777;

TEST(HttpDateTest, ReadsTheThreeFormsAndRefusesTheRest) {
  // clang-format off
  const struct { const char* text; std::optional<std::time_t> time; } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", kExampleTime},
      {"Sunday, 06-Nov-94 08:49:37 GMT", kExampleTime},
      {"Sun Nov  6 08:49:37 1994", kExampleTime},
      {"  sun, 06 NOV 1994 08:49:37 GMT\t", kExampleTime},  // blanks around, any letter case
      {"Mon, 06 Nov 1994 08:49:37 GMT", kExampleTime},      // the day's name is not checked
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"Fri, 31 Dec 9999 23:59:59 GMT", kLatestHttpDate},
      {"Tue, 29 Feb 2000 12:00:00 GMT", 951825600},          // a leap day
      {"Wed, 31 Dec 2008 23:59:60 GMT", 1230767999},         // a leap second, read as :59
      {"Thursday, 01-Jan-70 00:00:00 GMT", 0},                // 70 is 1970
      {"Saturday, 01-Jan-00 00:00:00 GMT", 946684800},        // 00 is 2000
      {"Thu Jan 01 00:00:00 1970", 0},                        // asctime with two digits
      {"", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37", std::nullopt},            // no GMT
      {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMT x", std::nullopt},      // something after it
      {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},         // one digit for the day
      {"Sun, 06 Nov 94 08:49:37 GMT", std::nullopt},          // two digits for the year
      {"Sunday, 06 Nov 1994 08:49:37 GMT", std::nullopt},     // a long name, fixdate's rest
      {"Sun, 06-Nov-94 08:49:37 GMT", std::nullopt},          // a short name, RFC 850's rest
      {"Sun, 06 Novem 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 31 Nov 1994 08:49:37 GMT", std::nullopt},        // November has 30 days
      {"Tue, 29 Feb 1900 12:00:00 GMT", std::nullopt},        // 1900 was no leap year
      {"Sun, 00 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:60:00 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:61 GMT", std::nullopt},
      {"Wed, 31 Dec 1969 23:59:59 GMT", std::nullopt},        // before 1970
      {"Sun, 06 Nov 0000 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 99999 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 8:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMT\r\n", std::nullopt},  // not a blank
      {"Sun Nov 6 08:49:37 1994", std::nullopt},             // asctime pads a day with a blank
      {"1994-11-06T08:49:37Z", std::nullopt},
      {"784111777", std::nullopt},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseHttpDate(c.text), c.time);
  }
}

TEST(HttpDateTest, WritesTheFixdateWithinItsRangeOnly) {
  EXPECT_EQ(FormatHttpDate(kExampleTime), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(FormatHttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(FormatHttpDate(kLatestHttpDate), "Fri, 31 Dec 9999 23:59:59 GMT");
  EXPECT_EQ(FormatHttpDate(-1), "");
  EXPECT_EQ(FormatHttpDate(kLatestHttpDate + 1), "");
  for (std::time_t when : {std::time_t{0}, kExampleTime, std::time_t{951825600}, kLatestHttpDate})
    EXPECT_EQ(ParseHttpDate(FormatHttpDate(when)), when);
}

std::time_t ModifiedTime(const fs::path& file) {
  struct stat status {};
  return ::lstat(file.c_str(), &status) == 0 ? status.st_mtim.tv_sec : -1;
}

void SetTimes(const fs::path& file, std::time_t when) {
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// A 304 as servers send it: header lines, no body. (A status line followed at once by the blank
// line is no complete header for the reader.)
Script NotModified(const std::string& fields = "") {
  return Response::Status(304, "Not Modified", "Server: test\r\n" + fields);
}

// A file there from before, with its time.
void PlaceEarlierCopy(const fs::path& file, const std::string& bytes, std::time_t when) {
  fs::create_directories(file.parent_path());
  WriteFileBytes(file, bytes);
  SetTimes(file, when);
}

std::string HeaderOf(const RecordedRequest& request, const std::string& name) {
  const std::size_t at = request.raw.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "<none>";
  const std::size_t begin = at + 4 + name.size();
  return request.raw.substr(begin, request.raw.find("\r\n", begin) - begin);
}

// Names in the directory that a replacement left beside the files.
bool LeftoversIn(const fs::path& directory) {
  for (const auto& entry : fs::recursive_directory_iterator(directory))
    if (entry.path().filename().string().rfind("#new-", 0) == 0) return true;
  return false;
}

class UpdateModeTest : public ::testing::Test {
 protected:
  UpdateModeTest() {
    settings_.retrieval.updateMode = true;
    surface_.ListAdd(IDC_EXT_LIST, ".gif");
  }

  void Fetch(const std::string& path) {
    CrawlContext context(settings_);
    FetchUrl(surface_, server_.Url(path), 1, context, &outcomes_);
  }

  struct Outcomes : CrawlObserver {
    void RetrievalEnded(RetrievalOutcome outcome) override { told.push_back(outcome); }
    std::vector<RetrievalOutcome> told;
  };

  EngineTestScope engine_;
  CrawlSettings settings_ = TestSettings();
  ScopedTempDir dir_;
  TestHttpServer server_;
  RecordingSurface surface_;
  Outcomes outcomes_;
};

// The request carries If-Modified-Since exactly when update mode is on and a regular file stands
// where the body would be stored: the site tree's file, or its flat name in "DOWNLOADS".
TEST_F(UpdateModeTest, TheRequestAsksIfModifiedOnlyForAFileThatIsThere) {
  server_.ServeDefault(Response::Ok("image/gif", "GIF89a"));
  PlaceEarlierCopy("127.0.0.1/file.gif", "old", kExampleTime);
  PlaceEarlierCopy("DOWNLOADS/flat.gif", "old", kExampleTime + 1);
  PlaceEarlierCopy("127.0.0.1/target.gif", "old", kExampleTime);
  fs::create_symlink("target.gif", "127.0.0.1/link.gif");
  fs::create_directories("127.0.0.1/dir.gif");
  // clang-format off
  const struct { const char* path; bool update; bool siteTree; const char* asked; } cases[] = {
      {"/file.gif",    true,  true,  "Sun, 06 Nov 1994 08:49:37 GMT"},
      {"/file.gif",    false, true,  "<none>"},
      {"/missing.gif", true,  true,  "<none>"},
      {"/link.gif",    true,  true,  "<none>"},  // a symbolic link is not followed
      {"/dir.gif",     true,  true,  "<none>"},
      {"/flat.gif",    true,  false, "Sun, 06 Nov 1994 08:49:38 GMT"},
      {"/file.gif",    true,  false, "<none>"},  // DOWNLOADS/file.gif is not there
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.update ? " update" : "") + (c.siteTree ? " tree" : ""));
    settings_.retrieval.updateMode = c.update;
    surface_.SetTicked(IDC_SITE_TREE, c.siteTree);
    const std::size_t before = server_.Requests().size();
    Fetch(c.path);
    ASSERT_EQ(server_.Requests().size(), before + 1);
    const RecordedRequest request = server_.Requests().back();
    EXPECT_EQ(HeaderOf(request, "If-Modified-Since"), c.asked);
    // The field follows the Host line; the rest of the request is as ever.
    const std::string field = c.asked == std::string("<none>")
                                  ? ""
                                  : "If-Modified-Since: " + std::string(c.asked) + "\r\n";
    EXPECT_EQ(request.raw, "GET " + std::string(c.path) +
                               " HTTP/1.0\r\nAccept: text/*, image/*, */*\r\n"
                               "User-Agent: Quorrel 1.0 Beta\r\nHost: 127.0.0.1\r\n" +
                               field + "\r\n");
  }
}

// A 304 leaves the page's file as it was, bytes and times, reads its links from it as from a body
// received, and the crawl goes on with them.
TEST_F(UpdateModeTest, NotModifiedKeepsThePageAndReadsItsLinks) {
  const std::string stored = "<a href=\"next.html\">\r\n<img src=\"pic.gif\">";
  PlaceEarlierCopy("127.0.0.1/docs/index.html", stored, kExampleTime);
  PlaceEarlierCopy("127.0.0.1/docs/pic.gif", "GIF89a-old", kExampleTime);
  server_.Serve("/docs/", NotModified());
  server_.Serve("/docs/next.html", Response::Ok("text/html", "<p>next"));
  server_.Serve("/docs/pic.gif", NotModified("Content-Type: image/gif\r\n"));
  surface_.ListAdd(IDC_PAGE_LIST, server_.Url("/docs/"));
  surface_.SetControlText(IDC_DEPTH, "2");
  CrawlThreadProc(&surface_, settings_, &outcomes_);

  EXPECT_EQ(ReadFileBytes("127.0.0.1/docs/index.html"), stored);
  EXPECT_EQ(ModifiedTime("127.0.0.1/docs/index.html"), kExampleTime);
  EXPECT_EQ(ReadFileBytes("127.0.0.1/docs/pic.gif"), "GIF89a-old");
  EXPECT_EQ(ModifiedTime("127.0.0.1/docs/pic.gif"), kExampleTime);
  EXPECT_EQ(ReadFileBytes("127.0.0.1/docs/next.html"), "<p>next");
  EXPECT_EQ(server_.RequestPaths(), (Lines{"/docs/", "/docs/pic.gif", "/docs/next.html"}));
  const Lines messages = LogMessagesAt(2);
  const Lines expected{"HREF Added " + server_.Url("/docs/next.html"),
                       "SRC Added " + server_.Url("/docs/pic.gif"),
                       "Not Modified, Kept 127.0.0.1\\docs\\index.html",
                       "Not Modified, Kept 127.0.0.1\\docs\\pic.gif", "Read 7 bytes"};
  EXPECT_EQ(messages, expected);
  EXPECT_EQ(outcomes_.told,
            (std::vector<RetrievalOutcome>{RetrievalOutcome::Kept, RetrievalOutcome::Kept,
                                           RetrievalOutcome::Stored}));
}

// Whether a kept file is read for links goes by the 304's Content-Type, and without one by the
// file's name.
TEST_F(UpdateModeTest, AKeptFileIsAPageByItsContentTypeOrElseItsName) {
  // clang-format off
  const struct { const char* path; const char* fields; bool read; } cases[] = {
      {"/a.html", "",                          true},
      {"/b.HTM",  "",                          true},
      {"/c.txt",  "",                          false},
      {"/d.txt",  "Content-Type: text/html\r\n", true},
      {"/e.html", "Content-Type: text/plain\r\n", false},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string link = std::string(c.path + 1) + "-next.html";  // a link of its own
    PlaceEarlierCopy(std::string("127.0.0.1") + c.path, "<a href=\"" + link + "\">", kExampleTime);
    server_.Serve(c.path, NotModified(c.fields));
    const int before = surface_.ListCount(IDC_PAGE_LIST);
    Fetch(c.path);
    EXPECT_EQ(surface_.ListCount(IDC_PAGE_LIST) > before, c.read);
    EXPECT_EQ(outcomes_.told.back(), RetrievalOutcome::Kept);
  }
}

// A 304 to a request that asked nothing is an error status, as ever.
TEST_F(UpdateModeTest, NotModifiedWithoutAnEarlierCopyIsAnErrorStatus) {
  server_.Serve("/p.html", NotModified());
  Fetch("/p.html");
  EXPECT_EQ(LogMessagesAt(3), (Lines{"ERROR -- HTTP/1.0 304 Not Modified\r."}));
  EXPECT_EQ(outcomes_.told, (std::vector<RetrievalOutcome>{RetrievalOutcome::ServerError}));
  EXPECT_FALSE(fs::exists("127.0.0.1/p.html"));
}

// A 200 replaces the earlier copy, and the file gets the Last-Modified time when there is a
// valid one; else it keeps the time of the download.
TEST_F(UpdateModeTest, AnAnswerWithABodyReplacesTheFileAndGivesItTheServersTime) {
  // clang-format off
  const struct { const char* path; const char* lastModified; std::time_t time; } cases[] = {
      {"/a.gif", "Sun, 06 Nov 1994 08:49:37 GMT",  kExampleTime},
      {"/b.gif", "Sunday, 06-Nov-94 08:49:37 GMT", kExampleTime},
      {"/c.gif", nullptr,                          -1},
      {"/d.gif", "yesterday",                      -1},
      {"/new.gif", "Sun, 06 Nov 1994 08:49:37 GMT", kExampleTime},  // no earlier copy
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string file = std::string("127.0.0.1") + c.path;
    if (std::string(c.path) != "/new.gif") PlaceEarlierCopy(file, "old bytes", 1000000000);
    const std::string fields =
        c.lastModified ? "Last-Modified: " + std::string(c.lastModified) + "\r\n" : "";
    server_.Serve(
        c.path, Response::Status(200, "OK", "Content-Type: image/gif\r\n" + fields, "GIF89a-new"));
    const std::time_t before = std::time(nullptr);
    Fetch(c.path);
    EXPECT_EQ(ReadFileBytes(file), "GIF89a-new");
    if (c.time >= 0)
      EXPECT_EQ(ModifiedTime(file), c.time);
    else
      EXPECT_GE(ModifiedTime(file), before);
    EXPECT_EQ(outcomes_.told.back(), RetrievalOutcome::Stored);
  }
  EXPECT_FALSE(LeftoversIn(dir_.path()));
}

// A body that fails or is stopped part of the way leaves the earlier copy as it was, bytes and
// time, and nothing beside it; the log tells the failure as ever.
TEST_F(UpdateModeTest, ABodyCutShortLeavesTheEarlierCopy) {
  const std::string fields =
      "Content-Type: text/html\r\nContent-Length: 100\r\n"
      "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n";
  server_.Serve("/cut.html", Response::Status(200, "OK", fields, "<p>only part"));
  server_.Serve("/reset.html", Response::Status(200, "OK", fields, "<p>only").Pause(20).Reset());
  server_.Serve("/stopped.html",
                Response::Status(200, "OK", "Content-Type: text/html\r\n", std::string(2500, 'x')));
  for (const char* name : {"cut.html", "reset.html", "stopped.html"})
    PlaceEarlierCopy(std::string("127.0.0.1/") + name, "<p>earlier", 1000000000);
  surface_.onText = [](ControlId control, const std::string& text) {
    if (control == IDC_STATUS && text == "1000 bytes") g_bStop = kStopPressed;
  };
  Fetch("/cut.html");
  Fetch("/reset.html");
  Fetch("/stopped.html");
  for (const char* name : {"cut.html", "reset.html", "stopped.html"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadFileBytes(std::string("127.0.0.1/") + name), "<p>earlier");
    EXPECT_EQ(ModifiedTime(std::string("127.0.0.1/") + name), 1000000000);
  }
  EXPECT_FALSE(LeftoversIn(dir_.path()));
  EXPECT_EQ(LogMessagesAt(2), (Lines{"Connection closed after 12 of 100 bytes (Content-Length)",
                                     "Connection reset after 7 of 100 bytes"}));
  EXPECT_EQ(outcomes_.told, (std::vector<RetrievalOutcome>{RetrievalOutcome::NetworkFailure,
                                                           RetrievalOutcome::NetworkFailure,
                                                           RetrievalOutcome::Stopped}));
}

// A body that did not come whole leaves its file marked (its time the epoch), whether the run
// that cut it updated an earlier copy or not, so that the next update asks for it whole: a
// server whose 304 means "not newer than" (as Apache's does) would otherwise answer the cut
// file's own time with a 304 and keep it for good, a cut page's missing links with it. A
// marked file is asked for without If-Modified-Since and replaced by the body that comes whole.
TEST_F(UpdateModeTest, ABodyThatDidNotComeWholeIsAskedForWholeNextTime) {
  const std::string body(2500, 'w');
  const std::string lastModified = "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n";
  const Script whole =
      Response::Status(200, "OK", "Content-Type: image/gif\r\n" + lastModified, body);
  const std::string lengthAndDate =
      "Content-Type: image/gif\r\nContent-Length: 2500\r\n" + lastModified;
  // clang-format off
  const struct { const char* name; Script cut; std::size_t kept; long long sizeLimit; bool stop; }
      cases[] = {
      {"a close short of the Content-Length",
       Response::Status(200, "OK", lengthAndDate, body.substr(0, 1200)), 1200, 0, false},
      {"a reset", Response::Status(200, "OK", lengthAndDate, body.substr(0, 700)).Pause(20).Reset(),
       700, 0, false},
      {"STOP", Response::Status(200, "OK", lengthAndDate, body), 1000, 0, true},
      {"the size limit", Response::Status(200, "OK", lengthAndDate, body), 1500, 1500, false},
  };
  // clang-format on
  for (const auto& c : cases) {
    for (const bool firstRunUpdates : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (firstRunUpdates ? ", cut in update mode" : ""));
      const std::string path = std::string("/cut-") + (firstRunUpdates ? "u-" : "p-") +
                               std::to_string(&c - cases) + ".gif";
      const std::string file = "127.0.0.1" + path;
      server_.ServeInTurn(path, {c.cut, whole});
      surface_.onText = [&c](ControlId control, const std::string& text) {
        if (c.stop && control == IDC_STATUS && text == "1000 bytes") g_bStop = kStopPressed;
      };
      settings_.retrieval.updateMode = firstRunUpdates;
      settings_.retrieval.maxBodyBytes = c.sizeLimit;
      Fetch(path);
      g_bStop = 0;
      EXPECT_EQ(ReadFileBytes(file), body.substr(0, c.kept));
      EXPECT_EQ(ModifiedTime(file), 0) << "marked as cut, never given the server's time";

      surface_.onText = nullptr;
      settings_.retrieval.updateMode = true;
      settings_.retrieval.maxBodyBytes = 0;
      Fetch(path);
      EXPECT_EQ(HeaderOf(server_.Requests().back(), "If-Modified-Since"), "<none>");
      EXPECT_EQ(ReadFileBytes(file), body);
      EXPECT_EQ(ModifiedTime(file), kExampleTime);
    }
  }
  EXPECT_FALSE(LeftoversIn(dir_.path()));
}

// A new file written beside another stays behind when its run is killed in the middle. A later
// run removes those it finds beside the files it stores (any run: the strays of an update or an
// offline copy may be found by a plain one), regular files named so by another process only,
// and says so once; a directory it stores nothing in is left alone.
TEST_F(UpdateModeTest, UnfinishedFilesOfAnEarlierRunAreRemovedBesideTheFilesStored) {
  server_.Serve("/a.gif", Response::Ok("image/gif", "GIF89a"));
  const std::string own = "127.0.0.1/#new-" + std::to_string(::getpid()) + "-7";
  for (const char* stray : {"127.0.0.1/#new-999999-0", "127.0.0.1/#new-999999-1"})
    PlaceEarlierCopy(stray, "cut", 1000000000);
  PlaceEarlierCopy(own, "in use", 1000000000);
  PlaceEarlierCopy("127.0.0.1/#new-x-1", "a name of the site's", 1000000000);
  PlaceEarlierCopy("127.0.0.1/#new-999999-x", "a name of the site's", 1000000000);
  PlaceEarlierCopy("other/#new-999999-2", "elsewhere", 1000000000);
  fs::create_directories("127.0.0.1/#new-999999-3");
  fs::create_symlink("#new-x-1", "127.0.0.1/#new-999999-4");
  settings_.retrieval.updateMode = false;
  surface_.ListAdd(IDC_PAGE_LIST, server_.Url("/a.gif"));
  surface_.SetControlText(IDC_DEPTH, "1");
  CrawlThreadProc(&surface_, settings_, &outcomes_);

  EXPECT_EQ(ReadFileBytes("127.0.0.1/a.gif"), "GIF89a");
  EXPECT_FALSE(fs::exists("127.0.0.1/#new-999999-0"));
  EXPECT_FALSE(fs::exists("127.0.0.1/#new-999999-1"));
  for (const std::string& kept :
       {own, std::string("127.0.0.1/#new-x-1"), std::string("127.0.0.1/#new-999999-x"),
        std::string("other/#new-999999-2"), std::string("127.0.0.1/#new-999999-3")})
    EXPECT_TRUE(fs::exists(kept)) << kept;
  EXPECT_TRUE(fs::is_symlink("127.0.0.1/#new-999999-4"));
  const Lines lines = LogMessagesAt(0);
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "Removed 2 unfinished files that an earlier run left beside the files "
                       "stored"),
            1);
}

// A body stored in pieces to two files, as the site-tree box changes twice in the middle of it:
// the tree's earlier copy is replaced by what went to it (its new file taken up again for the
// last chunk), the flat file appended to as ever, and both get the server's time.
TEST_F(UpdateModeTest, ABodySplitBetweenTwoPlacementsReplacesBothFiles) {
  PlaceEarlierCopy("127.0.0.1/split.gif", "old tree", 1000000000);
  PlaceEarlierCopy("DOWNLOADS/split.gif", "old flat", 1000000000);
  server_.Serve("/split.gif", Response::Status(200, "OK",
                                               "Content-Type: image/gif\r\n"
                                               "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n",
                                               std::string(1000, 't') + std::string(1000, 'f') +
                                                   std::string(500, 't')));
  surface_.onText = [this](ControlId control, const std::string& text) {
    if (control == IDC_STATUS && text == "1000 bytes") surface_.SetTicked(IDC_SITE_TREE, false);
    if (control == IDC_STATUS && text == "2000 bytes") surface_.SetTicked(IDC_SITE_TREE, true);
  };
  Fetch("/split.gif");
  EXPECT_EQ(ReadFileBytes("127.0.0.1/split.gif"), std::string(1500, 't'));
  EXPECT_EQ(ReadFileBytes("DOWNLOADS/split.gif"), "old flat" + std::string(1000, 'f'));
  EXPECT_EQ(ModifiedTime("127.0.0.1/split.gif"), kExampleTime);
  EXPECT_EQ(ModifiedTime("DOWNLOADS/split.gif"), kExampleTime);
  EXPECT_FALSE(LeftoversIn(dir_.path()));
}

}  // namespace
