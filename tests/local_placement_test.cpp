/*
 * Checks where response bodies end up on disk and in what form. BuildLocalPath turns host and path
 * into a backslashed local path and makes directories; StoreChunk is then called once per chunk,
 * with the count of body bytes before it and the last byte of the previous chunk. Two check boxes
 * steer the result: one chooses between a site tree and the flat DOWNLOADS directory, the other
 * whether HTML bodies count as page sources, which get CR LF line ends, a pause and a clock-based
 * name. The clock is scripted and pauses are recorded, so names and waits can be checked exactly.
 */
#include "engine/placement/local_placement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/links/url_split.h"
#include "engine/surface/memory_surface.h"
#include "log/activity_log.h"
#include "tests/support/engine_scope.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/log_lines.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// 12:00:00 UTC on 15 June 1997.
constexpr std::time_t kNoon = 0x33A3D940;

// The clock gives these readings one by one and then keeps giving the last.
std::deque<std::time_t> g_readings;
// The last reading is never popped, so the queue does not run empty once it has been filled. SetUp
// puts in one reading, and a test that assigns g_readings must give at least one as well.
std::time_t ScriptedClock() {
  const std::time_t now = g_readings.front();
  if (g_readings.size() > 1) g_readings.pop_front();
  return now;
}

using Chunks = std::vector<std::string>;

// Local paths and logged names use backslashes, while the files themselves lie under names with
// forward slashes. Expected names pass through here before they are used to open or list a file.
std::string Slashed(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// The ListTree text of the given directories and files, written with backslashes.
std::string Listing(const std::vector<std::string>& directories,
                    const std::vector<std::string>& files) {
  // The slash goes on before sorting because it takes part in the order of the names. Sorting is
  // by byte, so "DOWNLOADS/" comes before lower-case host names.
  std::vector<std::string> names;
  for (const auto& d : directories) names.push_back(Slashed(d) + "/");
  for (const auto& f : files) names.push_back(Slashed(f));
  std::sort(names.begin(), names.end());
  std::string listing;
  for (const auto& name : names) listing += name + "\n";
  return listing;
}

// Takes the path with backslashes, the way it is logged, not the slashed name of the file.
std::string UnableLine(const std::string& path) {
  return LogLine(2, "UNABLE TO OPEN FILE - " + path);
}

// Every store here belongs to a run that never waits and records each pause it asks for.
class PlacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The readings and the page source name are globals that outlive a test, so both are reset
    // here; otherwise a name from an earlier test could influence the next one.
    g_readings = {kNoon};
    g_szHtmlName[0] = '\0';
  }

  // keepSources, siteTree: the two check boxes.
  void Tick(bool keepSources, bool siteTree) {
    window_.SetTicked(IDC_KEEP_SOURCES, keepSources);
    window_.SetTicked(IDC_SITE_TREE, siteTree);
  }

  // Hands the chunks to StoreChunk the way page retrieval does.
  void Store(ControlSurface& window, const std::string& localPath, const std::string& contentType,
             const Chunks& chunks) {
    // Starts at 0, which makes the first chunk begin the file anew; later chunks are appended.
    int before = 0;
    char previous = 0;
    for (const std::string& chunk : chunks) {
      StoreChunk(window, localPath, contentType, chunk.data(), static_cast<int>(chunk.size()),
                 before, run_, previous);
      // The last byte lets the next call see a CR LF pair that is split between two chunks. back()
      // needs a chunk that is not empty, so no test may pass an empty one.
      previous = chunk.back();
      before += static_cast<int>(chunk.size());
    }
  }

  // A status-200 response for url: its local path is built and its body stored.
  std::string Fetch(ControlSurface& window, const std::string& url, const std::string& contentType,
                    const Chunks& chunks) {
    int kind = 0;
    std::string host, path;
    std::uint16_t port = 0;
    EXPECT_EQ(SplitUrl(url, kind, host, path, port), 1) << url;
    if (path.empty()) path = "/";
    const std::string localPath = BuildLocalPath(window, host, path);
    Store(window, localPath, contentType, chunks);
    return localPath;
  }

  // The observer keeps a reference to the vector and not a copy, so the vector must outlive the
  // settings and whatever is built from them.
  static CrawlSettings RecordingPauses(std::vector<int>& pauses) {
    CrawlSettings settings = TestSettings();
    settings.pacing.pauseObserver = [&pauses](int milliseconds) { pauses.push_back(milliseconds); };
    return settings;
  }

  // The order of these members matters. The engine scope with its scripted clock comes first, and
  // pauses_ stands before run_ because the observer inside run_ refers to it; members are
  // destroyed in reverse, so run_ goes first.
  EngineTestScope engine_{&ScriptedClock};
  std::vector<int> pauses_;
  const CrawlContext run_{RecordingPauses(pauses_)};
  MemorySurface window_;
};

