// The runner's command line, read without starting a process.

#include "cli/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Arguments = std::vector<std::string>;

// What a command line leaves in the options that tell a run apart from the window's start-up.
struct Expected {
  std::string depth = "3";
  bool keepSources = true;
  bool keepImages = true;
  bool siteTree = true;
  std::vector<std::string> extensions;
  bool noPauses = false;
  bool quiet = false;
  long long maxFileSize = 0;
  long long maxTimeSeconds = 0;
  std::vector<std::string> urls;
  bool https = false;
  std::string caCertificate;
  bool noCheckCertificate = false;
};

void ExpectOptions(const RunnerOptions& options, const Expected& expected) {
  EXPECT_EQ(options.depth, expected.depth);
  EXPECT_EQ(options.keepSources, expected.keepSources);
  EXPECT_EQ(options.keepImages, expected.keepImages);
  EXPECT_EQ(options.siteTree, expected.siteTree);
  EXPECT_EQ(options.extensions, expected.extensions);
  EXPECT_EQ(options.noPauses, expected.noPauses);
  EXPECT_EQ(options.quiet, expected.quiet);
  EXPECT_EQ(options.maxFileSize, expected.maxFileSize);
  EXPECT_EQ(options.maxTimeSeconds, expected.maxTimeSeconds);
  EXPECT_EQ(options.urls, expected.urls);
  EXPECT_EQ(options.https, expected.https);
  EXPECT_EQ(options.caCertificate, expected.caCertificate);
  EXPECT_EQ(options.noCheckCertificate, expected.noCheckCertificate);
}

TEST(ParseCommandLineTest, RunOptionsAndUrls) {
  auto with = [](auto change) {
    Expected e;
    change(e);
    return e;
  };
  struct Case {
    Arguments arguments;
    Expected expected;
  };
  // clang-format off
  const Case cases[] = {
      {{}, {}},
      {{"http://a/"}, with([](Expected& e) { e.urls = {"http://a/"}; })},
      {{"-d", "2", "http://a/", "--flat", "http://b/"},
       with([](Expected& e) {
         e.depth = "2";
         e.siteTree = false;
         e.urls = {"http://a/", "http://b/"};
       })},
      // The depth is taken as typed; the engine judges it when the run begins.
      {{"--depth", "-1"}, with([](Expected& e) { e.depth = "-1"; })},
      {{"--depth=26"}, with([](Expected& e) { e.depth = "26"; })},
      {{"--depth="}, with([](Expected& e) { e.depth = ""; })},
      {{"-d", "7", "-d", "9"}, with([](Expected& e) { e.depth = "9"; })},
      {{"--no-sources", "--no-images", "--no-pauses", "-q"},
       with([](Expected& e) {
         e.keepSources = false;
         e.keepImages = false;
         e.noPauses = true;
         e.quiet = true;
       })},
      {{"--quiet"}, with([](Expected& e) { e.quiet = true; })},
      {{"--ext", ".PNG"}, with([](Expected& e) { e.extensions = {".PNG"}; })},
      {{"--ext=.gif,,.png,"}, with([](Expected& e) { e.extensions = {".gif", ".png"}; })},
      {{"--ext", ".gif", "--ext", "png"}, with([](Expected& e) { e.extensions = {"png"}; })},
      {{"--max-file-size", "1500", "--max-time", "30"}, with([](Expected& e) {
         e.maxFileSize = 1500;
         e.maxTimeSeconds = 30;
       })},
      {{"--max-file-size=2k"}, with([](Expected& e) { e.maxFileSize = 2048; })},
      {{"--max-file-size", "3M"}, with([](Expected& e) { e.maxFileSize = 3LL << 20; })},
      {{"--max-file-size", "1g"}, with([](Expected& e) { e.maxFileSize = 1LL << 30; })},
      {{"--max-time=1"}, with([](Expected& e) { e.maxTimeSeconds = 1; })},
      // "--" ends the options; after it even "-q" is a URL.
      {{"--", "-q", "--flat"}, with([](Expected& e) { e.urls = {"-q", "--flat"}; })},
      {{"-q", "--", "--"}, with([](Expected& e) {
         e.quiet = true;
         e.urls = {"--"};
       })},
      {{""}, with([](Expected& e) { e.urls = {""}; })},
      {{"--https", "https://a/"}, with([](Expected& e) {
         e.https = true;
         e.urls = {"https://a/"};
       })},
      {{"--ca-certificate", "-ca.pem", "--no-check-certificate"}, with([](Expected& e) {
         e.caCertificate = "-ca.pem";
         e.noCheckCertificate = true;
       })},
      {{"--ca-certificate=a.pem", "--ca-certificate", "b.pem"},
       with([](Expected& e) { e.caCertificate = "b.pem"; })},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const ParsedCommandLine parsed = ParseCommandLine(c.arguments);
    EXPECT_EQ(parsed.action, CommandLineAction::Run) << parsed.error;
    ExpectOptions(parsed.options, c.expected);
  }
}

