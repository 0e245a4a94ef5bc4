#include "log/activity_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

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
    // LogMessage appends, so without the removal the second case would read the first one's line
    // as well.
    std::remove("qr.log");
    LogMessage("x", c.level);
    EXPECT_EQ(Log(), std::string("Thu Mar 06 14:05:09 1997  ") + c.indent + " - x\r\n");
  }
}

TEST_F(ActivityLogTest, EmptyMessageWritesOnlyTheLineEnd) {
  LogMessage("", 2);
  EXPECT_EQ(Log(), "\r\n");
}

// The line after the break gets no time or indent of its own.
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

// Opening the log must not follow a symbolic link out of the directory, and must not block. The
// link and the FIFO have to survive, which shows that the line was dropped rather than the
// obstacle replaced.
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

// Deletion acts on the name itself: the link goes and the file it points to keeps its bytes.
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

// ---------------------------------------------------------------------------------------------
// The log kept open while a KeptLogFile lives: one descriptor for the lines of all holders, a
// log that has gone from under the name followed as an open for each line would follow it.

std::size_t OpenDescriptorCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

using KeptLogFileTest = LogFixture;

TEST_F(KeptLogFileTest, TheLinesOfOverlappingHoldersGoToOneDescriptorClosedWithTheLast) {
  const std::size_t before = OpenDescriptorCount();
  {
    const KeptLogFile run;
    LogMessage("one", 0);
    EXPECT_EQ(OpenDescriptorCount(), before + 1);
    {
      const KeptLogFile another;
      LogMessage("two", 1);
      EXPECT_EQ(OpenDescriptorCount(), before + 1);
    }
    LogMessage("three", 2);
    EXPECT_EQ(OpenDescriptorCount(), before + 1);
  }
  EXPECT_EQ(OpenDescriptorCount(), before);
  LogMessage("four", 3);  // opened for the line and closed again
  EXPECT_EQ(OpenDescriptorCount(), before);
  EXPECT_EQ(Log(), StampedLine(0, "one") + StampedLine(1, "two") + StampedLine(2, "three") +
                       StampedLine(3, "four"));
  EXPECT_EQ(LogWriteError(), 0);
}

// Between two lines the log is changed under its name; the second line goes where an open of
// the name would have put it, and the file held open before keeps what it had. What is planted
// under the name is neither followed nor written, and the line is lost as an open would lose it;
// once the name is free again, the next line makes a log of its own. The rows that lose a line
// come last: the first loss is the one LogWriteError keeps.
TEST_F(KeptLogFileTest, ALogChangedUnderItsNameIsFollowedAtTheNextLine) {
  struct Row {
    const char* name;
    void (*change)();
    const char* before;  // what the log under the name holds before the second line
    bool lost;           // the second line is lost: no regular file is under the name
  };
  const std::string first = StampedLine(0, "first");
  const std::string second = StampedLine(0, "second");
  const Row rows[] = {
      {"deleted", [] { std::filesystem::remove(kLogFileName); }, "", false},
      {"moved away", [] { std::filesystem::rename(kLogFileName, "moved.log"); }, "", false},
      {"replaced by another file",
       [] {
         WriteFileBytes("other.log", "other\r\n");
         std::filesystem::rename("other.log", kLogFileName);
       },
       "other\r\n", false},
      {"emptied in place", [] { std::filesystem::resize_file(kLogFileName, 0); }, "", false},
      {"replaced by a link",
       [] {
         std::filesystem::remove(kLogFileName);
         std::filesystem::create_symlink("outside/victim.txt", kLogFileName);
       },
       "", true},
      {"replaced by a FIFO",
       [] {
         std::filesystem::remove(kLogFileName);
         ASSERT_EQ(::mkfifo(kLogFileName, 0666), 0);
       },
       "", true},
  };
  std::filesystem::create_directory("outside");
  WriteFileBytes("outside/victim.txt", "precious");
  const KeptLogFile run;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove_all(kLogFileName);
    std::filesystem::remove("moved.log");
    LogMessage("first", 0);
    row.change();
    LogMessage("second", 0);
    EXPECT_EQ(LogWriteError() != 0, row.lost);
    if (row.lost) {
      EXPECT_FALSE(std::filesystem::is_regular_file(std::filesystem::symlink_status(kLogFileName)));
      EXPECT_EQ(ReadFileBytes("outside/victim.txt"), "precious");
      std::filesystem::remove(kLogFileName);
      LogMessage("third", 0);
      EXPECT_EQ(Log(), StampedLine(0, "third"));
      continue;
    }
    EXPECT_EQ(Log(), row.before + second);
    if (std::filesystem::exists("moved.log")) {
      EXPECT_EQ(ReadFileBytes("moved.log"), first);
    }
  }
}

// Lines of several threads at once are each written whole, none lost.
TEST_F(KeptLogFileTest, LinesOfSeveralThreadsStayWhole) {
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  {
    const KeptLogFile run;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([t] {
        for (int i = 0; i < kLines; ++i)
          LogMessage("thread " + std::to_string(t) + " line " + std::to_string(i), 2);
      });
    for (std::thread& thread : threads) thread.join();
  }
  const std::string log = Log();
  std::size_t whole = 0;
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kLines; ++i)
      whole +=
          log.find(StampedLine(2, "thread " + std::to_string(t) + " line " + std::to_string(i))) !=
          std::string::npos;
  EXPECT_EQ(whole, std::size_t{kThreads * kLines});
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), kThreads * kLines);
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

// Pins down which bytes are escaped and that the cut comes first. With kLogTextLimit - 1 letters
// and two line feeds, the cut drops the second line feed and the first becomes %0A, so the logged
// text is two characters longer than the limit. In the same way a C1 character split by the cut
// leaves its lone C2 byte, which stays as it is.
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

// The room counts characters after escaping. "ab", "%0A" and "c" fill 6 exactly; with room for 4
// the text ends at "ab", and the letters behind the line feed are not moved up into the gap. Three
// line feeds need 9, so a room of 8 holds two.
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