// One URL with its results under three settings: siteTree and directories for the tree, flatSource
// for a page source in the flat layout, flatOther for the same body when sources are not kept.
// Names are written with backslashes.
struct PlacementRow {
  const char* url;
  const char* contentType;
  const char* localPath;
  std::vector<std::string> directories;
  const char* siteTree;
  const char* flatSource;  // nullptr: never a page source
  const char* flatOther;
};

// The last path component decides between file and directory: "manual" has no dot, so it becomes a
// directory with an index.html in it, while "release1.2" has one and is taken as a file name. The
// body has no line ends, so page sources and other bodies store the same bytes here.
TEST_F(PlacementTest, EachPlacementMakesItsDirectoriesAndStoresTheBodyUnderItsName) {
  // clang-format off
  const PlacementRow rows[] = {
      {"http://webhost/docs/guide.html", "text/html", "webhost\\docs\\guide.html",
       {"webhost", "webhost\\docs"}, "webhost\\docs\\guide.html", "DOWNLOADS\\33A3D940.html",
       "DOWNLOADS\\guide.html"},
      {"http://webhost/docs/", "text/html", "webhost\\docs\\index.html",
       {"webhost", "webhost\\docs"}, "webhost\\docs\\index.html", "DOWNLOADS\\33A3D940.html",
       "DOWNLOADS\\index.html"},
      {"http://webhost/docs/manual", "text/html", "webhost\\docs\\manual\\index.html",
       {"webhost", "webhost\\docs", "webhost\\docs\\manual"}, "webhost\\docs\\manual\\index.html",
       "DOWNLOADS\\33A3D940.html", "DOWNLOADS\\index.html"},
      {"http://webhost:8080", "text/html", "webhost\\index.html", {"webhost"},
       "webhost\\index.html", "DOWNLOADS\\33A3D940.html", "DOWNLOADS\\index.html"},
      {"http://webhost/img/logo.gif", "image/gif", "webhost\\img\\logo.gif",
       {"webhost", "webhost\\img"}, "webhost\\img\\logo.gif", nullptr, "DOWNLOADS\\logo.gif"},
      {"http://webhost/pub/release1.2", "text/plain", "webhost\\pub\\release1.2",
       {"webhost", "webhost\\pub"}, "webhost\\pub\\release1.2", nullptr,
       "DOWNLOADS\\release1.2"},
  };
  // clang-format on
  const std::string body = "body without line ends";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    std::vector<std::string> treeDirectories = row.directories;
    // Keeping sources makes DOWNLOADS as well, even though in the site tree the body itself goes
    // under the host directory.
    treeDirectories.push_back("DOWNLOADS");
    {
      SCOPED_TRACE("site tree");
      ScopedTempDir dir;
      Tick(true, true);
      EXPECT_EQ(Fetch(window_, row.url, row.contentType, {body}), row.localPath);
      EXPECT_EQ(ListTree(dir.path()), Listing(treeDirectories, {row.siteTree}));
      EXPECT_EQ(ReadFileBytes(Slashed(row.siteTree)), body);
    }
    if (row.flatSource) {
      SCOPED_TRACE("flat, page source");
      ScopedTempDir dir;
      Tick(true, false);
      // The returned local path is the same in all three settings; the flat layout changes just
      // the place where StoreChunk puts the body.
      EXPECT_EQ(Fetch(window_, row.url, row.contentType, {body}), row.localPath);
      EXPECT_STREQ(g_szHtmlName, row.flatSource);
      EXPECT_EQ(ListTree(dir.path()), Listing({"DOWNLOADS"}, {row.flatSource}));
      EXPECT_EQ(ReadFileBytes(Slashed(row.flatSource)), body);
    }
    {
      SCOPED_TRACE("flat, other body");
      ScopedTempDir dir;
      Tick(false, false);
      EXPECT_EQ(Fetch(window_, row.url, row.contentType, {body}), row.localPath);
      EXPECT_EQ(ListTree(dir.path()), Listing({"DOWNLOADS"}, {row.flatOther}));
      EXPECT_EQ(ReadFileBytes(Slashed(row.flatOther)), body);
    }
  }
}

