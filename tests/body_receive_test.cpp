// The body loop on a scripted stream: what each receive brings is exact, so the chunking, the
// tag cutting across receives and the ends of a body are seen without pauses or real time-outs.

#include "engine/retrieval/body_receive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "engine/context/crawl_context.h"
#include "engine/context/stop_flag.h"
#include "engine/placement/body_files.h"
#include "tests/support/engine_scope.h"
#include "tests/support/log_lines.h"
#include "tests/support/recording_surface.h"
#include "tests/support/scripted_stream.h"
#include "tests/support/temp_dir.h"

namespace {

using Lines = std::vector<std::string>;

// The byte counts and the outcomes told to the observer, in order.
class BodyCounts : public CrawlObserver {
 public:
  void BodyReceived(std::size_t bytes) override { sizes.push_back(bytes); }
  void RetrievalEnded(RetrievalOutcome outcome) override { outcomes.push_back(outcome); }
  void QuotaReached() override { quotaReachedAfter.push_back(sizes.size()); }
  std::vector<std::size_t> sizes;
  std::vector<RetrievalOutcome> outcomes;
  std::vector<std::size_t> quotaReachedAfter;  // the number of chunks told before each call
};

using Outcomes = std::vector<RetrievalOutcome>;

// A body of a page at http://127.0.0.1:8080, ".gif" wanted.
class BodyReceiveTest : public ::testing::Test {
 protected:
  void SetUp() override { surface_.ListAdd(IDC_EXT_LIST, ".gif"); }

  void Read(const std::string& path, const std::string& contentType,
            long long contentLength = kNoContentLength) {
    CrawlContext context(settings_);
    ReadBody(surface_, stream_, BodyPage{"127.0.0.1", path, 8080, false}, contentType, 1, context,
             counts_, contentLength);
  }
  static std::string Url(const std::string& path) { return "http://127.0.0.1:8080" + path; }
  // The byte counts shown after "Parse".
  Lines CountsShown() {
    Lines shown = surface_.TextsOf(IDC_STATUS);
    EXPECT_FALSE(shown.empty());
    if (!shown.empty()) {
      EXPECT_EQ(shown.front(), "Parse");
      shown.erase(shown.begin());
    }
    return shown;
  }

