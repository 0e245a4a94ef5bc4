/*
 * Runs the crawl's thread procedure against a loopback server and a recording surface, then checks
 * the log lines, label texts, button changes, requests and stored files it leaves. The fixture
 * fills the page list and the depth control, calls the procedure on the test's own thread and
 * reads the results once it has returned. Some tests act in the middle of a run through the
 * surface's onText hook, to press STOP or tick a box at an exact point. The stop flag is global
 * and the log grows from run to run, so repeated runs delete the log or count both runs' lines.
 */
#include "engine/run/crawl_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/context/stop_flag.h"
#include "tests/support/engine_scope.h"
#include "tests/support/log_lines.h"
#include "tests/support/recording_surface.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"

namespace {

using Lines = std::vector<std::string>;

// Labels count from one, while the ranges in the log count from zero: the second of three pages at
// level 2 gives "Level 2 Processing 2/3 Web Page (HTML) Documents". The space that kind begins
// with parts it from the count.
std::string Label(const char* kind, unsigned level, int index, int count) {
  return "Level " + std::to_string(level) + " Processing " + std::to_string(index) + "/" +
         std::to_string(count) + kind;
}
std::string PageLabel(unsigned level, int index, int count) {
  return Label(" Web Page (HTML) Documents", level, index, count);
}
std::string ObjectLabel(unsigned level, int index, int count) {
  return Label(" IMG SRC Tags", level, index, count);
}

// Only the texts the crawl run writes itself, in the form "Level ..." of the progress labels.
Lines ProgressTexts(RecordingSurface& surface, ControlId control) {
  Lines texts;
  // rfind from position 0 can match only at the start, so a text that merely contains "Level " is
  // left out.
  for (const auto& text : surface.TextsOf(control))
    if (text.rfind("Level ", 0) == 0) texts.push_back(text);
  return texts;
}

class CrawlRunTest : public ::testing::Test {
 protected:
  void SetUp() override { surface_.ListAdd(IDC_EXT_LIST, ".gif"); }

  // The start page P1 is the site's root, which is also the directory of every link found, so
  // the lists hold exactly the pages and objects that the pages name.
  void ServeRootLinkingTwoPagesAndTwoObjects() {
    // The root is the one page with links, so after level 1 the queues are final: three pages,
    // counting the root, and two objects.
    server_.Serve("/", Response::Ok("text/html",
                                    "<a href=\"p2.html\"><a href=\"p3.html\">"
                                    "<img src=\"o1.gif\"><img src=\"o2.gif\">"));
    server_.Serve("/p2.html", Response::Ok("text/html", "page two"));
    server_.Serve("/p3.html", Response::Ok("text/html", "page three"));
    server_.Serve("/o1.gif", Response::Ok("image/gif", "GIF89a1"));
    server_.Serve("/o2.gif", Response::Ok("image/gif", "GIF89a2"));
    surface_.ListAdd(IDC_PAGE_LIST, server_.Url("/"));
  }

  Lines CompletePaths() {
    Lines paths;
    // A connection that was opened but never carried a whole request is recorded too; the flag
    // keeps such an entry out of the result.
    for (const auto& request : server_.Requests())
      if (request.complete) paths.push_back(request.path);
    return paths;
  }

  unsigned Run(const std::string& depth, const CrawlSettings& settings = TestSettings()) {
    // The run takes its depth from the control's text, so even a depth that is no number can be
    // tried. The call is direct, and the run is over when it returns.
    surface_.SetControlText(IDC_DEPTH, depth);
    return CrawlThreadProc(&surface_, settings);
  }

