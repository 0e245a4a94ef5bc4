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
  long long maxUrls = 0;
  long long quota = 0;
  std::vector<std::string> urls;
  bool https = false;
  std::string caCertificate;
  bool noCheckCertificate = false;
  std::string directory;
  bool offlineCopy = false;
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
  EXPECT_EQ(options.maxUrls, expected.maxUrls);
  EXPECT_EQ(options.quota, expected.quota);
  EXPECT_EQ(options.urls, expected.urls);
  EXPECT_EQ(options.https, expected.https);
  EXPECT_EQ(options.caCertificate, expected.caCertificate);
  EXPECT_EQ(options.noCheckCertificate, expected.noCheckCertificate);
  EXPECT_EQ(options.directory, expected.directory);
  EXPECT_EQ(options.offlineCopy, expected.offlineCopy);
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
      {{"--max-urls", "20000", "--quota", "10M"}, with([](Expected& e) {
         e.maxUrls = 20000;
         e.quota = 10LL << 20;
       })},
      {{"--max-u=1", "--quo=1"}, with([](Expected& e) {
         e.maxUrls = 1;
         e.quota = 1;
       })},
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
      // GNU forms: short options joined, with their value joined or next; long ones shortened
      // to any beginning that names no other; options and URLs mixed, the URLs kept in order.
      {{"-qd2"}, with([](Expected& e) { e.quiet = true; e.depth = "2"; })},
      {{"-d2"}, with([](Expected& e) { e.depth = "2"; })},
      {{"-qd", "4"}, with([](Expected& e) { e.quiet = true; e.depth = "4"; })},
      {{"-dq"}, with([](Expected& e) { e.depth = "q"; })},
      {{"-d=2"}, with([](Expected& e) { e.depth = "=2"; })},
      {{"-d", "-q"}, with([](Expected& e) { e.depth = "-q"; })},
      {{"--dep=2"}, with([](Expected& e) { e.depth = "2"; })},
      {{"--dep", "5", "--fl", "--qui"}, with([](Expected& e) {
         e.depth = "5";
         e.siteTree = false;
         e.quiet = true;
       })},
      {{"--no-i", "--no-s", "--no-p", "--no-c"}, with([](Expected& e) {
         e.keepImages = false;
         e.keepSources = false;
         e.noPauses = true;
         e.noCheckCertificate = true;
       })},
      {{"http://a/", "-q", "http://b/", "--", "-c/"}, with([](Expected& e) {
         e.quiet = true;
         e.urls = {"http://a/", "http://b/", "-c/"};
       })},
      {{"-"}, with([](Expected& e) { e.urls = {"-"}; })},
      {{"-P", "out"}, with([](Expected& e) { e.directory = "out"; })},
      {{"-Pout/a", "-q"}, with([](Expected& e) { e.directory = "out/a"; e.quiet = true; })},
      {{"--directory-prefix=/tmp/x"}, with([](Expected& e) { e.directory = "/tmp/x"; })},
      {{"--dir", "d"}, with([](Expected& e) { e.directory = "d"; })},
      // The largest values each numeric option takes.
      {{"--max-time", "9223372036"}, with([](Expected& e) { e.maxTimeSeconds = 9223372036LL; })},
      {{"--max-file-size", "4611686018427387904"},
       with([](Expected& e) { e.maxFileSize = 1LL << 62; })},
      {{"--max-file-size", "4294967296G"}, with([](Expected& e) { e.maxFileSize = 1LL << 62; })},
      {{"--max-file-size", "4398046511104M"},
       with([](Expected& e) { e.maxFileSize = 1LL << 62; })},
      {{"--max-f=0007k"}, with([](Expected& e) { e.maxFileSize = 7168; })},
      {{"--max-urls", "2147483647"}, with([](Expected& e) { e.maxUrls = 2147483647; })},
      {{"--quota", "4294967296G"}, with([](Expected& e) { e.quota = 1LL << 62; })},
      {{"--offline-copy", "-d", "25", "http://a/"}, with([](Expected& e) {
         e.offlineCopy = true;
         e.depth = "25";
         e.urls = {"http://a/"};
       })},
      {{"--off"}, with([](Expected& e) { e.offlineCopy = true; })},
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
      {{"--vers"}, CommandLineAction::ShowVersion},
      {{"-qh"}, CommandLineAction::ShowHelp},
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