  EngineTestScope engine_;
  ScopedTempDir dir_;
  CrawlSettings settings_ = TestSettings();
  ScriptedStream stream_;
  RecordingSurface surface_;
  BodyCounts counts_;
};

// Each receive is handed on as it came, in chunks of at most 1,000 bytes: a piece of 1,300 bytes
// is one chunk of 1,000 and one of 300, whether it comes in one receive or, with receives of
// 1,000 bytes, in two.
TEST_F(BodyReceiveTest, ChunksAreCountedAsEachReceiveBringsThem) {
  for (std::size_t receiveSize : {kMaxReceiveSize, std::size_t{1000}}) {
    SCOPED_TRACE(receiveSize);
    ScopedTempDir dir;
    RecordingSurface surface;
    stream_ = ScriptedStream();
    stream_.Give(std::string(700, 'a')).Give(std::string(1300, 'b')).Give(std::string(500, 'c'));
    counts_.sizes.clear();
    settings_.retrieval.receiveSize = receiveSize;
    CrawlContext context(settings_);
    ReadBody(surface, stream_, BodyPage{"127.0.0.1", "/big.bin", 0, false},
             "application/octet-stream", 1, context, counts_);
    EXPECT_EQ(surface.TextsOf(IDC_STATUS),
              (Lines{"Parse", "700 bytes", "1700 bytes", "2000 bytes", "2500 bytes"}));
    EXPECT_EQ(counts_.sizes, (std::vector<std::size_t>{700, 1000, 300, 500}));
    EXPECT_EQ(ReadFileBytes("127.0.0.1/big.bin"),
              std::string(700, 'a') + std::string(1300, 'b') + std::string(500, 'c'));
    EXPECT_EQ(LogLines(), Lines{LogLine(2, "Read 2500 bytes")});
  }
}

TEST_F(BodyReceiveTest, TagsAreCutAcrossReceivesAndAtTheirLimits) {
  const std::string longTag = "<img src=\"long.gif\" alt=\"" + std::string(600, 'a') + "\">";
  const std::string lateTag = "<img alt=\"" + std::string(600, 'a') + "\" src=\"late.gif\">";
  const std::string withNul("<img src=\"a.gif\">\0<img src=\"lost.gif\">", 37);
  stream_.Give("<img sr")
      .Give("c=\"split.gif\">" + longTag)
      .Give(lateTag)
      .Give(withNul)
      .Give("<img src=\"after.gif\">");
  Read("/p.html", "text/html");
  EXPECT_EQ(surface_.Entries(IDC_TOKEN_LIST),
            (Lines{Url("/split.gif"), Url("/long.gif"), Url("/a.gif"), Url("/after.gif")}));
}

TEST_F(BodyReceiveTest, StopDuringTheBodyKeepsWhatWasStored) {
  stream_.Give(std::string(1000, '1')).Give(std::string(1000, '2'));
  surface_.onText = [](int control, const std::string& text) {
    if (control == IDC_STATUS && text == "1000 bytes") g_bStop = 1;
  };
  Read("/b.bin", "image/gif");
  EXPECT_EQ(ReadFileBytes("127.0.0.1/b.bin"), std::string(1000, '1'));
  EXPECT_EQ(LogMessagesAt(2), Lines{});
  // The second piece had come: it is taken, since a stop ends only a wait, and dropped unstored.
  EXPECT_EQ(stream_.Unread(), "");
  EXPECT_EQ(counts_.outcomes, Outcomes{RetrievalOutcome::Stopped});
}

// A stop pressed after the last chunk, when the server's close has come already, cuts nothing:
// the receive that finds the close takes it, and the body ends whole with its "Read" line. Only
// a receive that would wait for more is cancelled.
TEST_F(BodyReceiveTest, StopAfterTheLastChunkWithTheCloseThereEndsTheBodyWhole) {
  stream_.Give(std::string(1500, 'w'));
  surface_.onText = [](int control, const std::string& text) {
    if (control == IDC_STATUS && text == "1500 bytes") g_bStop = 1;
  };
  Read("/w.bin", "image/gif");
  EXPECT_EQ(ReadFileBytes("127.0.0.1/w.bin"), std::string(1500, 'w'));
  EXPECT_EQ(LogMessagesAt(2), Lines{"Read 1500 bytes"});
  EXPECT_EQ(counts_.outcomes, Outcomes{RetrievalOutcome::Stored});

  ScopedTempDir dir;
  counts_.outcomes.clear();
  stream_ = ScriptedStream();
  stream_.Give(std::string(1500, 'w')).Answer(ReceiveOutcome::TimedOut);  // the close is late
  Read("/late.bin", "image/gif");
  EXPECT_EQ(counts_.outcomes, Outcomes{RetrievalOutcome::Stopped});
}

// The chunk that brings the run's body bytes to its quota is stored and its tags read; then the
// run stops as at STOP: the body ends at the next chunk, without its "Read" line, and the run
// says why. The quota counts over every body of the run.
TEST_F(BodyReceiveTest, TheChunkThatReachesTheQuotaIsTheLastOne) {
  settings_.limits.quotaBytes = 2000;
  CrawlContext context(settings_);
  stream_.Give(std::string(1000, 'a'));
  ReadBody(surface_, stream_, BodyPage{"127.0.0.1", "/first.bin", 8080, false}, "image/gif", 1,
           context, counts_);
  EXPECT_EQ(LogMessagesAt(2), Lines{"Read 1000 bytes"});
  EXPECT_EQ(g_bStop, 0);

  stream_ = ScriptedStream();
  const std::string second = "<img src=\"x.gif\">" + std::string(1400, 'b') + "<img src=\"y.gif\">";
  stream_.Give(second).Give("more");
  ReadBody(surface_, stream_, BodyPage{"127.0.0.1", "/second.html", 8080, false}, "text/html", 1,
           context, counts_);
  EXPECT_EQ(LogMessagesAt(0), Lines{"Quota of 2000 bytes reached: the run stops"});
  EXPECT_EQ(g_bStop, kStopByRunLimit);
  EXPECT_EQ(counts_.sizes, (std::vector<std::size_t>{1000, 1000}));
  EXPECT_EQ(counts_.quotaReachedAfter, std::vector<std::size_t>{2});
  EXPECT_EQ(ReadFileBytes("127.0.0.1/second.html"), second.substr(0, 1000));
  EXPECT_EQ(surface_.Entries(IDC_TOKEN_LIST), Lines{Url("/x.gif")});
  EXPECT_EQ(stream_.Unread(), "more");
  int readLines = 0;
  for (const auto& line : LogMessagesAt(2)) readLines += line.rfind("Read ", 0) == 0;
  EXPECT_EQ(readLines, 1) << "only the first body's";
  EXPECT_EQ(counts_.outcomes, (Outcomes{RetrievalOutcome::Stored, RetrievalOutcome::Stopped}));

  // A STOP pressed before the quota is reached stays what stopped the run.
  g_bStop = kStopPressed;
  RunLimits limits(settings_.limits);
  EXPECT_TRUE(limits.CountBodyBytes(5000));
  EXPECT_EQ(g_bStop, kStopPressed);
}

// A receive that times out, fails or finds the connection closed ends the body with what came.
// A body that came whole (to its Content-Length, or without one to a close) ends with its "Read"
// line and is stored; a time-out says so and is a network failure unless the body was whole; a
// close short of the Content-Length or a failed receive before it is said in place of the "Read"
// line, naming a reset, the system's reason or OpenSSL's.
TEST_F(BodyReceiveTest, AReceiveThatBringsNoDataEndsTheBodyWithWhatCame) {
  settings_.net.receiveMs = 300;
  using Kind = ReceiveFailure::Kind;
  constexpr long long kNone = kNoContentLength;
  const auto network = RetrievalOutcome::NetworkFailure;
  const auto stored = RetrievalOutcome::Stored;
  const struct {
    const char* name;
    ReceiveOutcome outcome;
    Kind failureKind;  // with Failed
    const char* failureReason;
    long long contentLength;
    Lines lines;
    RetrievalOutcome told;
    // clang-format off
  } cases[] = {
      {"time-out", ReceiveOutcome::TimedOut, {}, "", kNone,
       {"Timed out after 300 ms waiting for data from 127.0.0.1", "Read 3 bytes"}, network},
      {"time-out after the whole length", ReceiveOutcome::TimedOut, {}, "", 3,
       {"Timed out after 300 ms waiting for data from 127.0.0.1", "Read 3 bytes"}, stored},
      {"closed", ReceiveOutcome::Closed, {}, "", kNone, {"Read 3 bytes"}, stored},
      // STOP while the body waits for the close after its Content-Length came whole cuts
      // nothing; before that it ends the body without a line.
      {"stopped after the whole length", ReceiveOutcome::Cancelled, {}, "", 3, {"Read 3 bytes"},
       stored},
      {"stopped short of the length", ReceiveOutcome::Cancelled, {}, "", 10, {},
       RetrievalOutcome::Stopped},
      {"closed at the length", ReceiveOutcome::Closed, {}, "", 3, {"Read 3 bytes"}, stored},
      {"closed past the length", ReceiveOutcome::Closed, {}, "", 2, {"Read 3 bytes"}, stored},
      {"closed short of the length", ReceiveOutcome::Closed, {}, "", 10,
       {"Connection closed after 3 of 10 bytes (Content-Length)"}, network},
      {"failed", ReceiveOutcome::Failed, {}, "", kNone,
       {"Receive from 127.0.0.1 failed after 3 bytes"}, network},
      {"reset", ReceiveOutcome::Failed, Kind::Reset, "Connection reset by peer", kNone,
       {"Connection reset after 3 bytes"}, network},
      {"reset short of the length", ReceiveOutcome::Failed,
       Kind::Reset, "Connection reset by peer", 10,
       {"Connection reset after 3 of 10 bytes"}, network},
      {"reset after the whole length", ReceiveOutcome::Failed,
       Kind::Reset, "Connection reset by peer", 3, {"Read 3 bytes"}, stored},
      {"system error", ReceiveOutcome::Failed, Kind::System, "No route to host", 10,
       {"Receive from 127.0.0.1 failed after 3 of 10 bytes: No route to host"}, network},
      {"TLS failure", ReceiveOutcome::Failed,
       Kind::Tls, "decryption failed or bad record mac", kNone,
       {"TLS with 127.0.0.1 failed after 3 bytes: decryption failed or bad record mac"},
       network},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    stream_ = ScriptedStream();
    counts_.outcomes.clear();
    stream_.Give("abc");
    if (c.outcome == ReceiveOutcome::Failed)
      stream_.Fail(ReceiveFailure{c.failureKind, c.failureReason});
    else
      stream_.Answer(c.outcome);
    stream_.Give("late");
    Read("/stall", "text/plain", c.contentLength);
    EXPECT_EQ(LogMessagesAt(2), c.lines);
    EXPECT_EQ(ReadFileBytes("127.0.0.1/stall/index.html"), "abc");
    EXPECT_EQ(stream_.Unread(), "late");
    EXPECT_EQ(counts_.outcomes, Outcomes{c.told});
  }
}

// A file that cannot be opened loses its chunks: an "other" failure, though the body was received
// to its end.
TEST_F(BodyReceiveTest, AFileThatCannotBeOpenedIsAnOtherFailure) {
  WriteFileBytes("127.0.0.1", "a file where the site's directory belongs");
  stream_.Give("abc");
  Read("/blocked.txt", "text/plain");
  EXPECT_EQ(LogMessagesAt(2),
            (Lines{"UNABLE TO OPEN FILE - 127.0.0.1\\blocked.txt", "Read 3 bytes"}));
  EXPECT_EQ(counts_.outcomes, Outcomes{RetrievalOutcome::OtherFailure});
}

// A file that cannot be opened is said once for the body, however many chunks it loses: a
// page of a long body would otherwise write a line of the log for every 1,000 bytes.
TEST_F(BodyReceiveTest, AFileThatCannotBeOpenedIsSaidOnceForTheBody) {
  WriteFileBytes("127.0.0.1", "a file where the site's directory belongs");
  stream_.Give(std::string(2500, 'x')).Give(std::string(1000, 'y'));
  Read("/blocked.bin", "application/octet-stream");
  EXPECT_EQ(LogMessagesAt(2),
            (Lines{"UNABLE TO OPEN FILE - 127.0.0.1\\blocked.bin", "Read 3500 bytes"}));
  EXPECT_EQ(counts_.outcomes, Outcomes{RetrievalOutcome::OtherFailure});
}

// An answer followed by bytes nobody asked for may have been another request's: nothing of it
// stays in the file it went to, which is left empty and marked as cut, so that an update asks
// for it whole should the request asked again store nothing.
TEST_F(BodyReceiveTest, AnAnswerFollowedByBytesNobodyAskedForLeavesItsFileEmptyAndMarked) {
  stream_.Give("STRAY").Fail(ReceiveFailure{ReceiveFailure::Kind::Unrequested, ""});
  Read("/asked.txt", "text/plain", 5);
  EXPECT_EQ(ReadFileBytes("127.0.0.1/asked.txt"), "");
  struct stat status {};
  ASSERT_EQ(::stat("127.0.0.1/asked.txt", &status), 0);
  EXPECT_EQ(status.st_mtim.tv_sec, kCutBodyTime);
  EXPECT_EQ(LogMessagesAt(2),
            Lines{"Response from 127.0.0.1 was followed by bytes nobody asked for"});
  EXPECT_EQ(counts_.outcomes, Outcomes{RetrievalOutcome::NetworkFailure});
}

// A body fetched ahead whose spool could not be written ends as a failed receive with the
// system's errno. Where that errno says files can no longer be stored (a full disk, the quota,
// a read-only file system), the run stops as after a failed write of the body's own file: the
// body's line first, then the one that says why the run stops. Any other errno stops nothing.
TEST_F(BodyReceiveTest, ASpoolThatFoundTheDiskFullStopsTheRunAfterTheBodysLine) {
  const struct {
    int error;
    const char* stopLine;  // nullptr: the run goes on
  } cases[] = {
      {ENOSPC, "Files can no longer be stored here (No space left on device): the run stops"},
      {EDQUOT, "Files can no longer be stored here (Disk quota exceeded): the run stops"},
      {EROFS, "Files can no longer be stored here (Read-only file system): the run stops"},
      {EIO, nullptr},
  };
  for (const auto& c : cases) {
    const std::string reason = std::generic_category().message(c.error);
    SCOPED_TRACE(reason);
    ScopedTempDir dir;
    g_bStop = 0;
    counts_.outcomes.clear();
    stream_ = ScriptedStream();
    stream_.Give("abc").Fail(ReceiveFailure{ReceiveFailure::Kind::System, reason}, c.error);
    Read("/spooled.gif", "image/gif", 10);
    Lines expected{LogLine(2, "Receive from 127.0.0.1 failed after 3 of 10 bytes: " + reason)};
    if (c.stopLine) expected.push_back(LogLine(0, c.stopLine));
    EXPECT_EQ(LogLines(), expected);
    EXPECT_EQ(g_bStop, c.stopLine ? kStopByStorageFailure : 0);
    EXPECT_EQ(counts_.outcomes, Outcomes{RetrievalOutcome::NetworkFailure});
  }
}

}  // namespace