  EngineTestScope engine_;
  ScopedTempDir dir_;
  TestHttpServer server_;
  RecordingSurface surface_;
};

TEST_F(CrawlRunTest, EachLevelTakesTheEntriesQueuedBeforeItAndShowsItsProgress) {
  ServeRootLinkingTwoPagesAndTwoObjects();
  EXPECT_EQ(Run("2"), 61613u);
  // Level 1 takes page 0, which queues two pages and two images. The image range is set after the
  // pages are done, so both images go in the same level (0 to 2); the new pages wait for level 2
  // (1 to 3), where no image is left (2 to 2).
  EXPECT_EQ(LogMessagesAt(0), (Lines{
                                  "Started Vask Thread",
                                  "Recursion Level 1 of 2",
                                  "Retrieving Web Pages 0 to 1",
                                  "Retrieving Img Tags 0 to 2",
                                  "Recursion Level 2 of 2",
                                  "Retrieving Web Pages 1 to 3",
                                  "Retrieving Img Tags 2 to 2",
                                  "Ending Vask Thread",
                              }));
  EXPECT_EQ(ProgressTexts(surface_, IDC_PAGE_LABEL),
            (Lines{PageLabel(1, 1, 1), PageLabel(2, 2, 3), PageLabel(2, 3, 3)}));
  EXPECT_EQ(ProgressTexts(surface_, IDC_TOKEN_LABEL),
            (Lines{ObjectLabel(1, 1, 2), ObjectLabel(1, 2, 2)}));
  EXPECT_EQ(surface_.TextsOf(IDC_LEVEL), (Lines{"Level 1/2", "Level 2/2"}));
  EXPECT_EQ(server_.RequestPaths(), (Lines{"/", "/o1.gif", "/o2.gif", "/p2.html", "/p3.html"}));
  EXPECT_EQ(surface_.ControlText(IDC_STATUS), "Stopped");
  EXPECT_EQ(ReadFileBytes("127.0.0.1/o2.gif"), "GIF89a2");
}

TEST_F(CrawlRunTest, ButtonsGoFromRunningBackToIdle) {
  Run("1");
  // Two controls go off and a third on when the run begins, and the end undoes this in exactly the
  // reverse order.
  EXPECT_EQ(surface_.EnableEvents(), (Lines{"-1006", "-1010", "+1012", "-1012", "+1010", "+1006"}));
  // "Idle" is the text shown while the run is under way; "Stopped" replaces it at the end, whether
  // or not STOP was pressed.
  EXPECT_EQ(surface_.TextsOf(IDC_STATUS), (Lines{"Idle", "Stopped"}));
  EXPECT_EQ(g_bStop, 0);
}

TEST_F(CrawlRunTest, OutOfRangeDepthRunsOneLevel) {
  // One value below the range, one above it, and two that are no number. The highest valid depth,
  // 25, has its own test.
  for (const char* depth : {"0", "26", "abc", ""}) {
    SCOPED_TRACE(depth);
    // All four runs log to the same file, so without this the second would also show the first
    // one's lines.
    std::remove("qr.log");
    Run(depth);
    // With an empty page list the level is still run and logged, with ranges 0 to 0.
    Lines expected = {
        "Started Vask Thread",        "Maximum recursion level out of range... defaulting to 1",
        "Recursion Level 1 of 1",     "Retrieving Web Pages 0 to 0",
        "Retrieving Img Tags 0 to 0", "Ending Vask Thread"};
    EXPECT_EQ(LogMessagesAt(0), expected);
    // The corrected depth is written back to the control.
    EXPECT_EQ(surface_.ControlText(IDC_DEPTH), "1");
  }
}

TEST_F(CrawlRunTest, DepthOfTwentyFiveRunsTwentyFiveLevels) {
  Run("25");
  EXPECT_EQ(surface_.ControlText(IDC_LEVEL), "Level 25/25");
  // A start and an end line, and three lines for each level: 2 + 75 = 77.
  EXPECT_EQ(LogMessagesAt(0).size(), 2u + 25u * 3u);
}

TEST_F(CrawlRunTest, LevelsRunToTheMaximumWhenTheQueuesAreUsedUp) {
  ServeRootLinkingTwoPagesAndTwoObjects();
  Run("5");
  Lines log = LogMessagesAt(0);
  // Three levels of three lines and the closing line make ten. Level 2 has used up the queues, so
  // the ranges stand still at 3 and 2.
  Lines tail(log.end() - 10, log.end());
  EXPECT_EQ(tail, (Lines{"Recursion Level 3 of 5", "Retrieving Web Pages 3 to 3",
                         "Retrieving Img Tags 2 to 2", "Recursion Level 4 of 5",
                         "Retrieving Web Pages 3 to 3", "Retrieving Img Tags 2 to 2",
                         "Recursion Level 5 of 5", "Retrieving Web Pages 3 to 3",
                         "Retrieving Img Tags 2 to 2", "Ending Vask Thread"}));
  EXPECT_EQ(surface_.ControlText(IDC_LEVEL), "Level 5/5");
}

TEST_F(CrawlRunTest, KeepImagesUntickedPassesObjectsOver) {
  ServeRootLinkingTwoPagesAndTwoObjects();
  surface_.SetTicked(IDC_KEEP_IMAGES, false);
  Run("1");
  EXPECT_EQ(server_.RequestPaths(), (Lines{"/"}));
  // An object passed over still gets its label and the list selection, which ends on index 1, the
  // second object; only its request is missing.
  EXPECT_EQ(ProgressTexts(surface_, IDC_TOKEN_LABEL),
            (Lines{ObjectLabel(1, 1, 2), ObjectLabel(1, 2, 2)}));
  EXPECT_EQ(surface_.ListGetSelection(IDC_TOKEN_LIST), 1);
}

TEST_F(CrawlRunTest, KeepImagesIsAskedForEveryObject) {
  ServeRootLinkingTwoPagesAndTwoObjects();
  surface_.SetTicked(IDC_KEEP_IMAGES, false);
  // The box is ticked as the second object's label is written, before that object is decided on:
  // o1 is passed over and o2 fetched.
  surface_.onText = [this](int control, const std::string& text) {
    if (control == IDC_TOKEN_LABEL && text == ObjectLabel(1, 2, 2))
      surface_.SetTicked(IDC_KEEP_IMAGES, true);
  };
  Run("1");
  EXPECT_EQ(server_.RequestPaths(), (Lines{"/", "/o2.gif"}));
}

TEST_F(CrawlRunTest, StopDuringALevelEndsTheRunThroughTheRemainingLevels) {
  ServeRootLinkingTwoPagesAndTwoObjects();
  surface_.onText = [this](int control, const std::string& text) {
    // The object text names the path being retrieved, so the hook fires in level 2, on the second
    // of the three pages.
    if (control == IDC_OBJECT && text == "/p2.html") {
      surface_.EnableControl(IDC_STOP, false);  // what the window's STOP does
      g_bStop = 1;
    }
  };
  Run("4");
  Lines log = LogMessagesAt(0);
  // One line is left of level 2, then three each for levels 3 and 4, then two closing lines: nine.
  // The page range stays at 2 to 3, as p2 counts as taken and p3 is never begun.
  Lines tail(log.end() - 9, log.end());
  EXPECT_EQ(
      tail,
      (Lines{"Retrieving Img Tags 2 to 2", "Recursion Level 3 of 4", "Retrieving Web Pages 2 to 3",
             "Retrieving Img Tags 2 to 2", "Recursion Level 4 of 4", "Retrieving Web Pages 2 to 3",
             "Retrieving Img Tags 2 to 2", "User Pressed Stop Button", "Ending Vask Thread"}));
  // The retrieval of P2 was connected when STOP came, so its request was never sent.
  EXPECT_EQ(CompletePaths(), (Lines{"/", "/o1.gif", "/o2.gif"}));
  EXPECT_EQ(g_bStop, 0);
  EXPECT_FALSE(surface_.IsControlEnabled(IDC_STOP));
  EXPECT_TRUE(surface_.IsControlEnabled(IDC_START));
  EXPECT_EQ(surface_.ControlText(IDC_STATUS), "Stopped");
}

TEST_F(CrawlRunTest, StopDuringTheLastRetrievalIsStillReported) {
  ServeRootLinkingTwoPagesAndTwoObjects();
  surface_.onText = [](int control, const std::string& text) {
    // p3 is the last entry of the last level, so no later entry is there to notice the flag; the
    // run has to look at it once more before it ends.
    if (control == IDC_OBJECT && text == "/p3.html") g_bStop = 1;
  };
  Run("2");
  Lines log = LogMessagesAt(0);
  EXPECT_EQ(Lines(log.end() - 2, log.end()),
            (Lines{"User Pressed Stop Button", "Ending Vask Thread"}));
}

TEST_F(CrawlRunTest, SecondRunTakesEveryEntryAgain) {
  ServeRootLinkingTwoPagesAndTwoObjects();
  Run("2");
  std::remove("qr.log");
  Run("1");
  // The lists keep the three pages of the first run, but the position starts at 0 again, so one
  // level now covers them all. Finding the same links again queues nothing twice: three pages and
  // two objects make five more requests.
  EXPECT_EQ(LogMessagesAt(0)[2], "Retrieving Web Pages 0 to 3");
  EXPECT_EQ(server_.RequestPaths().size(), 5u + 5u);
}

// A surface on which Start is pressed the moment a run enables it again, as a quick user would:
// a second run begins on a thread of its own while the first is still returning.
class RestartingSurface : public RecordingSurface {
 public:
  // Runs on the thread of whichever run changes the control. The base call comes first, so the
  // second run starts from a surface where Start is already enabled.
  void EnableControl(ControlId control, bool enabled) override {
    RecordingSurface::EnableControl(control, enabled);
    // The exchange lets only the first enabling of Start through; when the second run enables it
    // at its own end, no third run begins.
    if (control != IDC_START || !enabled || pressed_.exchange(true)) return;
    second_ = std::thread([this] { CrawlThreadProc(this, TestSettings()); });
    // The second run has made itself busy before the first run goes on.
    std::unique_lock lock(mutex_);
    // The predicate covers a second run that is busy before this wait begins. Until then the first
    // run is held inside its own call to enable Start.
    changed_.wait(lock, [this] { return secondBusy_; });
  }