TEST_F(PlacementTest, LocalPathIsTrimmedAndBackslashedAndNamesDirectoriesIndexHtml) {
  struct {
    const char* host;
    const char* path;
    const char* localPath;
  } const cases[] = {
      {" \th", "/a\\b/c.txt \r\n", "h\\a\\b\\c.txt"},
      {"h", "/a/", "h\\a\\index.html"},
      {"h", "/", "h\\index.html"},
      {"h", "/v1.2/x", "h\\v1.2\\x\\index.html"},  // only the last component counts
      {"h", "/x.", "h\\x."},
      {"h", "/.x", "h\\.x"},
      {"h", "/a//", "h\\a\\\\index.html"},
      {"", "/x.html", "\\x.html"},
      {"", "/", "\\index.html"},
      {"h", "/a?b=c.d", "h\\a?b=c.d"},
  };
  ScopedTempDir dir;
  Tick(true, false);  // only "DOWNLOADS" is made
  // Blanks and line ends around host and path are cut, slashes become backslashes, and a last
  // component without a dot gets index.html. "?" has no special meaning: in "/a?b=c.d" the dot
  // after it is enough to make the whole component a file name. A doubled slash and an empty host
  // stay visible in the returned path.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.host) + c.path);
    EXPECT_EQ(BuildLocalPath(window_, c.host, c.path), c.localPath);
  }
  EXPECT_EQ(ListTree(dir.path()), "DOWNLOADS/\n");
}

TEST_F(PlacementTest, FirstChunkTruncatesAndLaterChunksAppend) {
  for (bool siteTree : {true, false}) {
    SCOPED_TRACE(siteTree ? "site tree" : "flat");
    ScopedTempDir dir;
    Tick(true, siteTree);
    const std::string file = siteTree ? "h/img.gif" : "DOWNLOADS/img.gif";
    fs::create_directories(fs::path(file).parent_path());
    // Longer than the nine bytes stored afterwards, so an open that did not truncate would leave
    // the tail of the old body in the file.
    WriteFileBytes(file, "an older and much longer body");
    Fetch(window_, "http://h/img.gif", "image/gif", {"GIF8", "9a", "..."});
    EXPECT_EQ(ReadFileBytes(file), "GIF89a...");
  }
}

// A body's byte count runs past 32 bits; only a count of 0 begins a file again.
TEST_F(PlacementTest, ChunksPastFourGibibytesStillAppend) {
  ScopedTempDir dir;
  Tick(false, true);
  const std::string localPath = BuildLocalPath(window_, "h", "/big.bin");
  StoreChunk(window_, localPath, "image/gif", "head", 4, 0, run_);
  // The low 32 bits of 1LL << 32 are all zero. A count cut to 32 bits would look like the start of
  // a body and leave "tail" alone in the file.
  StoreChunk(window_, localPath, "image/gif", "tail", 4, 1LL << 32, run_);
  EXPECT_EQ(ReadFileBytes("h/big.bin"), "headtail");
}

TEST_F(PlacementTest, FlatBodiesSharingTheirLastComponentEndInOneFileWithTheLaterBody) {
  ScopedTempDir dir;
  Tick(false, false);
  // "/a/" ends in a slash and "/b" has no dot, so both bodies are named index.html, and the flat
  // layout drops host and directories. The second body starts at count 0 and therefore replaces
  // the first.
  Fetch(window_, "http://one/a/", "text/html", {"first ", "body"});
  Fetch(window_, "http://two/b", "text/html", {"second"});
  EXPECT_EQ(ListTree(dir.path()), "DOWNLOADS/\nDOWNLOADS/index.html\n");
  EXPECT_EQ(ReadFileBytes("DOWNLOADS/index.html"), "second");
}

