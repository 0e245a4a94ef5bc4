#include "log/activity_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <string>

#include "base/clock.h"
#include "log/run_lock.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/log_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

// Sunday 2 February 2003, 09:04:05 UTC.
std::time_t EarlyMorning() { return 1044176645; }

using ActivityLogTest = LogFixture;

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

// The line is lost without a word, but the loss is kept for the run's summary.
TEST_F(ActivityLogTest, LogThatCannotBeOpenedLosesTheLineSilently) {
  // A directory in the log's place cannot be opened for appending, even by root.
  std::filesystem::create_directory("qr.log");
  LogMessage("lost", 0);
  EXPECT_TRUE(std::filesystem::is_directory("qr.log"));
  EXPECT_TRUE(std::filesystem::is_empty("qr.log"));
  EXPECT_EQ(LogWriteError(), EISDIR);
}

TEST_F(ActivityLogTest, PlantedLinkOrFifoIsNeitherFollowedNorWaitedFor) {
  std::filesystem::create_directory("outside");
  WriteFileBytes("outside/victim.txt", "precious");
  std::filesystem::create_symlink("outside/victim.txt", "qr.log");
  LogMessage("echo owned", 0);
  EXPECT_EQ(ReadFileBytes("outside/victim.txt"), "precious");
  EXPECT_TRUE(std::filesystem::is_symlink("qr.log"));

  // A FIFO without a reader would hold an open for writing for good; it is refused at once.
  std::filesystem::remove("qr.log");
  ASSERT_EQ(::mkfifo("qr.log", 0666), 0);
  LogMessage("lost", 0);
  EXPECT_TRUE(std::filesystem::is_fifo("qr.log"));
}

TEST_F(ActivityLogTest, DeletingTheLogRemovesAPlantedLinkAndNeverItsTarget) {
  WriteFileBytes("qr.log", "old run");
  DeleteLogFile();
  EXPECT_FALSE(std::filesystem::exists("qr.log"));
  DeleteLogFile();  // nothing to delete: nothing happens

  std::filesystem::create_directory("outside");
  WriteFileBytes("outside/victim.txt", "precious");
  std::filesystem::create_symlink("outside/victim.txt", "qr.log");
  DeleteLogFile();
  EXPECT_FALSE(std::filesystem::is_symlink("qr.log"));
  EXPECT_EQ(ReadFileBytes("outside/victim.txt"), "precious");
}

// One holder at a time, in one process as in two: a second lock on the directory is refused
// and names the holder's process from the file, which is never deleted and names nobody once
// the holder has given the lock up.
TEST(RunLockTest, OneHolderAtATimeNamedInTheRefusal) {
  ScopedTempDir dir;
  const std::string pid = std::to_string(::getpid());
  {
    const RunLock first;
    ASSERT_TRUE(first.held());
    EXPECT_EQ(first.Refusal("D"), "");
    EXPECT_EQ(ReadFileBytes(kRunLockFileName), pid + "\n");
    const RunLock second;
    EXPECT_FALSE(second.held());
    EXPECT_EQ(second.Refusal("/runs/a"),
              "the directory /runs/a is in use by another run (process " + pid + ")");
  }
  EXPECT_EQ(ReadFileBytes(kRunLockFileName), "");
  EXPECT_TRUE(RunLock().held());

  // A holder that has not named itself (yet) is refused all the same, without a process.
  for (const char* content : {"", "12", "x1\n", "99999999999999999999\n"}) {
    SCOPED_TRACE(content);
    WriteFileBytes(kRunLockFileName, content);
    const int other = ::open(kRunLockFileName, O_RDWR | O_CLOEXEC);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    const RunLock refused;
    EXPECT_FALSE(refused.held());
    EXPECT_EQ(refused.Refusal("D"), "the directory D is in use by another run");
    ::close(other);
  }
}

