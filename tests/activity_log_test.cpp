#include "log/activity_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "log/clock.h"
#include "tests/support/temp_dir.h"

namespace {

// Thursday 6 March 1997, 14:05:09 UTC.
std::time_t FixedTime() { return 857657109; }
// Sunday 2 February 2003, 09:04:05 UTC.
std::time_t EarlyMorning() { return 1044176645; }

class ActivityLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    SetClock(FixedTime);
  }
  void TearDown() override { SetClock(nullptr); }
  std::string Log() { return ReadFileBytes("qr.log"); }
  ScopedTempDir dir_;
};

TEST_F(ActivityLogTest, LineIsTimeIndentDashAndTextEndedByCrLf) {
  LogMessage("Started Vask Thread", 0);
  LogMessage("Resource Moved To...", 3);
  const std::string first = "Thu Mar 06 14:05:09 1997   - Started Vask Thread\r\n";
  const std::string second = "Thu Mar 06 14:05:09 1997  +----------- - Resource Moved To...\r\n";
  EXPECT_EQ(first.size(), 50u);
  EXPECT_EQ(second.size(), 63u);
  EXPECT_EQ(Log(), first + second);
}

TEST_F(ActivityLogTest, IndentsByLevelAndCapsAboveThree) {
  struct {
    int level;
    const char* indent;
  } const cases[] = {
      // level, indent
      {0, ""}, {1, "+---"}, {2, "+-------"}, {3, "+-----------"}, {7, "+-----------"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    std::remove("qr.log");
    LogMessage("x", c.level);
    EXPECT_EQ(Log(), std::string("Thu Mar 06 14:05:09 1997  ") + c.indent + " - x\r\n");
  }
}

TEST_F(ActivityLogTest, EmptyMessageWritesOnlyTheLineEnd) {
  LogMessage("", 2);
  EXPECT_EQ(Log(), "\r\n");
}

TEST_F(ActivityLogTest, LineFeedInsideMessageBecomesCrLf) {
  LogMessage("a\nb", 0);
  EXPECT_EQ(Log(), "Thu Mar 06 14:05:09 1997   - a\r\nb\r\n");
}

TEST_F(ActivityLogTest, DayAndHourCarryLeadingZeros) {
  SetClock(EarlyMorning);
  LogMessage("m", 0);
  EXPECT_EQ(Log(), "Sun Feb 02 09:04:05 2003   - m\r\n");
}

TEST_F(ActivityLogTest, LinesOfOneSecondKeepCallOrder) {
  LogMessage("one", 1);
  LogMessage("two", 1);
  EXPECT_EQ(Log(),
            "Thu Mar 06 14:05:09 1997  +--- - one\r\n"
            "Thu Mar 06 14:05:09 1997  +--- - two\r\n");
}

TEST_F(ActivityLogTest, LogThatCannotBeOpenedLosesTheLineSilently) {
  // A directory in the log's place cannot be opened for appending, even by root.
  std::filesystem::create_directory("qr.log");
  LogMessage("lost", 0);
  EXPECT_TRUE(std::filesystem::is_directory("qr.log"));
  EXPECT_TRUE(std::filesystem::is_empty("qr.log"));
}

}  // namespace
