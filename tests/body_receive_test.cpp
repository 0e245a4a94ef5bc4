// The body loop on a scripted stream: what each receive brings is exact, so the chunking, the
// tag cutting across receives and the ends of a body are seen without pauses or real time-outs.

#include "engine/body_receive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/crawl_context.h"
#include "engine/stop_flag.h"
#include "tests/support/engine_scope.h"
#include "tests/support/log_lines.h"
#include "tests/support/recording_surface.h"
#include "tests/support/scripted_stream.h"
#include "tests/support/temp_dir.h"

namespace {

using Lines = std::vector<std::string>;

// The byte counts told to the observer, in order.
class BodyCounts : public CrawlObserver {
 public:
  void BodyReceived(std::size_t bytes) override { sizes.push_back(bytes); }
  std::vector<std::size_t> sizes;
};

// A body of a page at http://127.0.0.1:8080, ".gif" wanted.
class BodyReceiveTest : public ::testing::Test {
 protected:
  void SetUp() override { surface_.ListAdd(IDC_EXT_LIST, ".gif"); }

  void Read(const std::string& path, const std::string& contentType) {
    CrawlContext context(settings_);
    ReadBody(surface_, stream_, BodyPage{"127.0.0.1", path, 8080, false}, contentType, 1, context,
             counts_);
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
  EXPECT_EQ(stream_.Unread(), std::string(1000, '2'));
}

// A receive that times out, fails or finds the connection closed ends the body with what came;
// only a time-out says so, naming the host and the run's receive time-out.
TEST_F(BodyReceiveTest, AReceiveThatBringsNoDataEndsTheBodyWithWhatCame) {
  settings_.net.receiveMs = 300;
  const struct {
    const char* name;
    ReceiveOutcome outcome;
    Lines lines;
    // clang-format off
  } cases[] = {
      {"time-out", ReceiveOutcome::TimedOut,
       {"Timed out after 300 ms waiting for data from 127.0.0.1", "Read 3 bytes"}},
      {"closed", ReceiveOutcome::Closed, {"Read 3 bytes"}},
      {"failed", ReceiveOutcome::Failed, {"Read 3 bytes"}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    stream_ = ScriptedStream();
    stream_.Give("abc").Answer(c.outcome).Give("late");
    Read("/stall", "text/plain");
    EXPECT_EQ(LogMessagesAt(2), c.lines);
    EXPECT_EQ(ReadFileBytes("127.0.0.1/stall/index.html"), "abc");
    EXPECT_EQ(stream_.Unread(), "late");
  }
}

}  // namespace
