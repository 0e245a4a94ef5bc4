// The runner's progress line and summary, and the counts it takes them from.

#include "cli/progress.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <string>
#include <vector>

#include "cli/run_progress.h"
#include "engine/run/crawl_run.h"
#include "engine/surface/memory_surface.h"
#include "tests/support/engine_scope.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"

namespace {

ProgressSnapshot Snapshot(unsigned level, unsigned maximumLevel, int pagesTaken, int pagesQueued,
                          int objectsTaken, int objectsQueued, long long bytes, std::string host,
                          std::string path) {
  ProgressSnapshot snapshot;
  snapshot.level = level;
  snapshot.maximumLevel = maximumLevel;
  snapshot.pagesTaken = pagesTaken;
  snapshot.pagesQueued = pagesQueued;
  snapshot.objectsTaken = objectsTaken;
  snapshot.objectsQueued = objectsQueued;
  snapshot.retrievalBytes = bytes;
  snapshot.host = std::move(host);
  snapshot.path = std::move(path);
  return snapshot;
}

const ProgressSnapshot kManualPage =
    Snapshot(2, 3, 5, 12, 17, 40, 12345, "www.example.com", "/docs/manual/index.html");
const ProgressSnapshot kLongHost = Snapshot(1, 1, 1, 1, 0, 3, 0, std::string(70, 'h') + ".example",
                                            "/a/b/c/file-with-a-long-name.tar.gz");
const ProgressSnapshot kMillionEntries =
    Snapshot(25, 25, 123456, 1000000, 999999, 1000000, 5000000000LL, "www.example.com",
             "/docs/manual/index.html");
const ProgressSnapshot kHostileTexts =
    Snapshot(1, 2, 1, 1, 0, 0, 7, "evil\x1b]0;title\x07.example", "/caf\xc3\xa9/\r\n.html");

// The line is one column short of the terminal, so the cursor never wraps. Wide enough, it
// reads in words; narrower, the words shrink to letters and the path is cut from its left, so
// the end of the path (the file being fetched) stays in sight.
TEST(FormatProgressLineTest, FitsTheTerminalWidth) {
  const struct {
    const char* name;
    const ProgressSnapshot& snapshot;
    std::size_t width;
    const char* line;
  } cases[] = {
      {"wide", kManualPage, 200,
       "level 2/3  pages 5/12  objects 17/40  12.1K  www.example.com/docs/manual/index.html"},
      {"just fits", kManualPage, 84,
       "level 2/3  pages 5/12  objects 17/40  12.1K  www.example.com/docs/manual/index.html"},
      {"one short", kManualPage, 83,
       "level 2/3  pages 5/12  objects 17/40  12.1K  www.example.com/.../manual/index.html"},
      {"80 columns", kManualPage, 80,
       "level 2/3  pages 5/12  objects 17/40  12.1K  www.example.com/...nual/index.html"},
      {"too narrow for words", kManualPage, 65,
       "L2/3 P5/12 O17/40 12.1K www.example.com/docs/manual/index.html"},
      {"40 columns", kManualPage, 40, "L2/3 P5/12 O17/40 12.1K ...l/index.html"},
      {"tiny", kManualPage, 10, "L2/3 P5/1"},
      {"one column", kManualPage, 1, ""},
      {"no columns", kManualPage, 0, ""},
      {"long host, wide", kLongHost, 200,
       "level 1/1  pages 1/1  objects 0/3  0B  "
       "hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh.example"
       "/a/b/c/file-with-a-long-name.tar.gz"},
      {"long host, 80 columns", kLongHost, 80,
       "level 1/1  pages 1/1  objects 0/3  0B  ...le/a/b/c/file-with-a-long-name.tar.gz"},
      {"a million entries, 80 columns", kMillionEntries, 80,
       "L25/25 P123456/1000000 O999999/1000000 4.66G www.example.com/...nual/index.html"},
      {"a million entries, wide", kMillionEntries, 120,
       "level 25/25  pages 123456/1000000  objects 999999/1000000  4.66G  "
       "www.example.com/docs/manual/index.html"},
      {"control bytes", kHostileTexts, 80,
       "level 1/2  pages 1/1  objects 0/0  7B  evil?]0;title?.example/caf?\?/?\?.html"},
      {"before the first retrieval", Snapshot(1, 3, 1, 1, 0, 0, 0, "", ""), 80,
       "level 1/3  pages 1/1  objects 0/0  0B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatProgressLine(c.snapshot, c.width), c.line);
  }
}

// Whatever the width and the texts, the line stays within the terminal and holds nothing but
// printable ASCII: no byte of a crawled host or path reaches the terminal as a control.
TEST(FormatProgressLineTest, NeverWiderThanTheTerminalNorAnythingButPrintable) {
  for (const ProgressSnapshot* snapshot :
       {&kManualPage, &kLongHost, &kMillionEntries, &kHostileTexts}) {
    for (std::size_t width = 0; width <= 220; ++width) {
      SCOPED_TRACE(width);
      const std::string line = FormatProgressLine(*snapshot, width);
      EXPECT_LT(line.size(), std::max<std::size_t>(width, 1));
      for (char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << static_cast<int>(c);
      if (width >= 60) {
        EXPECT_NE(line.find(snapshot->path.substr(snapshot->path.size() - 4)), std::string::npos)
            << line;
      }
    }
  }
}

TEST(FormatByteSizeTest, ShowsThreeFiguresAndAUnit) {
  const struct {
    long long bytes;
    const char* shown;
    // clang-format off
  } cases[] = {
      {0, "0B"},          {999, "999B"},        {1023, "1023B"},        {1024, "1.00K"},
      {1536, "1.50K"},    {10240, "10.0K"},     {12345, "12.1K"},       {102400, "100K"},
      {1048575, "1024K"}, {1048576, "1.00M"},   {5000000000LL, "4.66G"}, {1LL << 40, "1.00T"},
      {1LL << 62, "4194304T"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(FormatByteSize(c.bytes), c.shown);
  }
}

TEST(FormatSummaryTest, CountsInWordsWithTheirPluralsAndNamesTheFailures) {
  auto summary = [](int levels, int files, long long bytes, FailureCounts failures, double seconds,
                    bool stopped) {
    return RunSummary{levels, files, bytes, failures, seconds, stopped, "/home/me/mirror"};
  };
  const struct {
    RunSummary summary;
    const char* text;
  } cases[] = {
      {summary(1, 1, 1, {}, 0.04, false),
       "Done: 1 level run, 1 file saved in /home/me/mirror, 1 byte received, 0.0 s\n"},
      {summary(0, 0, 0, {}, 0, false),
       "Done: 0 levels run, 0 files saved in /home/me/mirror, 0 bytes received, 0.0 s\n"},
      {summary(2, 544, 5000000000LL, {1, 0, 3, 0}, 1.26, false),
       "Done: 2 levels run, 544 files saved in /home/me/mirror, 5000000000 bytes received, "
       "1.3 s\n"
       "Errors: 1 network failure, 3 server errors; the reasons are in qr.log\n"},
      {summary(1, 0, 0, {2, 1, 1, 5}, 3600, true),
       "Stopped: 1 level run, 0 files saved in /home/me/mirror, 0 bytes received, 3600.0 s\n"
       "Errors: 2 network failures, 1 TLS verification failure, 1 server error, 5 other "
       "failures; the reasons are in qr.log\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatSummary(c.summary), c.text);
}

// In update mode the files kept follow the files saved, 0 among them; without it nothing is
// said of them.
TEST(FormatSummaryTest, UpdateModeCountsTheFilesKept) {
  const RunSummary summary{2, 3, 4096, {}, 1.26, false, "/home/me/mirror"};
  EXPECT_EQ(FormatSummary(summary, 120),
            "Done: 2 levels run, 3 files saved in /home/me/mirror, 120 kept as they were, 4096 "
            "bytes received, 1.3 s\n");
  EXPECT_EQ(FormatSummary(summary, 0),
            "Done: 2 levels run, 3 files saved in /home/me/mirror, 0 kept as they were, 4096 "
            "bytes received, 1.3 s\n");
  EXPECT_EQ(FormatSummary(summary),
            "Done: 2 levels run, 3 files saved in /home/me/mirror, 4096 bytes received, 1.3 s\n");
}

// With --spider the links checked and those broken stand in for the files saved.
TEST(FormatSummaryTest, ASpiderCountsLinksInPlaceOfFiles) {
  RunSummary summary{2, 0, 4096, {0, 0, 3, 0}, 1.26, false, "/home/me/mirror"};
  summary.spider = true;
  summary.linksChecked = 14;
  summary.brokenLinks = 3;
  EXPECT_EQ(FormatSummary(summary),
            "Done: 2 levels run, 14 links checked, 3 broken, 4096 bytes received, 1.3 s\n"
            "Errors: 3 server errors; the reasons are in qr.log\n");
  summary.linksChecked = 1;
  summary.brokenLinks = 0;
  summary.failures = {};
  EXPECT_EQ(FormatSummary(summary),
            "Done: 2 levels run, 1 link checked, 0 broken, 4096 bytes received, 1.3 s\n");
}

// The report of --spider: a line for each broken link, how it was found, its URLs made safe.
TEST(FormatBrokenLinksTest, ALineForEachLinkWithThePageThatHoldsIt) {
  const std::vector<BrokenLink> links = {
      {"http://h/missing.html", "404 Not Found", "http://h/index.html", false},
      {"http://h/img/", "403 Forbidden", "http://h/index.html", true},
      {"http://h/", "network failure", "", false},
      {"http://h/\x1b[2Jx.gif", "500 Internal Server Error", "http://h/a\nb.html", false},
  };
  EXPECT_EQ(FormatBrokenLinks(links),
            "Broken link: http://h/missing.html (404 Not Found), on http://h/index.html\n"
            "Broken link: http://h/img/ (403 Forbidden), the directory of a link on "
            "http://h/index.html\n"
            "Broken link: http://h/ (network failure), a start page\n"
            "Broken link: http://h/%1B[2Jx.gif (500 Internal Server Error), on "
            "http://h/a%0Ab.html\n");
  EXPECT_EQ(FormatBrokenLinks({}), "");
}

// A run that files could no longer be stored for says so on a line of its own; where lines of
// qr.log were lost, the summary does not send the reader there.
TEST(FormatSummaryTest, AFullDiskAndALostLogAreSaid) {
  RunSummary summary{1, 2, 4096, {0, 0, 0, 1}, 0.5, true, "/mnt/full"};
  summary.storageError = ENOSPC;
  summary.logError = ENOSPC;
  EXPECT_EQ(FormatSummary(summary),
            "Stopped: 1 level run, 2 files saved in /mnt/full, 4096 bytes received, 0.5 s\n"
            "Files could no longer be stored (No space left on device): the run stopped\n"
            "Errors: 1 other failure; qr.log could not be written whole (No space left on "
            "device)\n");
  summary.failures = {};
  summary.storageError = 0;
  summary.stopped = false;
  EXPECT_EQ(FormatSummary(summary),
            "Done: 1 level run, 2 files saved in /mnt/full, 4096 bytes received, 0.5 s\n"
            "Log: qr.log could not be written whole (No space left on device)\n");
}

// A stop decides; else the lowest of 4, 5 and 8 met, else 1 for any other failure, else 0.
TEST(ExitStatusTest, TheLowerClassWinsAndAnyClassWinsOverOther) {
  const struct {
    FailureCounts failures;  // network, TLS verification, server, other
    bool stopped;
    int status;
  } cases[] = {
      {{}, false, 0},           {{0, 0, 0, 1}, false, 1}, {{1, 0, 0, 0}, false, 4},
      {{0, 1, 0, 0}, false, 5}, {{0, 0, 1, 0}, false, 8}, {{0, 1, 1, 1}, false, 5},
      {{1, 1, 1, 1}, false, 4}, {{0, 0, 7, 9}, false, 8}, {{1, 1, 1, 1}, true, 130},
      {{}, true, 130},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.failures.network << c.failures.tlsVerification
                                    << c.failures.server << c.failures.other << c.stopped);
    EXPECT_EQ(ExitStatusOf(c.failures, c.stopped), c.status);
  }
  // Files that could no longer be stored come before everything, a stop among it.
  EXPECT_EQ(ExitStatusOf({1, 1, 1, 1}, true, /*storageFailed=*/true), 3);
  EXPECT_EQ(ExitStatusOf({}, false, /*storageFailed=*/true), 3);
}

// A run in process: what RunProgress keeps is what the server sent, and the snapshot of the
// progress line takes its queue lengths from the surface's lists.
TEST(RunProgressTest, CountsWhatTheEngineTellsIt) {
  EngineTestScope engine;
  ScopedTempDir directory;
  TestHttpServer server;
  const std::string page =
      "<a href=\"gone.html\"><a href=\"next.html\"><img src=\"o1.gif\"><img src=\"o2.gif\">";
  server.Serve("/", Response::Ok("text/html", page));
  server.Serve("/next.html", Response::Redirect(server.Url("/last.html")));
  server.Serve("/last.html", Response::Ok("text/html", std::string(2500, 'x')));
  server.Serve("/o1.gif", Response::Ok("image/gif", "GIF89a1"));
  server.Serve("/o2.gif", Response::Ok("image/gif", "GIF89a22"));
  MemorySurface window;
  window.ListAdd(IDC_EXT_LIST, ".gif");
  window.ListAdd(IDC_PAGE_LIST, server.Url("/"));
  window.SetControlText(IDC_DEPTH, "3");
  RunProgress progress;
  CrawlThreadProc(&window, TestSettings(), &progress);

  const RunCounts counts = progress.Counts();
  EXPECT_EQ(counts.levelsBegun, 3);
  EXPECT_EQ(counts.level, 3u);
  EXPECT_EQ(counts.maximumLevel, 3u);
  EXPECT_EQ(counts.pagesTaken, window.ListCount(IDC_PAGE_LIST));
  EXPECT_EQ(counts.objectsTaken, window.ListCount(IDC_TOKEN_LIST));
  EXPECT_EQ(counts.bytesReceived, static_cast<long long>(page.size() + 2500 + 7 + 8));
  // The last retrieval is the redirect's target, counted afresh.
  EXPECT_EQ(server.RequestPaths().back(), "/last.html");
  EXPECT_EQ(counts.host, "127.0.0.1");
  EXPECT_EQ(counts.path, "/last.html");
  EXPECT_EQ(counts.retrievalBytes, 2500);
  // Entries were taken in the first two levels only; four bodies were stored (the redirect's
  // as one) and the missing page is the one failure.
  EXPECT_EQ(counts.levelsRun, 2);
  EXPECT_EQ(counts.filesSaved, 4);
  EXPECT_EQ(counts.failures.server, 1);
  EXPECT_EQ(counts.failures.total(), 1);

  const ProgressSnapshot snapshot = TakeProgressSnapshot(progress, window);
  EXPECT_EQ(snapshot.level, 3u);
  EXPECT_EQ(snapshot.pagesTaken, counts.pagesTaken);
  EXPECT_EQ(snapshot.pagesQueued, window.ListCount(IDC_PAGE_LIST));
  EXPECT_EQ(snapshot.objectsQueued, 2);
  EXPECT_EQ(snapshot.retrievalBytes, 2500);
  EXPECT_EQ(snapshot.path, "/last.html");
}

// Until its retrieval begins, the entry in hand is shown where it points; the bytes of the last
// retrieval are not shown against it.
TEST(RunProgressTest, ShowsTheEntryInHandUntilItsRetrievalBegins) {
  const struct {
    const char* url;
    const char* host;
    const char* path;
  } cases[] = {
      {"http://www.example.com/docs/a.html", "www.example.com", "/docs/a.html"},
      {"http://www.example.com:8080", "www.example.com", "/"},
      {"ftp://www.example.com/x", "", "ftp://www.example.com/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    RunProgress progress;
    progress.RetrievalBegun("before.example", "/before.html");
    progress.BodyReceived(300);
    progress.EntryTaken(IDC_TOKEN_LIST, 4, c.url);
    RunCounts counts = progress.Counts();
    EXPECT_EQ(counts.objectsTaken, 5);
    EXPECT_EQ(counts.pagesTaken, 0);
    EXPECT_EQ(counts.host, c.host);
    EXPECT_EQ(counts.path, c.path);
    EXPECT_EQ(counts.retrievalBytes, 0);
    EXPECT_EQ(counts.bytesReceived, 300);
  }
}

}  // namespace