  // Called by the first run's thread once CrawlThreadProc has returned.
  void FirstRunReturned() {
    std::lock_guard lock(mutex_);
    firstReturned_ = true;
    changed_.notify_all();
  }
  void MarkSecondBusy() {
    std::lock_guard lock(mutex_);
    secondBusy_ = true;
    changed_.notify_all();
  }
  void WaitForTheFirstRunToReturn() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return firstReturned_; });
  }
  // To be called after the first run's thread is joined, because that thread assigns second_. If
  // Start was never enabled there is nothing to join.
  void JoinSecondRun() {
    if (second_.joinable()) second_.join();
  }

 private:
  std::atomic<bool> pressed_{false};
  std::thread second_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Both flags are guarded by mutex_ and are never reset, so a surface serves for one restart.
  bool secondBusy_ = false;
  bool firstReturned_ = false;
};

TEST(CrawlRunRestartTest, StartPressedTheMomentItIsEnabledBeginsARunTheFirstOneLeavesAlone) {
  EngineTestScope engine;
  ScopedTempDir dir;
  RestartingSurface surface;
  // With one level, each run writes the level text once, so the second such text belongs to the
  // second run.
  surface.SetControlText(IDC_DEPTH, "1");
  // Written on the second run's thread and read only after it is joined, so it needs no lock.
  struct Seen {
    bool start, addUrl, stop;
    std::string status;
  } seen{};
  surface.onText = [&](ControlId control, const std::string&) {
    const Lines statusTexts = surface.TextsOf(IDC_STATUS);
    // Each run writes "Idle" once, so two of them mean that the second run has begun. Its later
    // "Stopped" marks it again, which changes nothing.
    if (control == IDC_STATUS && std::count(statusTexts.begin(), statusTexts.end(), "Idle") == 2)
      surface.MarkSecondBusy();
    // The second run's level text comes after the first run has returned.
    if (control == IDC_LEVEL && surface.TextsOf(IDC_LEVEL).size() == 2) {
      surface.WaitForTheFirstRunToReturn();
      seen = {surface.IsControlEnabled(IDC_START), surface.IsControlEnabled(IDC_ADD_URL),
              surface.IsControlEnabled(IDC_STOP), surface.ControlText(IDC_STATUS)};
    }
  };
  std::thread first([&] {
    CrawlThreadProc(&surface, TestSettings());
    surface.FirstRunReturned();
  });
  first.join();
  surface.JoinSecondRun();

  // While the second run was under way, it alone had the buttons and the status.
  EXPECT_FALSE(seen.start);
  EXPECT_FALSE(seen.addUrl);
  EXPECT_TRUE(seen.stop) << "the first run disabled STOP of the second";
  EXPECT_EQ(seen.status, "Idle");
  EXPECT_TRUE(surface.IsControlEnabled(IDC_START));
  EXPECT_FALSE(surface.IsControlEnabled(IDC_STOP));
  EXPECT_EQ(surface.ControlText(IDC_STATUS), "Stopped");
  const Lines messages = LogMessagesAt(0);
  ASSERT_EQ(messages.size(), 10u);
  EXPECT_EQ(messages[4], "Ending Vask Thread");
  EXPECT_EQ(messages[5], "Started Vask Thread");
  EXPECT_EQ(messages[9], "Ending Vask Thread");
}

// Which pauses a run takes is seen through the pacing point; that a real pause is slept in
// full is the pacing point's own test.
TEST_F(CrawlRunTest, PausesAtTheStartBeforeEachEntryAndBeforeEachPageSource) {
  server_.Serve("/", Response::Ok("text/html", "<p>one page</p>"));
  surface_.ListAdd(IDC_PAGE_LIST, server_.Url("/"));
  std::vector<int> pauses;
  CrawlSettings settings = TestSettings();
  settings.pacing.pauseObserver = [&pauses](int milliseconds) { pauses.push_back(milliseconds); };
  Run("1", settings);
  // One entry gives one pause of each kind, in order: 1000 at the start, 100 before the entry,
  // 1200 before its page source.
  EXPECT_EQ(pauses, (std::vector<int>{1000, 100, 1200}));
}

}  // namespace