TEST(ParseCommandLineTest, HelpAndVersionWinOverWhatFollows) {
  const struct {
    Arguments arguments;
    CommandLineAction action;
  } cases[] = {
      {{"-h"}, CommandLineAction::ShowHelp},
      {{"--no-pauses", "--help", "http://127.0.0.1/"}, CommandLineAction::ShowHelp},
      {{"--help", "--frobnicate"}, CommandLineAction::ShowHelp},
      {{"--version"}, CommandLineAction::ShowVersion},
      {{"--version", "-h"}, CommandLineAction::ShowVersion},
      // A usage error before them comes first, as the arguments are read in order.
      {{"--frobnicate", "--help"}, CommandLineAction::UsageError},
      // After "--" they are URLs.
      {{"--", "--help"}, CommandLineAction::Run},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    EXPECT_EQ(ParseCommandLine(c.arguments).action, c.action);
  }
}

TEST(ParseCommandLineTest, UsageErrorsSayWhatWasWrong) {
  const struct {
    Arguments arguments;
    const char* error;
  } cases[] = {
      {{"--frobnicate"}, "unknown option --frobnicate"},
      {{"-x", "http://127.0.0.1/"}, "unknown option -x"},
      {{"-"}, "unknown option -"},
      {{"-dq"}, "unknown option -dq"},
      {{"-d"}, "option -d needs a value"},
      {{"--depth"}, "option --depth needs a value"},
      {{"--ext"}, "option --ext needs a value"},
      {{"--ext", ","}, "option --ext needs at least one extension"},
      {{"--ext="}, "option --ext needs at least one extension"},
      {{"--flat=yes"}, "option --flat takes no value"},
      {{"--quiet="}, "option --quiet takes no value"},
      {{"-d=2"}, "unknown option -d=2"},  // short options never carry their value inline
      {{"--ca-certificate"}, "option --ca-certificate needs a file"},
      {{"--ca-certificate="}, "option --ca-certificate needs a file"},
      {{"--https=yes"}, "option --https takes no value"},
      {{"--no-check-certificate=1"}, "option --no-check-certificate takes no value"},
      {{"--max-file-size"}, "option --max-file-size needs a value"},
      {{"--max-time"}, "option --max-time needs a value"},
      {{"--max-file-size", "0"},
       "option --max-file-size needs a size of bytes: N, NK, NM or NG, not \"0\""},
      {{"--max-file-size=12x"},
       "option --max-file-size needs a size of bytes: N, NK, NM or NG, not \"12x\""},
      {{"--max-file-size", "-5"},
       "option --max-file-size needs a size of bytes: N, NK, NM or NG, not \"-5\""},
      {{"--max-file-size", "K"},
       "option --max-file-size needs a size of bytes: N, NK, NM or NG, not \"K\""},
      {{"--max-file-size", "5000000000G"},
       "option --max-file-size needs a size of bytes: N, NK, NM or NG, not \"5000000000G\""},
      {{"--max-time", "0"}, "option --max-time needs a whole number of seconds, not \"0\""},
      {{"--max-time", "1.5"}, "option --max-time needs a whole number of seconds, not \"1.5\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const ParsedCommandLine parsed = ParseCommandLine(c.arguments);
    EXPECT_EQ(parsed.action, CommandLineAction::UsageError);
    EXPECT_EQ(parsed.error, c.error);
  }
}

TEST(SplitExtensionListTest, DropsEmptyItems) {
  const struct {
    const char* list;
    std::vector<std::string> items;
  } cases[] = {
      {"", {}},
      {",", {}},
      {",,,", {}},
      {".gif", {".gif"}},
      {".gif,.jpg", {".gif", ".jpg"}},
      {",.gif,,.jpg,", {".gif", ".jpg"}},
      {" .gif , jpg", {" .gif ", " jpg"}},  // kept as typed; Add Ext's rule judges them
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(SplitExtensionList(c.list), c.items);
  }
}

}  // namespace
