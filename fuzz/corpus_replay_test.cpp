// Replays every committed seed of every fuzz target through the target's body, so the
// properties the fuzzers check hold for the seeds in every ordinary test run.
#include "fuzz/targets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Target {
  const char* name;  // folder under fuzz/corpus
  int (*body)(const std::uint8_t*, std::size_t);
};

// clang-format off
const Target kTargets[] = {
    {"analyze_tag", FuzzAnalyzeTag},   {"tag_cutter", FuzzTagCutter},
    {"split_url", FuzzSplitUrl},       {"read_http_header", FuzzReadHttpHeader},
    {"local_path", FuzzLocalPath},     {"list_file", FuzzListFile},
    {"html_links", FuzzHtmlLinks},     {"srcset", FuzzSrcset},
    {"css_links", FuzzCssLinks},       {"web_url", FuzzWebUrl},
    {"robots", FuzzRobots},            {"link_conversion", FuzzLinkConversion},
    {"resolve_location", FuzzResolveLocation}, {"body_writer", FuzzBodyWriter},
    {"tls_read", FuzzTlsRead},         {"filladdr_host", FuzzFilladdrHost},
    {"framed_body", FuzzFramedBody},   {"http_date", FuzzHttpDate},
    {"command_line", FuzzCommandLine}, {"progress_line", FuzzProgressLine},
    {"archived_response", FuzzArchivedResponse}, {"text_decoding", FuzzTextDecoding},
};
// clang-format on

void PrintTo(const Target& target, std::ostream* out) { *out << target.name; }

// Records the failure and returns, so the target carries on after a broken property and the
// remaining seeds still run.
void RecordBrokenProperty(const char* message) { ADD_FAILURE() << message; }

std::vector<fs::path> SeedsOf(const char* target) {
  std::vector<fs::path> seeds;
  // Throws when the folder does not exist, so a target listed without one fails its test.
  for (const auto& entry : fs::directory_iterator(fs::path(QUORREL_FUZZ_CORPUS_DIR) / target))
    if (entry.is_regular_file()) seeds.push_back(entry.path());
  // Directory iteration has no set order; sorting replays the seeds in the same order each time.
  std::sort(seeds.begin(), seeds.end());
  return seeds;
}

class FuzzReplayTest : public ::testing::TestWithParam<Target> {
 protected:
  // Set before each test and taken back after it, so a broken property is reported as a test
  // failure only while this fixture is in use.
  void SetUp() override { SetFuzzFailureHandler(RecordBrokenProperty); }
  void TearDown() override { SetFuzzFailureHandler(nullptr); }

  ScopedTempDir dir_;  // the targets log and make "DOWNLOADS" in the current directory
};

TEST_P(FuzzReplayTest, EverySeedKeepsTheTargetsProperties) {
  const std::vector<fs::path> seeds = SeedsOf(GetParam().name);
  // Without this the loop over an empty folder would pass having checked nothing.
  ASSERT_FALSE(seeds.empty()) << "no seed corpus for " << GetParam().name;
  for (const auto& seed : seeds) {
    // Adds the seed's file name to each failure in this round, which the message passed to the
    // handler does not carry.
    SCOPED_TRACE(seed.filename().string());
    const std::string bytes = ReadFileBytes(seed);
    EXPECT_EQ(GetParam().body(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
              0);
  }
}

// Runs the test once for each row of kTargets. The row's name becomes part of the test name, where
// GoogleTest accepts only letters, digits and underscores and wants no duplicates, so a new row
// must keep to that.
INSTANTIATE_TEST_SUITE_P(Corpora, FuzzReplayTest, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