TEST_F(PlacementTest, FailingOpenLogsOncePerChunkAndTheBodyGoesOn) {
  ScopedTempDir dir;
  Tick(true, true);
  const std::string localPath = BuildLocalPath(window_, "h", "/x.bin");
  fs::create_directory("h/x.bin");  // a directory where the file should go
  const char* chunks[] = {"one", "two", "three"};
  // The counts 0, 3 and 6 go on as if the failed chunks had been stored. The file is opened anew
  // for each chunk, so each of the two failures logs its own line.
  StoreChunk(window_, localPath, "application/octet-stream", chunks[0], 3, 0, run_);
  StoreChunk(window_, localPath, "application/octet-stream", chunks[1], 3, 3, run_);
  EXPECT_EQ(LogLines(), std::vector<std::string>(2, UnableLine("h\\x.bin")));
  fs::remove("h/x.bin");
  // The third chunk finds the name free again. Its count is 6 and not 0, so it is appended to a
  // file that this call creates.
  StoreChunk(window_, localPath, "application/octet-stream", chunks[2], 5, 6, run_);
  EXPECT_EQ(ReadFileBytes("h/x.bin"), "three");  // appended: the file lacks its beginning
  EXPECT_EQ(LogLines().size(), 2u);
}

TEST_F(PlacementTest, FailingWriteLogsOnceWithTheReasonAndEndsTheBody) {
  ScopedTempDir dir;
  Tick(false, true);
  const std::string localPath = BuildLocalPath(window_, "h", "/x.bin");
  const std::string head(600, 'h'), tail(600, 't');
  {
    ScopedFileSizeLimit full(1000);  // the log stays below it
    // The first 600 bytes fit under the limit of 1000. Of the next 600 just 400 fit, so the second
    // call answers false, which tells the caller that the body cannot go on.
    EXPECT_TRUE(StoreChunk(window_, localPath, "image/gif", head.data(), 600, 0, run_));
    EXPECT_FALSE(StoreChunk(window_, localPath, "image/gif", tail.data(), 600, 600, run_));
  }
  EXPECT_EQ(ReadFileBytes("h/x.bin"), head + tail.substr(0, 400));  // what fitted stays
  EXPECT_EQ(LogLines(),
            std::vector<std::string>{"+------- - UNABLE TO WRITE FILE - h\\x.bin: File too large"});
}

TEST_F(PlacementTest, FailingPageSourceOpenLogsTheBackslashName) {
  ScopedTempDir dir;
  Tick(true, false);
  // A directory under the name that the clock reading will give makes the open fail, once for each
  // of the two chunks.
  fs::create_directories("DOWNLOADS/33A3D940.html");
  Fetch(window_, "http://h/", "text/html", {"<html>", "</html>"});
  EXPECT_EQ(LogLines(), std::vector<std::string>(2, UnableLine("DOWNLOADS\\33A3D940.html")));
}

TEST_F(PlacementTest, UnknownDirectoriesShowOnlyAsAFailingOpen) {
  ScopedTempDir dir;
  Tick(false, true);
  // With a plain file named "h" the directories h and h\a cannot be made. BuildLocalPath logs
  // nothing about that and still returns the full path, so the single log line comes from the open
  // of the one chunk.
  WriteFileBytes("h", "a file where the host directory should be");
  EXPECT_EQ(Fetch(window_, "http://h/a/b.gif", "image/gif", {"GIF"}), "h\\a\\b.gif");
  EXPECT_EQ(LogLines(), std::vector<std::string>{UnableLine("h\\a\\b.gif")});
}