// Unknown, ambiguous and misused options are worded as GNU getopt words them; values are judged
// by their options.
TEST(ParseCommandLineTest, UsageErrorsSayWhatWasWrong) {
  const struct {
    Arguments arguments;
    const char* error;
  } cases[] = {
      {{"--frobnicate"}, "unrecognized option '--frobnicate'"},
      {{"--frobnicate=1"}, "unrecognized option '--frobnicate=1'"},
      {{"-x", "http://127.0.0.1/"}, "invalid option -- 'x'"},
      {{"-qx"}, "invalid option -- 'x'"},
      {{"-d"}, "option requires an argument -- 'd'"},
      {{"-q", "-P"}, "option requires an argument -- 'P'"},
      {{"--depth"}, "option '--depth' requires an argument"},
      {{"--dep"}, "option '--depth' requires an argument"},
      {{"--ext"}, "option '--ext' requires an argument"},
      {{"--no"},
       "option '--no' is ambiguous; possibilities: '--no-sources' '--no-images' '--no-pauses' "
       "'--no-check-certificate'"},
      {{"--no-=1"},
       "option '--no-' is ambiguous; possibilities: '--no-sources' '--no-images' '--no-pauses' "
       "'--no-check-certificate'"},
      {{"--max"},
       "option '--max' is ambiguous; possibilities: '--max-file-size' '--max-time' "
       "'--max-urls'"},
      {{"--qu"}, "option '--qu' is ambiguous; possibilities: '--quota' '--quiet'"},
      {{"--flat=yes"}, "option '--flat' doesn't allow an argument"},
      {{"--fl=yes"}, "option '--flat' doesn't allow an argument"},
      {{"--quiet="}, "option '--quiet' doesn't allow an argument"},
      {{"--https=yes"}, "option '--https' doesn't allow an argument"},
      {{"--offline-copy=1"}, "option '--offline-copy' doesn't allow an argument"},
      {{"--ext", ","}, "option --ext needs at least one extension"},
      {{"--ext="}, "option --ext needs at least one extension"},
      {{"--ca-certificate="}, "option --ca-certificate needs a file"},
      {{"-P", ""}, "option --directory-prefix needs a directory"},
      {{"--max-file-size", "0"},
       "option --max-file-size needs a size of bytes: N, NK, NM or NG, not \"0\""},
      {{"--max-file-size=12x"},
       "option --max-file-size needs a size of bytes: N, NK, NM or NG, not \"12x\""},
      {{"--max-file-size", "-5"},
       "option --max-file-size needs a size of bytes: N, NK, NM or NG, not \"-5\""},
      {{"--max-file-size", "K"},
       "option --max-file-size needs a size of bytes: N, NK, NM or NG, not \"K\""},
      {{"--max-file-size", "+5"},
       "option --max-file-size needs a size of bytes: N, NK, NM or NG, not \"+5\""},
      {{"--max-time", "0"}, "option --max-time needs a whole number of seconds, not \"0\""},
      {{"--max-time", "1.5"}, "option --max-time needs a whole number of seconds, not \"1.5\""},
      {{"--max-time", " 5"}, "option --max-time needs a whole number of seconds, not \" 5\""},
      {{"--max-urls"}, "option '--max-urls' requires an argument"},
      {{"--quota"}, "option '--quota' requires an argument"},
      {{"--max-urls", "0"}, "option --max-urls needs a whole number of entries, not \"0\""},
      {{"--max-urls", "-1"}, "option --max-urls needs a whole number of entries, not \"-1\""},
      {{"--max-urls=1e3"}, "option --max-urls needs a whole number of entries, not \"1e3\""},
      {{"--quota", "0"}, "option --quota needs a size of bytes: N, NK, NM or NG, not \"0\""},
      {{"--quota=2T"}, "option --quota needs a size of bytes: N, NK, NM or NG, not \"2T\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const ParsedCommandLine parsed = ParseCommandLine(c.arguments);
    EXPECT_EQ(parsed.action, CommandLineAction::UsageError);
    EXPECT_EQ(parsed.error, c.error);
  }
}

// A value past its option's range is refused before any arithmetic is done with it: none wraps
// into a small value or into "no limit". The steady clock counts nanoseconds in 64 bits, so
// --max-time takes at most 9223372036 seconds.
TEST(ParseCommandLineTest, ValuesPastTheirRangeAreRefused) {
  const struct {
    const char* option;
    const char* value;
  } cases[] = {
      {"--max-time", "9223372037"},
      {"--max-time", "18446744073709551617"},
      {"--max-time", "33333333333333333333"},
      {"--max-time", "99999999999999999999999999999999"},
      {"--max-file-size", "4611686018427387905"},
      {"--max-file-size", "9999999999999999999"},
      {"--max-file-size", "18446744073709551617"},
      {"--max-file-size", "4294967297G"},
      {"--max-file-size", "4398046511105m"},
      {"--max-file-size", "4503599627370497K"},
      {"--max-file-size", "5000000000G"},
      {"--max-urls", "2147483648"},
      {"--max-urls", "18446744073709551617"},
      {"--max-urls", "99999999999999999999999999999999"},
      {"--quota", "4611686018427387905"},
      {"--quota", "18446744073709551617"},
      {"--quota", "4294967297G"},
  };
  ASSERT_EQ(LargestTimeLimitSeconds(), 9223372036LL);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.value);
    const ParsedCommandLine parsed = ParseCommandLine({c.option, c.value});
    EXPECT_EQ(parsed.action, CommandLineAction::UsageError);
    const std::string option = c.option;
    const std::string limit = option == "--max-time"   ? "9223372036 seconds"
                              : option == "--max-urls" ? "2147483647 entries"
                                                       : "4611686018427387904 bytes (4294967296G)";
    EXPECT_EQ(parsed.error, std::string("option ") + c.option + " takes at most " + limit +
                                ", not \"" + c.value + "\"");
  }
}