// Something planted under the lock file's name is neither followed nor taken for the lock:
// the lock is refused with the reason, and what was planted stays as it was.
TEST(RunLockTest, NothingPlantedUnderTheNameIsFollowedOrLocked) {
  ScopedTempDir dir;
  std::filesystem::create_directory("outside");
  WriteFileBytes("outside/victim.txt", "precious");
  const struct {
    const char* name;
    void (*plant)();
    const char* reason;
  } cases[] = {
      {"a symbolic link",
       [] { std::filesystem::create_symlink("outside/victim.txt", kRunLockFileName); },
       "Too many levels of symbolic links"},
      {"a directory", [] { std::filesystem::create_directory(kRunLockFileName); },
       "Is a directory"},
      {"a FIFO", [] { ASSERT_EQ(::mkfifo(kRunLockFileName, 0666), 0); }, "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(kRunLockFileName);
    c.plant();
    const RunLock lock;
    EXPECT_FALSE(lock.held());
    EXPECT_EQ(lock.Refusal("D"), std::string("cannot lock the directory D: qr.lock: ") + c.reason);
    EXPECT_EQ(ReadFileBytes("outside/victim.txt"), "precious");
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(kRunLockFileName)));
  }
}

TEST(LogSafeTextTest, WritesControlBytesAsPercentEscapesAndCutsLongTexts) {
  const std::string longest(kLogTextLimit, 'u');
  const std::string almost(kLogTextLimit - 1, 'u');
  struct {
    const char* name;
    std::string text;
    std::string logged;
  } const cases[] = {
      // name, text, as logged
      {"plain text stays", "http://a.b/x y.html", "http://a.b/x y.html"},
      {"line feed", "/ok.html\nThu Mar 06 14:05:09 1997   - x",
       "/ok.html%0AThu Mar 06 14:05:09 1997   - x"},
      {"CR, tab, escape", "a\rb\tc\x1b[2J", "a%0Db%09c%1B[2J"},
      {"NUL and DEL", std::string("a\0b\x7f", 4), "a%00b%7F"},
      {"the edges: 0x1F and 0x7F escaped, 0x20 and 0x7E kept", "\x1f\x20\x7e\x7f", "%1F ~%7F"},
      {"bytes from 128 up stay", "\xE4\xB8\xAD\xff", "\xE4\xB8\xAD\xff"},
      {"C1 controls in UTF-8: CSI, the edges",
       "a\xC2\x9B"
       "2J\xC2\x80\xC2\x9F",
       "a%C2%9B2J%C2%80%C2%9F"},
      {"U+00A0 stays, and a C2 before DEL", "\xC2\xA0\xC2\x7F", "\xC2\xA0\xC2%7F"},
      {"C1 bytes that are not UTF-8 stay", "\x9B\xC3\x9B\xC2", "\x9B\xC3\x9B\xC2"},
      {"a C1 character cut at the end stays cut", almost + "\xC2\x9B", almost + "\xC2"},
      {"a percent sign stays", "%0A", "%0A"},
      {"the longest text stays whole", longest, longest},
      {"a longer one is cut", longest + "cut", longest},
      {"cut before escaping", almost + "\n\n", almost + "%0A"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LogSafeText(c.text), c.logged);
  }
}

TEST(LogSafeTextTest, WithinARoomAnEscapeIsKeptWholeOrLeftOut) {
  struct {
    std::string text;
    std::size_t room;
    std::string logged;
    // clang-format off
  } const cases[] = {
      // text, room, as logged
      {"abcdef", 4, "abcd"},
      {"ab\ncd", 6, "ab%0Ac"},
      {"ab\ncd", 4, "ab"},  // "%0A" does not fit after "ab" and is not cut in two
      {"ab\ncd", 5, "ab%0A"},
      {"\n\n\n", 8, "%0A%0A"},
      {"a\xC2\x9B", 6, "a"},  // "%C2%9B" is kept whole or left out
      {"a\xC2\x9B", 7, "a%C2%9B"},
      {"ab", 0, ""},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " in " + std::to_string(c.room));
    EXPECT_EQ(LogSafeTextWithin(c.text, c.room), c.logged);
  }
}

}  // namespace