TEST_F(PlacementTest, CheckBoxChangedBetweenChunksSwitchesTheTarget) {
  {
    SCOPED_TRACE("site tree unticked in the middle of a body");
    ScopedTempDir dir;
    Tick(false, true);
    const std::string localPath = BuildLocalPath(window_, "h", "/d/x.bin");
    Store(window_, localPath, "image/gif", {"first"});
    window_.SetTicked(IDC_SITE_TREE, false);
    // The boxes are read again for each chunk. The count of 5 means append, so this chunk goes to
    // a file in DOWNLOADS that holds nothing of the first part.
    StoreChunk(window_, localPath, "image/gif", "second", 6, 5, run_);
    EXPECT_EQ(ReadFileBytes("h/d/x.bin"), "first");
    EXPECT_EQ(ReadFileBytes("DOWNLOADS/x.bin"), "second");
  }
  {
    SCOPED_TRACE("site tree ticked in the middle of a body");
    ScopedTempDir dir;
    Tick(false, false);
    const std::string localPath = BuildLocalPath(window_, "h", "/d/x.bin");
    Store(window_, localPath, "image/gif", {"first"});
    window_.SetTicked(IDC_SITE_TREE, true);
    StoreChunk(window_, localPath, "image/gif", "second", 6, 5, run_);
    // The directories were not made for this body, so the append has nowhere to go ...
    EXPECT_EQ(LogLines(), std::vector<std::string>{UnableLine("h\\d\\x.bin")});
    // ... unless an earlier fetch made them.
    fs::create_directories("h/d");
    // The count is 11, the sum of "first" and "second", although the second chunk was never
    // stored.
    StoreChunk(window_, localPath, "image/gif", "third", 5, 11, run_);
    EXPECT_EQ(ReadFileBytes("DOWNLOADS/x.bin"), "first");
    EXPECT_EQ(ReadFileBytes("h/d/x.bin"), "third");
  }
  {
    SCOPED_TRACE("sources unticked in the middle of a page");
    ScopedTempDir dir;
    Tick(true, false);
    const std::string localPath = BuildLocalPath(window_, "h", "/");
    Store(window_, localPath, "text/html", {"a\n"});
    window_.SetTicked(IDC_KEEP_SOURCES, false);
    // The counts 2 and 4 are bytes of the body as received, not as stored: "a\n" has already
    // become three bytes in the file. While sources are unticked the chunk is stored unchanged
    // under the name from its URL.
    StoreChunk(window_, localPath, "text/html", "b\n", 2, 2, run_, '\n');
    window_.SetTicked(IDC_KEEP_SOURCES, true);
    // Ticked again in the middle of the body, the chunk goes on in the page source begun earlier.
    // A new name and a pause belong to count 0 alone.
    StoreChunk(window_, localPath, "text/html", "c\n", 2, 4, run_, '\n');
    EXPECT_EQ(ReadFileBytes("DOWNLOADS/33A3D940.html"), "a\r\nc\r\n");
    EXPECT_EQ(ReadFileBytes("DOWNLOADS/index.html"), "b\n");
    EXPECT_EQ(pauses_, std::vector<int>{1200});  // later chunks never pause
  }
}

TEST_F(PlacementTest, PageSourcesGetCrLfLineEndsOnce) {
  struct {
    const char* name;
    Chunks chunks;
    std::string stored;
  } const cases[] = {
      {"LF line ends", {"a\nb\n"}, "a\r\nb\r\n"},
      {"CR LF line ends stay", {"a\r\nb\r\n"}, "a\r\nb\r\n"},
      {"CR LF split across two chunks", {"a\r", "\nb"}, "a\r\nb"},
      {"LF first in a chunk after a plain byte", {"a", "\nb"}, "a\r\nb"},
      {"LF first in the body", {"\n"}, "\r\n"},
      {"empty lines", {"\n\n"}, "\r\n\r\n"},
      {"mixed line ends", {"x\r\n\ny\n"}, "x\r\n\r\ny\r\n"},
      {"lone CR kept", {"a\rb"}, "a\rb"},
      {"CR CR LF kept", {"\r\r\n"}, "\r\r\n"},
      {"one LF chunk after another", {"\n", "\n", "\r", "\n"}, "\r\n\r\n\r\n"},
  };
  // A CR is put before an LF unless the byte before it is already a CR, and that byte may lie in
  // the previous chunk. For "\n", "\n", "\r", "\n" the first two chunks each gain a CR, and the
  // last LF gains none because the chunk before it was the CR. The first chunk has 0 as its
  // previous byte, so a leading LF gains one too.
  for (bool siteTree : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (siteTree ? ", site tree" : ", flat"));
      ScopedTempDir dir;
      Tick(true, siteTree);
      // The parameter after the semicolon does not stop the body from counting as a page source.
      Fetch(window_, "http://h/p.html", "text/html; charset=utf-8", c.chunks);
      EXPECT_EQ(ReadFileBytes(siteTree ? "h/p.html" : "DOWNLOADS/33A3D940.html"), c.stored);
    }
  }
}