// --jobs takes 1 to 16; any other value is refused before anything is done with it.
TEST(ParseCommandLineTest, TheJobsCountIsOneToSixteen) {
  const struct {
    Arguments arguments;
    int jobs;  // 0: refused with `error`
    const char* error;
  } cases[] = {
      {{}, 1, ""},
      {{"--jobs", "5"}, 5, ""},
      {{"--jobs=16", "http://a/"}, 16, ""},
      {{"--jobs=16", "--jobs", "1"}, 1, ""},
      {{"--jo", "2"}, 2, ""},
      {{"--jobs", "17"}, 0, "option --jobs takes at most 16 jobs, not \"17\""},
      {{"--jobs", "18446744073709551617"},
       0,
       "option --jobs takes at most 16 jobs, not \"18446744073709551617\""},
      {{"--jobs", "0"}, 0, "option --jobs needs a number of jobs from 1 to 16, not \"0\""},
      {{"--jobs", "-5"}, 0, "option --jobs needs a number of jobs from 1 to 16, not \"-5\""},
      {{"--jobs=x"}, 0, "option --jobs needs a number of jobs from 1 to 16, not \"x\""},
      {{"--jobs"}, 0, "option '--jobs' requires an argument"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const ParsedCommandLine parsed = ParseCommandLine(c.arguments);
    if (c.jobs == 0) {
      EXPECT_EQ(parsed.action, CommandLineAction::UsageError);
      EXPECT_EQ(parsed.error, c.error);
    } else {
      EXPECT_EQ(parsed.action, CommandLineAction::Run) << parsed.error;
      EXPECT_EQ(parsed.options.jobs, c.jobs);
    }
  }
  EXPECT_NE(UsageText().find("  --jobs N          fetch up to N retrievals at once"),
            std::string::npos);
}

// --update switches update mode on; it takes no value.
TEST(ParseCommandLineTest, UpdateIsOffUnlessGiven) {
  EXPECT_FALSE(ParseCommandLine({"http://a/"}).options.update);
  EXPECT_TRUE(ParseCommandLine({"--update", "http://a/"}).options.update);
  EXPECT_TRUE(ParseCommandLine({"--up", "http://a/"}).options.update);
  EXPECT_EQ(ParseCommandLine({"--update=yes"}).error,
            "option '--update' doesn't allow an argument");
  EXPECT_NE(UsageText().find("  --update          update an earlier copy: ask for a file"),
            std::string::npos);
}

// --warc-file names the archive (NAME.warc.gz) and --warc-cdx, which needs it, asks for its
// index; the arguments are kept as given, for the archive's warcinfo record.
TEST(ParseCommandLineTest, TheArchiveNeedsANameAndItsIndexTheArchive) {
  const struct {
    Arguments arguments;
    const char* warcFile;
    bool cdx;
    const char* error;  // empty: run
  } cases[] = {
      {{"http://a/"}, "", false, ""},
      {{"--warc-file", "site", "http://a/"}, "site", false, ""},
      {{"--warc-file=dir/site", "--warc-cdx"}, "dir/site", true, ""},
      {{"--warc-cdx", "--warc-f", "x"}, "x", true, ""},
      {{"--warc-cdx", "http://a/"}, "", true, "option --warc-cdx needs --warc-file"},
      {{"--warc-file="}, "", false, "option --warc-file needs a file name"},
      {{"--warc-file"}, "", false, "option '--warc-file' requires an argument"},
      {{"--warc-cdx=yes", "--warc-file=x"},
       "",
       false,
       "option '--warc-cdx' doesn't allow an argument"},
      {{"--warc", "x"},
       "",
       false,
       "option '--warc' is ambiguous; possibilities: '--warc-file' '--warc-cdx'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const ParsedCommandLine parsed = ParseCommandLine(c.arguments);
    if (*c.error != '\0') {
      EXPECT_EQ(parsed.action, CommandLineAction::UsageError);
      EXPECT_EQ(parsed.error, c.error);
      continue;
    }
    EXPECT_EQ(parsed.action, CommandLineAction::Run) << parsed.error;
    EXPECT_EQ(parsed.options.warcFile, c.warcFile);
    EXPECT_EQ(parsed.options.warcCdx, c.cdx);
    EXPECT_EQ(parsed.options.arguments, c.arguments);
  }
  EXPECT_NE(UsageText().find("  --warc-file NAME  keep a web archive in NAME.warc.gz (WARC 1.1)"),
            std::string::npos);
  EXPECT_EQ(SoftwareName(), "quorrel-vask/1.0");
}

TEST(VersionTextTest, NamesTheVersionTheLicenceAndNoWarranty) {
  EXPECT_EQ(VersionText(),
            "quorrel-vask (Quorrel) 1.0\n"
            "Copyright (C) 2026 The Quorrel developers\n"
            "License MIT: the MIT License <https://opensource.org/licenses/MIT>.\n"
            "This is free software: you are free to change and redistribute it.\n"
            "There is NO WARRANTY, to the extent permitted by law.\n");
  EXPECT_EQ(TryHelpLine(), "Try 'quorrel-vask --help' for more information.\n");
}

// Every option stands in the usage text with its value's name, its description from the column
// of the others.
TEST(UsageTextTest, ListsEveryOptionWithItsDescriptionInOneColumn) {
  const std::string usage = UsageText();
  for (const char* entry :
       {"  -d, --depth N     maximum recursion depth", "  --no-sources      \"Keep Web",
        "  -P, --directory-prefix DIR\n                    run in DIR",
        "  --ca-certificate FILE\n                    trust", "  -q, --quiet       no progress",
        "  --version         the version", "  --max-time SECONDS\n                    stop",
        "  --max-urls N      queue no more than N entries", "  --quota SIZE      stop the run"}) {
    EXPECT_NE(usage.find(entry), std::string::npos) << entry;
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