TEST_F(PlacementTest, OtherBodiesAreStoredByteForByte) {
  const std::string bytes("a\nb\r\n\0\xFF\r", 9);
  // A page source needs both the ticked box and an HTML content type; each row lacks one of the
  // two.
  const struct {
    bool keepSources;
    const char* contentType;
  } cases[] = {{true, "image/gif"}, {false, "text/html"}, {true, "text/plain"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contentType);
    ScopedTempDir dir;
    Tick(c.keepSources, true);
    // Cutting after four bytes puts the CR at the end of one chunk and its LF at the start of the
    // next. The bare LF after "a" would show a conversion.
    Fetch(window_, "http://h/f.bin", c.contentType, {bytes.substr(0, 4), bytes.substr(4)});
    EXPECT_EQ(ReadFileBytes("h/f.bin"), bytes);
  }
}

TEST_F(PlacementTest, EveryPageSourceDocumentPausesOnceAndRenewsTheName) {
  ScopedTempDir dir;
  // One reading for each name that could be made. The last page gets the second reading, 33A3D941,
  // which shows that neither the image nor the page fetched with sources unticked used one up.
  g_readings = {kNoon, kNoon + 1, kNoon + 2};
  Tick(true, true);
  Fetch(window_, "http://h/a.html", "text/html", {"1", "2"});
  EXPECT_STREQ(g_szHtmlName, "DOWNLOADS\\33A3D940.html");  // made in the site tree too
  Fetch(window_, "http://h/b.gif", "image/gif", {"1", "2"});
  Tick(false, true);
  Fetch(window_, "http://h/c.html", "text/html", {"1"});
  EXPECT_EQ(pauses_, std::vector<int>{1200});
  Tick(true, false);
  Fetch(window_, "http://h/d.html", "text/html", {"1", "2", "3"});
  EXPECT_STREQ(g_szHtmlName, "DOWNLOADS\\33A3D941.html");
  EXPECT_EQ(pauses_, std::vector<int>(2, 1200));
  // "DOWNLOADS" is 9 characters, the backslash 1, the hex digits 8 and ".html" 5, which makes 23.
  EXPECT_EQ(std::string(g_szHtmlName).size(), 23u);
}

TEST_F(PlacementTest, PageSourceNamesStayUniqueBackToBack) {
  {
    SCOPED_TRACE("the clock has moved on");
    ScopedTempDir dir;
    g_readings = {kNoon, kNoon + 1};
    Tick(true, false);
    Fetch(window_, "http://h/a.html", "text/html", {"first"});
    Fetch(window_, "http://h/b.html", "text/html", {"second"});
    EXPECT_EQ(ReadFileBytes("DOWNLOADS/33A3D940.html"), "first");
    EXPECT_EQ(ReadFileBytes("DOWNLOADS/33A3D941.html"), "second");
  }
  {
    // With the pause configured away the second document starts within the same second;
    // its name waits for the clock to move on.
    SCOPED_TRACE("still the same second");
    ScopedTempDir dir;
    // Emptied because the block before left a name here, and this block starts the clock at kNoon
    // again.
    g_szHtmlName[0] = '\0';
    // The first document takes the first reading. The second gets kNoon again, which would repeat
    // the name, and goes on to kNoon + 1.
    g_readings = {kNoon, kNoon, kNoon + 1};
    Tick(true, false);
    Fetch(window_, "http://h/a.html", "text/html", {"first"});
    Fetch(window_, "http://h/b.html", "text/html", {"second"});
    EXPECT_EQ(ListTree(dir.path()),
              "DOWNLOADS/\nDOWNLOADS/33A3D940.html\nDOWNLOADS/33A3D941.html\n");
    EXPECT_EQ(ReadFileBytes("DOWNLOADS/33A3D940.html"), "first");
    EXPECT_EQ(ReadFileBytes("DOWNLOADS/33A3D941.html"), "second");
  }
  {
    // The site tree does not use the name, so it never waits for the clock.
    SCOPED_TRACE("same second, site tree");
    ScopedTempDir dir;
    g_szHtmlName[0] = '\0';
    g_readings = {kNoon, kNoon, kNoon + 1};
    Tick(true, true);
    Fetch(window_, "http://h/a.html", "text/html", {"first"});
    Fetch(window_, "http://h/b.html", "text/html", {"second"});
    // The reading kNoon + 1 was still there to be taken; a wait for a fresh name would have ended
    // in 33A3D941.
    EXPECT_STREQ(g_szHtmlName, "DOWNLOADS\\33A3D940.html");
    EXPECT_EQ(ReadFileBytes("h/b.html"), "second");
  }
}

TEST_F(PlacementTest, NameIsMadeFromTheLow32BitsOfTheClock) {
  ScopedTempDir dir;
  // One bit above the low 32 is set, and it drops out. The remaining AB is filled with zeros to
  // eight digits, so the name keeps its fixed length.
  g_readings = {static_cast<std::time_t>(0x1000000ABLL)};
  Tick(true, false);
  Fetch(window_, "http://h/", "text/html", {"x"});
  EXPECT_STREQ(g_szHtmlName, "DOWNLOADS\\000000AB.html");
}

// A sandbox with a directory "outside" next to the current directory "inside".
class TraversalTest : public PlacementTest {
 protected:
  // The temporary directory is made after the base set-up and held by pointer, so that TearDown
  // can inspect it before letting it go. The tests then run one level down, in "inside", where a
  // step up would land next to "outside".
  void SetUp() override {
    PlacementTest::SetUp();
    outer_ = std::make_unique<ScopedTempDir>();
    fs::create_directories("outside/kept");
    WriteFileBytes("outside/sentinel.html", "untouched");
    fs::create_directory("inside");
    fs::current_path("inside");
  }
  void TearDown() override {
    // Runs after each test of this fixture, so the tests themselves need not check "outside".
    // Paths start from outer_ because the current directory is a different one by now.
    EXPECT_EQ(ListTree(outer_->path() / "outside"), "kept/\nsentinel.html\n");
    EXPECT_EQ(ReadFileBytes(outer_->path() / "outside/sentinel.html"), "untouched");
    for (const auto& entry : fs::directory_iterator(outer_->path())) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "inside" || name == "outside") << "made outside: " << name;
    }
    outer_.reset();
  }

  // Gives the full path, so a link or URL built from it means the same place from whichever
  // directory it is used.
  std::string Outside() const { return (outer_->path() / "outside").string(); }

  std::unique_ptr<ScopedTempDir> outer_;
};

TEST_F(TraversalTest, EveryFileLandsInsideTheCurrentDirectory) {
  // Remembered beforehand so that a file which was there already is not blamed on this test.
  const bool etcHadX = fs::exists("/etc/x");
  const std::string outside = Outside();
  struct {
    std::string url;
    std::string treeFile;  // relative to the current directory
    std::string flatFile;
  } const cases[] = {
      {"http://h/../../x", "h/%2E%2E/%2E%2E/x/index.html", "DOWNLOADS/index.html"},
      {"http://h/a/%2e%2e/x.html", "h/a/%2e%2e/x.html", "DOWNLOADS/x.html"},
      {"http://h/./a//b", "h/a/b/index.html", "DOWNLOADS/index.html"},
      {"http://h/d/./y.gif", "h/d/y.gif", "DOWNLOADS/y.gif"},
      {"http://h/a/..", "h/a/%2E%2E", "DOWNLOADS/%2E%2E"},
      {"http://h/.", "h/%2E", "DOWNLOADS/%2E"},
      {"http://../x.html", "%2E%2E/x.html", "DOWNLOADS/x.html"},
      {"http://..:80/../y.html", "%2E%2E/%2E%2E/y.html", "DOWNLOADS/y.html"},
      {"http:///x.html", "x.html", "DOWNLOADS/x.html"},
      {"http:///etc/x", "etc/x/index.html", "DOWNLOADS/index.html"},
      {"http:///" + outside + "/sentinel.html", Slashed(outside.substr(1)) + "/sentinel.html",
       "DOWNLOADS/sentinel.html"},
      {"http://h/\x01\x1F\x7F.gif", "h/%01%1F%7F.gif", "DOWNLOADS/%01%1F%7F.gif"},
  };
  // Components that are ".." are stored as "%2E%2E" and a "." at the end as "%2E", while an inner
  // "." and empty components vanish: "/./a//b" gives h/a/b/index.html. An escape already in the
  // URL is not decoded, and control bytes are written as escapes. With an empty host the leading
  // separator is dropped, so /etc/x becomes etc/x below the current directory.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    for (bool siteTree : {true, false}) {
      SCOPED_TRACE(siteTree ? "site tree" : "flat");
      const fs::path here = fs::current_path();
      // A directory of its own for each run, since several rows share a flat name such as
      // DOWNLOADS/index.html and would otherwise find the file of an earlier row.
      fs::create_directory("case");
      fs::current_path("case");
      Tick(false, siteTree);
      // Two chunks, so both the open that begins a file and the one that appends have to reach the
      // same place.
      Fetch(window_, c.url, "application/octet-stream", {"data", "+more"});
      EXPECT_EQ(ReadFileBytes(siteTree ? c.treeFile : c.flatFile), "data+more");
      EXPECT_EQ(LogLines(), std::vector<std::string>{});
      // The current directory has to be left before it is removed, and the next run creates "case"
      // again from here.
      fs::current_path(here);
      fs::remove_all("case");
    }
  }
  if (!etcHadX) {
    EXPECT_FALSE(fs::exists("/etc/x"));
  }
}

TEST_F(TraversalTest, PlantedSymbolicLinksAreNotFollowed) {
  const std::string outside = Outside();
  fs::create_directory("h");
  // One link stands in for a directory on the way and one for the file itself; both forms have to
  // be refused.
  fs::create_directory_symlink(outside, "h/link");
  fs::create_symlink(outside + "/sentinel.html", "h/sentinel.html");

  Tick(true, true);
  EXPECT_EQ(Fetch(window_, "http://h/link/evil.html", "image/gif", {"x"}), "h\\link\\evil.html");
  Fetch(window_, "http://h/link/kept/sub/evil.gif", "image/gif", {"x"});
  Fetch(window_, "http://h/sentinel.html", "text/html", {"page", "source"});
  Fetch(window_, "http://h/sentinel.html", "image/gif", {"x"});
  // The fetches have 1, 1, 2 and 1 chunks and each chunk logs its own failed open, which gives the
  // five lines.
  EXPECT_EQ(LogLines(), (std::vector<std::string>{
                            UnableLine("h\\link\\evil.html"),
                            UnableLine("h\\link\\kept\\sub\\evil.gif"),
                            UnableLine("h\\sentinel.html"),
                            UnableLine("h\\sentinel.html"),
                            UnableLine("h\\sentinel.html"),
                        }));
  EXPECT_TRUE(fs::is_symlink("h/link"));
  EXPECT_TRUE(fs::is_symlink("h/sentinel.html"));
}

TEST_F(TraversalTest, APlantedDownloadsLinkIsNotFollowed) {
  // Here the flat directory itself is the link. The first fetch asks for a name that exists in
  // "outside", the second for a new page source name, and neither may reach it.
  fs::create_directory_symlink(Outside(), "DOWNLOADS");
  Tick(true, false);
  Fetch(window_, "http://h/sentinel.html", "image/gif", {"x"});
  Fetch(window_, "http://h/", "text/html", {"x"});
  EXPECT_EQ(LogLines(), (std::vector<std::string>{UnableLine("DOWNLOADS\\sentinel.html"),
                                                  UnableLine("DOWNLOADS\\33A3D940.html")}));
}

}  // namespace
