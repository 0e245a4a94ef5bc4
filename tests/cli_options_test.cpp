// The runner's command line, read without starting a process.

#include "cli/options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Arguments = std::vector<std::string>;

// What a command line leaves in the options that tell a run apart from the window's start-up.
struct Expected {
  // The members start at what an empty command line must give: the first row below compares
  // ParseCommandLine({}) with an untouched Expected. A changed default in the parser therefore has
  // to be changed here too. The depth is a string because the parser keeps it as typed, so "-1",
  // "26" and even "" get through.
  std::string depth = "3";
  // These three start true because their options, --no-sources, --no-images and --flat, switch
  // something off. The other switches in this struct start false and are turned on by their
  // options.
  bool keepSources = true;
  bool keepImages = true;
  bool siteTree = true;
  // A repeated --ext replaces the list instead of adding to it: --ext .gif --ext png leaves just
  // png. Items keep their case and their dot, or lack of one, as typed.
  std::vector<std::string> extensions;
  bool noPauses = false;
  bool quiet = false;
  // For the four limits, 0 means that the option was not given. It cannot be confused with a typed
  // value, since a typed 0 is a usage error for --max-file-size, --max-time, --max-urls and
  // --quota.
  long long maxFileSize = 0;
  long long maxTimeSeconds = 0;
  long long maxUrls = 0;
  long long quota = 0;
  std::vector<std::string> urls;
  bool https = false;
  // Empty means not given, as it does for directory and inputFile below. The parser refuses an
  // empty value for these three options, so an empty string here can only come from the option
  // being absent.
  std::string caCertificate;
  bool noCheckCertificate = false;
  std::string directory;
  bool offlineCopy = false;
  bool continueFiles = false;
  bool noClobber = false;
  bool spider = false;
  // The name is kept as typed, "-" included: -i- and -i - both leave "-" here, and the parser
  // treats it as an ordinary value. A second --input-file replaces the first.
  std::string inputFile;
};

// Compares member by member with EXPECT, so one run reports each member that differs instead of
// stopping at the first. The caller's trace names the command line. A member added to Expected has
// no effect until it is compared here as well. Options outside this list, such as jobs and update,
// are not looked at, which is why rows that pass --jobs or --update show no change for them.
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
  EXPECT_EQ(options.continueFiles, expected.continueFiles);
  EXPECT_EQ(options.noClobber, expected.noClobber);
  EXPECT_EQ(options.spider, expected.spider);
  EXPECT_EQ(options.inputFile, expected.inputFile);
}

// Each row gives a command line and the changes it makes to the defaults. Since the remaining
// members are compared too, a row also shows that its options touch nothing else in Expected. The
// -nc rows rest on -n being a short option that takes a value: -nc, -n c and the tail of -qnc all
// give it the value c.
TEST(ParseCommandLineTest, RunOptionsAndUrls) {
  // Builds an expectation from the defaults: it makes a fresh Expected, lets the given function
  // alter it and returns it. A row then names just what its arguments change, and a new member
  // with a default needs no edit in the existing rows.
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
         // The option --flat stands between the two URLs, yet both URLs arrive and in the order
         // typed. The value "2" is used up by -d and so does not turn into a URL.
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
         // Four switches in one command line, each landing in its own member. The two --no-
         // options for kept files clear a member that starts true, while --no-pauses and -q set
         // one that starts false.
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
         // Without a suffix a size counts bytes, so 1500 stays 1500. The suffixes in the rows that
         // follow are powers of 1024 in either case: 2k is 2 * 1024 = 2048, 3M is 3 << 20 =
         // 3145728 and 1g is 1 << 30 = 1073741824.
         e.maxFileSize = 1500;
         e.maxTimeSeconds = 30;
       })},
      {{"--max-file-size=2k"}, with([](Expected& e) { e.maxFileSize = 2048; })},
      {{"--max-file-size", "3M"}, with([](Expected& e) { e.maxFileSize = 3LL << 20; })},
      {{"--max-file-size", "1g"}, with([](Expected& e) { e.maxFileSize = 1LL << 30; })},
      {{"--max-time=1"}, with([](Expected& e) { e.maxTimeSeconds = 1; })},
      {{"--max-urls", "20000", "--quota", "10M"}, with([](Expected& e) {
         // --max-urls is a plain count, while --quota takes the same size suffixes as
         // --max-file-size: 10M is 10 * 1048576 = 10485760. The LL keeps the shift in 64 bits,
         // like the member it is compared with.
         e.maxUrls = 20000;
         e.quota = 10LL << 20;
       })},
      {{"--max-u=1", "--quo=1"}, with([](Expected& e) {
         // These are the shortest forms that still name one option. One letter less and --max-
         // would also begin --max-file-size and --max-time, and --qu would also begin --quiet;
         // both are refused as ambiguous.
         e.maxUrls = 1;
         e.quota = 1;
       })},
      // "--" ends the options; after it even "-q" is a URL.
      {{"--", "-q", "--flat"}, with([](Expected& e) { e.urls = {"-q", "--flat"}; })},
      {{"-q", "--", "--"}, with([](Expected& e) {
         // The first "--" ends the options and is dropped. The second comes after that end, so it
         // is kept as a URL like anything else there.
         e.quiet = true;
         e.urls = {"--"};
       })},
      {{""}, with([](Expected& e) { e.urls = {""}; })},
      {{"--https", "https://a/"}, with([](Expected& e) {
         e.https = true;
         e.urls = {"https://a/"};
       })},
      {{"--ca-certificate", "-ca.pem", "--no-check-certificate"}, with([](Expected& e) {
         // An option that needs a value takes the next argument whatever it looks like. "-ca.pem"
         // is therefore the file and is not read as -c with more letters joined to it; -d -q gives
         // the depth "-q" by the same rule.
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
         // A shortened option takes its value in the same ways as the full name, here from the
         // next argument. --qui is long enough because --quota has already parted from it at the
         // third letter.
         e.depth = "5";
         e.siteTree = false;
         e.quiet = true;
       })},
      {{"--no-i", "--no-s", "--no-pau", "--no-ch"}, with([](Expected& e) {
         // How far a name can be cut depends on its neighbours. --no-i and --no-s are unique at
         // once, but --no-pa would also begin --no-parent, and --no-c would also begin
         // --no-cookies and --no-clobber, so those two need another letter.
         e.keepImages = false;
         e.keepSources = false;
         e.noPauses = true;
         e.noCheckCertificate = true;
       })},
      {{"http://a/", "-q", "http://b/", "--", "-c/"}, with([](Expected& e) {
         // Options are still read after the first URL, so -q counts. After "--" the argument "-c/"
         // is a URL and does not switch on continueFiles. The three URLs keep their order across
         // the option and the "--".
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
         // Taking an offline copy does not alter the depth or the other members compared here: the
         // 25 arrives as typed, and no range is applied to it while parsing.
         e.offlineCopy = true;
         e.depth = "25";
         e.urls = {"http://a/"};
       })},
      {{"--off"}, with([](Expected& e) { e.offlineCopy = true; })},
      {{"-c", "http://a/"}, with([](Expected& e) { e.continueFiles = true; e.urls = {"http://a/"}; })},
      {{"--continue", "--update"}, with([](Expected& e) { e.continueFiles = true; })},
      {{"--cont"}, with([](Expected& e) { e.continueFiles = true; })},
      {{"-nc"}, with([](Expected& e) { e.noClobber = true; })},
      {{"-qnc"}, with([](Expected& e) { e.quiet = true; e.noClobber = true; })},
      {{"-n", "c"}, with([](Expected& e) { e.noClobber = true; })},
      {{"--no-clobber", "--offline-copy"}, with([](Expected& e) {
         // This pair is accepted, whereas --no-clobber is refused together with --continue,
         // --update or --spider. Those refusals have their rows among the usage errors further
         // down.
         e.noClobber = true;
         e.offlineCopy = true;
       })},
      {{"--no-cl"}, with([](Expected& e) { e.noClobber = true; })},
      {{"-i", "urls.txt"}, with([](Expected& e) { e.inputFile = "urls.txt"; })},
      {{"-i-", "http://a/"}, with([](Expected& e) { e.inputFile = "-"; e.urls = {"http://a/"}; })},
      {{"--input-file=a", "--input-file", "b"}, with([](Expected& e) { e.inputFile = "b"; })},
      {{"-qi", "-"}, with([](Expected& e) { e.quiet = true; e.inputFile = "-"; })},
      {{"--spider", "--offline-copy", "--jobs", "3"}, with([](Expected& e) {
         // The --jobs 3 here shows that a spider run may have a jobs count. Its value is not
         // compared by ExpectOptions; the jobs test below covers how the number is read.
         e.spider = true;
         e.offlineCopy = true;
       })},
      {{"--spi"}, with([](Expected& e) { e.spider = true; })},
  };
  // clang-format on
  for (const Case& c : cases) {
    // The rows share the same checking lines, so a failure's line number alone would not tell them
    // apart. The trace adds the row's arguments to each failure reported while it is in scope,
    // including those from inside ExpectOptions.
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const ParsedCommandLine parsed = ParseCommandLine(c.arguments);
    // The parser's own message is streamed in, so that a row refused by mistake shows its reason.
    // The check does not stop the row, and the options are compared even when the action is wrong.
    EXPECT_EQ(parsed.action, CommandLineAction::Run) << parsed.error;
    ExpectOptions(parsed.options, c.expected);
  }
}

// Reading stops at the first help or version option. That is why --help --frobnicate shows the
// help although the second argument is unknown, and --version -h shows the version. The same holds
// inside joined short options: -qh reaches h after q. Shortening works here too, as --vers shows.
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
    // Only the action is compared, because a row that shows help or the version makes no promise
    // about the options gathered before it.
    EXPECT_EQ(ParseCommandLine(c.arguments).action, c.action);
  }
}

// Unknown, ambiguous and misused options are worded as GNU getopt words them; values are judged
// by their options.
TEST(ParseCommandLineTest, UsageErrorsSayWhatWasWrong) {
  // The wording follows the stage at which reading fails. An unknown option is quoted as typed,
  // with its "=1". An ambiguous one is quoted without it: --no-=1 is reported as '--no-'. Once a
  // shortened name is resolved, the full name is shown, so --dep without a value complains about
  // '--depth'. Complaints about a value name the long option even when the short one was typed: an
  // empty -P mentions --directory-prefix.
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
       "'--no-cookies' '--no-netrc' '--no-proxy' '--no-check-certificate' '--no-parent' "
       "'--no-clobber'"},
      {{"--no-=1"},
       "option '--no-' is ambiguous; possibilities: '--no-sources' '--no-images' '--no-pauses' "
       "'--no-cookies' '--no-netrc' '--no-proxy' '--no-check-certificate' '--no-parent' "
       "'--no-clobber'"},
      {{"--no-p"},
       "option '--no-p' is ambiguous; possibilities: '--no-pauses' '--no-proxy' '--no-parent'"},
      {{"--no-c"},
       "option '--no-c' is ambiguous; possibilities: '--no-cookies' '--no-check-certificate' "
       "'--no-clobber'"},
      {{"-nz"}, "invalid option -- '-nz'"},
      {{"--no-clobber=1"}, "option '--no-clobber' doesn't allow an argument"},
      {{"-c1"}, "invalid option -- '1'"},
      {{"-i"}, "option requires an argument -- 'i'"},
      {{"--input-file="}, "option --input-file needs a file"},
      {{"-nc", "-c"}, "options --continue and --no-clobber cannot be used together"},
      {{"--update", "-nc", "http://a/"},
       "options --update and --no-clobber cannot be used together"},
      {{"--spider", "-c"}, "options --spider and --continue cannot be used together"},
      {{"-nc", "--spider"}, "options --spider and --no-clobber cannot be used together"},
      {{"--update", "--spider"}, "options --spider and --update cannot be used together"},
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
  // A pair that cannot go together is refused in either order and with a fixed wording: "--spider
  // -c" and "--update --spider" both name --spider first. The message for --update with -nc gives
  // the long name --no-clobber, not the form typed.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const ParsedCommandLine parsed = ParseCommandLine(c.arguments);
    EXPECT_EQ(parsed.action, CommandLineAction::UsageError);
    // The whole message is compared, not a part of it. An additional option beginning with --no or
    // --max would therefore join the possibilities listed for those prefixes, and the ambiguity
    // rows would have to name it in its place.
    EXPECT_EQ(parsed.error, c.error);
  }
}

// A value past its option's range is refused before any arithmetic is done with it: none wraps
// into a small value or into "no limit". The steady clock counts nanoseconds in 64 bits, so
// --max-time takes at most 9223372036 seconds.
TEST(ParseCommandLineTest, ValuesPastTheirRangeAreRefused) {
  // Besides values one past a limit there are ones picked for how they would wrap.
  // 18446744073709551617 is 2^64 + 1 and would become 1 in 64 bits. 9999999999999999999 fits an
  // unsigned 64-bit number but not a signed one. 5000000000G is about 5.4e18, which still fits a
  // signed 64-bit number yet lies above 2^62, so a check for overflow alone would let it through.
  const struct {
    // Option and value are kept apart because both are needed again to build the expected message,
    // in which the value appears as typed, suffix included.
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
  // The largest signed 64-bit count of nanoseconds is 9223372036854775807, which holds 9223372036
  // whole seconds. The assertion comes first and ends the test if it fails, because the --max-time
  // rows and the limit quoted in their message rest on this number.
  ASSERT_EQ(LargestTimeLimitSeconds(), 9223372036LL);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.value);
    const ParsedCommandLine parsed = ParseCommandLine({c.option, c.value});
    EXPECT_EQ(parsed.action, CommandLineAction::UsageError);
    // The copy into a std::string makes the comparisons below compare text. With the const char*
    // itself, == would compare addresses.
    const std::string option = c.option;
    // The last branch serves both --max-file-size and --quota, which share the limit of 2^62
    // bytes: 4294967296G is 2^32 * 2^30. A row for an option with another limit needs a branch of
    // its own, or it would be checked against the size limit.
    const std::string limit = option == "--max-time"   ? "9223372036 seconds"
                              : option == "--max-urls" ? "2147483647 entries"
                                                       : "4611686018427387904 bytes (4294967296G)";
    // For --max-urls 2147483648, one past the largest 32-bit signed integer, this builds: option
    // --max-urls takes at most 2147483647 entries, not "2147483648". The wording differs from the
    // malformed-value messages, so the rows also show that these values were recognised as numbers
    // that are too large.
    EXPECT_EQ(parsed.error, std::string("option ") + c.option + " takes at most " + limit +
                                ", not \"" + c.value + "\"");
  }
}

// --jobs takes 1 to 16; any other value is refused before anything is done with it.
TEST(ParseCommandLineTest, TheJobsCountIsOneToSixteen) {
  // Two complaints are kept apart. A plain number above the range, however long, "takes at most 16
  // jobs": 18446744073709551617 must not wrap to an acceptable 1. Zero, a sign or a letter "needs
  // a number of jobs from 1 to 16". Without the option the count is 1, and of two --jobs the later
  // one counts.
  const struct {
    Arguments arguments;
    // Zero can mark the refused rows because no accepted command line yields it: a typed 0 is
    // itself refused and the default is 1.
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
    // In a refused row the jobs count is left unchecked; the action and the message are what
    // matter there.
    if (c.jobs == 0) {
      EXPECT_EQ(parsed.action, CommandLineAction::UsageError);
      EXPECT_EQ(parsed.error, c.error);
    } else {
      EXPECT_EQ(parsed.action, CommandLineAction::Run) << parsed.error;
      EXPECT_EQ(parsed.options.jobs, c.jobs);
    }
  }
  // The spaces are part of what is searched for. They pin the two-space indent and the column
  // where descriptions start, so a row that is present but misaligned fails as well.
  EXPECT_NE(UsageText().find("  --jobs N          fetch up to N retrievals at once"),
            std::string::npos);
}

// The pace and tries options in wget's forms: decimal seconds with m, h, d for the waits and the
// time-outs, K and M with decimals for the rate, 0 or inf for the most tries; what they read as,
// and the one-line complaint about a value out of range or malformed.
TEST(ParseCommandLineTest, PaceAndTriesOptionsReadAsWgetReadsThem) {
  // Times are kept in whole milliseconds: 0.5h is 0.5 * 3600 * 1000 = 1800000. A wait of 0.0001
  // seconds is a tenth of a millisecond and reads as 1, not 0, so a small wait does not vanish.
  // Rates are in bytes, with K as 1024: 2.5K is 2560. For --tries, 0 and inf both give 1000, the
  // largest count, while the longer word "infinite" is refused.
  const struct {
    Arguments arguments;
    // A predicate in place of an expected value lets each row look at just the members it is
    // about, although these differ in type. A failure then says no more than that the result was
    // false, so the trace with the arguments is what identifies the row.
    std::function<bool(const RunnerOptions&)> holds;  // null: refused with `error`
    const char* error;
  } cases[] = {
      {{},
       [](const RunnerOptions& o) {
         // The defaults with nothing given: no wait, no rate limit, a single try and 10 seconds
         // for waitRetryMs. The two time-outs test as false while no option has set them;
         // --timeout=0 is a different matter and gives kNoTimeoutMs.
         return o.waitMs == 0 && !o.randomWait && o.limitRate == 0 && o.tries == 1 &&
                o.waitRetryMs == 10000 && o.retryOnHttpError.empty() && !o.connectTimeoutMs &&
                !o.readTimeoutMs;
       },
       ""},
      {{"-w", "2"}, [](const RunnerOptions& o) { return o.waitMs == 2000; }, ""},
      {{"--wait=0.5"}, [](const RunnerOptions& o) { return o.waitMs == 500; }, ""},
      {{"-w.25"}, [](const RunnerOptions& o) { return o.waitMs == 250; }, ""},
      {{"--wait", "1.5s"}, [](const RunnerOptions& o) { return o.waitMs == 1500; }, ""},
      {{"--wait", "2m"}, [](const RunnerOptions& o) { return o.waitMs == 120000; }, ""},
      {{"--wait", "0.5h"}, [](const RunnerOptions& o) { return o.waitMs == 1800000; }, ""},
      {{"--wait", "1d"}, [](const RunnerOptions& o) { return o.waitMs == 86400000; }, ""},
      {{"--wait", "0.0001"}, [](const RunnerOptions& o) { return o.waitMs == 1; }, ""},
      {{"--wait", "0"}, [](const RunnerOptions& o) { return o.waitMs == 0; }, ""},
      {{"--random-wait"}, [](const RunnerOptions& o) { return o.randomWait; }, ""},
      {{"--limit-rate", "20k"}, [](const RunnerOptions& o) { return o.limitRate == 20480; }, ""},
      {{"--limit-rate=2.5K"}, [](const RunnerOptions& o) { return o.limitRate == 2560; }, ""},
      {{"--limit-rate", "1M"}, [](const RunnerOptions& o) { return o.limitRate == 1048576; }, ""},
      {{"--limit-rate", "300"}, [](const RunnerOptions& o) { return o.limitRate == 300; }, ""},
      {{"--limit-rate", "0"}, [](const RunnerOptions& o) { return o.limitRate == 0; }, ""},
      {{"--limit-rate", "1024M"},
       [](const RunnerOptions& o) { return o.limitRate == 1LL << 30; },
       ""},
      {{"-t", "3"}, [](const RunnerOptions& o) { return o.tries == 3; }, ""},
      {{"--tries=0"}, [](const RunnerOptions& o) { return o.tries == 1000; }, ""},
      {{"--tries", "inf"}, [](const RunnerOptions& o) { return o.tries == 1000; }, ""},
      {{"-t1000"}, [](const RunnerOptions& o) { return o.tries == 1000; }, ""},
      {{"--waitretry", "2.5"}, [](const RunnerOptions& o) { return o.waitRetryMs == 2500; }, ""},
      {{"--waitretry", "0"}, [](const RunnerOptions& o) { return o.waitRetryMs == 0; }, ""},
      {{"--retry-on-http-error", "404,408"},
       [](const RunnerOptions& o) {
         // The comma-separated codes arrive as integers in the order typed. A repeated option
         // replaces the list: 503 followed by 404 leaves 404 alone, unlike the --accept and
         // --reject lists, which add up.
         return o.retryOnHttpError == std::vector<int>{404, 408};
       },
       ""},
      {{"--retry-on-http-error=503", "--retry-on-http-error", "404"},
       [](const RunnerOptions& o) { return o.retryOnHttpError == std::vector<int>{404}; },
       ""},
      {{"-T", "5"},
       [](const RunnerOptions& o) { return o.connectTimeoutMs == 5000 && o.readTimeoutMs == 5000; },
       ""},
      {{"-T", "5", "--read-timeout", "0.5"},
       [](const RunnerOptions& o) { return o.connectTimeoutMs == 5000 && o.readTimeoutMs == 500; },
       ""},
      {{"--connect-timeout", "2", "--timeout=0"},
       [](const RunnerOptions& o) {
         // --timeout sets both time-outs, and options take effect in the order given. Here it
         // comes last and overrides the 2 seconds of --connect-timeout. In the row with -T 5 and
         // then --read-timeout 0.5 the special option comes last, so the result is 5000 and 500.
         return o.connectTimeoutMs == kNoTimeoutMs && o.readTimeoutMs == kNoTimeoutMs;
       },
       ""},
      {{"--connect-timeout", "2"},
       [](const RunnerOptions& o) { return o.connectTimeoutMs == 2000 && !o.readTimeoutMs; },
       ""},
      {{"--wait", "1.5.0"},
       nullptr,
       "option --wait needs a number of seconds (decimals allowed; m, h, d for minutes, hours, "
       "days), not \"1.5.0\""},
      {{"--wait", "-1"},
       nullptr,
       "option --wait needs a number of seconds (decimals allowed; m, h, d for minutes, hours, "
       "days), not \"-1\""},
      {{"-w", "m"},
       nullptr,
       "option --wait needs a number of seconds (decimals allowed; m, h, d for minutes, hours, "
       "days), not \"m\""},
      {{"--wait", "1e3"},
       nullptr,
       "option --wait needs a number of seconds (decimals allowed; m, h, d for minutes, hours, "
       "days), not \"1e3\""},
      {{"--wait", "1.0001d"},
       nullptr,
       "option --wait takes at most 86400 seconds (1d), not \"1.0001d\""},
      {{"--wait", "86401"},
       nullptr,
       "option --wait takes at most 86400 seconds (1d), not \"86401\""},
      {{"--waitretry", "99999999999999999999999"},
       nullptr,
       "option --waitretry takes at most 86400 seconds (1d), not \"99999999999999999999999\""},
      {{"--read-timeout", "2d"},
       nullptr,
       "option --read-timeout takes at most 86400 seconds (1d), not \"2d\""},
      {{"-T", ""},
       nullptr,
       "option --timeout needs a number of seconds (decimals allowed; m, h, d for minutes, hours, "
       "days), not \"\""},
      {{"--limit-rate", "20x"},
       nullptr,
       "option --limit-rate needs bytes a second: N, NK or NM (decimals allowed), not \"20x\""},
      {{"--limit-rate", "1G"},
       nullptr,
       "option --limit-rate needs bytes a second: N, NK or NM (decimals allowed), not \"1G\""},
      {{"--limit-rate", "1024.5M"},
       nullptr,
       "option --limit-rate takes at most 1073741824 bytes a second (1024M), not \"1024.5M\""},
      {{"--limit-rate", "-5k"},
       nullptr,
       "option --limit-rate needs bytes a second: N, NK or NM (decimals allowed), not \"-5k\""},
      {{"-t", "1001"}, nullptr, "option --tries takes at most 1000 tries, not \"1001\""},
      {{"-t", "-1"},
       nullptr,
       "option --tries needs a number of tries from 1 to 1000, or 0 or inf for 1000, not \"-1\""},
      {{"-t", "infinite"},
       nullptr,
       "option --tries needs a number of tries from 1 to 1000, or 0 or inf for 1000, not "
       "\"infinite\""},
      {{"--retry-on-http-error", "5xx"},
       nullptr,
       "option --retry-on-http-error needs status codes from 100 to 599, comma-separated, not "
       "\"5xx\""},
      {{"--retry-on-http-error", "404,99"},
       nullptr,
       "option --retry-on-http-error needs status codes from 100 to 599, comma-separated, not "
       "\"404,99\""},
      {{"--retry-on-http-error", "600"},
       nullptr,
       "option --retry-on-http-error needs status codes from 100 to 599, comma-separated, not "
       "\"600\""},
      {{"--retry-on-http-error", ","},
       nullptr,
       "option --retry-on-http-error needs at least one status code"},
      {{"--random-wait=1"}, nullptr, "option '--random-wait' doesn't allow an argument"},
      {{"-t"}, nullptr, "option requires an argument -- 't'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const ParsedCommandLine parsed = ParseCommandLine(c.arguments);
    // A std::function made from nullptr tests as false. The test has to come before the call
    // further down, because calling an empty std::function throws std::bad_function_call.
    if (!c.holds) {
      EXPECT_EQ(parsed.action, CommandLineAction::UsageError);
      EXPECT_EQ(parsed.error, c.error);
    } else {
      EXPECT_EQ(parsed.action, CommandLineAction::Run) << parsed.error;
      EXPECT_TRUE(c.holds(parsed.options));
    }
  }
  // Descriptions start after 20 characters. "  -w, --wait SECONDS" fills those 20 exactly and
  // leaves no gap, so its description goes to the next line and the label is followed by a
  // newline. The --tries label is shorter and shares its line with its description.
  EXPECT_NE(UsageText().find("  -w, --wait SECONDS\n"), std::string::npos);
  EXPECT_NE(UsageText().find("  -t, --tries N     make a request up to N times"),
            std::string::npos);
}

// --update switches update mode on; it takes no value.
TEST(ParseCommandLineTest, UpdateIsOffUnlessGiven) {
  // Without the option the member is false, so a plain URL does not ask for an update. The
  // shortened --up must do the same as the full name, and a joined value is refused instead of
  // being ignored.
  EXPECT_FALSE(ParseCommandLine({"http://a/"}).options.update);
  EXPECT_TRUE(ParseCommandLine({"--update", "http://a/"}).options.update);
  EXPECT_TRUE(ParseCommandLine({"--up", "http://a/"}).options.update);
  EXPECT_EQ(ParseCommandLine({"--update=yes"}).error,
            "option '--update' doesn't allow an argument");
  EXPECT_NE(UsageText().find("  --update          update an earlier copy: ask for a file"),
            std::string::npos);
}

// -4 and -6 as wget has them, in their long forms too; both together are refused.
TEST(ParseCommandLineTest, OneAddressFamilyAloneIsChosenByMinus4OrMinus6) {
  // The rows cover the short form, the long form and a shortened long form. -6 is paired with a
  // bracketed IPv6 address, which passes through as a URL like any other.
  const struct {
    std::vector<std::string> arguments;
    // At most one of the two is true in a row: both at once is a usage error, checked after the
    // table. Both false means that neither option was given.
    bool inet4Only, inet6Only;
  } cases[] = {
      {{"http://a/"}, false, false},
      {{"-4", "http://a/"}, true, false},
      {{"--inet4-only", "http://a/"}, true, false},
      {{"-6", "http://[::1]/"}, false, true},
      {{"--inet6", "http://a/"}, false, true},
  };
  for (const auto& c : cases) {
    // The first argument is enough to identify the row, because it differs from row to row. A new
    // row starting with one already used would need the full list in its trace.
    SCOPED_TRACE(c.arguments.front());
    const ParsedCommandLine parsed = ParseCommandLine(c.arguments);
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.inet4Only, c.inet4Only);
    EXPECT_EQ(parsed.options.inet6Only, c.inet6Only);
  }
  // The pair is refused whether it is typed as two arguments or joined as -46. The message uses
  // the long names in either case, since it describes the options and not how they were typed.
  for (const auto& both : {std::vector<std::string>{"-4", "-6", "http://a/"},
                           std::vector<std::string>{"-46", "http://a/"}})
    EXPECT_EQ(ParseCommandLine(both).error,
              "options --inet4-only and --inet6-only cannot be used together");
  EXPECT_NE(UsageText().find("  -4, --inet4-only  reach hosts over IPv4 alone"), std::string::npos);
}

// The scope options in wget's forms: -np as wget writes it, lists that add up over repeated
// options, the last regex given, -D's domains lower-cased, --robots and -e robots=... as on/off.
TEST(ParseCommandLineTest, ScopeOptionsAreReadAsWgetReadsThem) {
  // The same helper idea as in the run options test, here for ScopeSettings: start from the
  // defaults, apply the row's change and return the result. Rows written as {} expect the defaults
  // untouched.
  auto with = [](auto change) {
    ScopeSettings scope;
    change(scope);
    return scope;
  };
  const struct {
    Arguments arguments;
    ScopeSettings scope;
  } cases[] = {
      {{"http://a/"}, {}},
      {{"-np", "http://a/"}, with([](ScopeSettings& s) { s.noParent = true; })},
      {{"-n", "p"}, with([](ScopeSettings& s) { s.noParent = true; })},
      {{"-qnp"}, with([](ScopeSettings& s) { s.noParent = true; })},
      {{"--no-parent"}, with([](ScopeSettings& s) { s.noParent = true; })},
      {{"--no-par"}, with([](ScopeSettings& s) { s.noParent = true; })},
      {{"-A", "jpg,*.png,,", "--accept=a?c"}, with([](ScopeSettings& s) {
         // Both spellings feed one list: "jpg,*.png,," gives two items, its empty ones dropped,
         // and --accept=a?c appends a third. Items are split at commas and otherwise kept as
         // typed.
         s.accept = {"jpg", "*.png", "a?c"};
       })},
      {{"-R", ".PDF", "-R", "[ab]*,*[[:digit:]].gif,[]x]"}, with([](ScopeSettings& s) {
         // Brackets are matched as in shell patterns. In "[]x]" the first ']' comes right after
         // the '[' and belongs to the set, so the last one closes it. In "[[:digit:]]" the inner
         // "[:digit:]" is a class within the set. ".PDF" keeps its case here, whereas domains are
         // lower-cased.
         s.reject = {".PDF", "[ab]*", "*[[:digit:]].gif", "[]x]"};
       })},
      {{"--accept-regex", "a", "--accept-regex", "\\.(jpe?g|png)$", "--reject-regex=/tmp/"},
       with([](ScopeSettings& s) {
         // A regex is a single value, so the second --accept-regex replaces "a". Its comma-free
         // alternation is kept whole, and the doubled backslash is C++ spelling for the one
         // backslash the parser receives.
         s.acceptRegex = "\\.(jpe?g|png)$";
         s.rejectRegex = "/tmp/";
       })},
      {{"-H", "-D", "Example.COM,,b.org", "--domains", "c.net"}, with([](ScopeSettings& s) {
         // Repeated -D and --domains add to one list, with the empty item between the commas
         // dropped and Example.COM lower-cased. Spanning hosts is a separate switch, set here by
         // -H.
         s.spanHosts = true;
         s.domains = {"example.com", "b.org", "c.net"};
       })},
      {{"--span-hosts"}, with([](ScopeSettings& s) { s.spanHosts = true; })},
      // An escaped '[' opens no bracket.
      {{"--reject=*\\["}, with([](ScopeSettings& s) { s.reject = {"*\\["}; })},
      {{"--robots=off"}, with([](ScopeSettings& s) { s.robots = false; })},
      {{"--robots", "OFF", "--robots", "on"}, {}},
      {{"--rob=no"}, with([](ScopeSettings& s) { s.robots = false; })},
      {{"-e", "robots=off"}, with([](ScopeSettings& s) { s.robots = false; })},
      {{"--execute", "Robots = 0"}, with([](ScopeSettings& s) { s.robots = false; })},
  };
  // The robots rows show the rule of the last value: OFF followed by on ends at the defaults, so
  // robots is on unless switched off. The words off, no and 0 all clear it. With -e the name may
  // have capitals and blanks around its '=', as in "Robots = 0".
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const ParsedCommandLine parsed = ParseCommandLine(c.arguments);
    // An assertion, because the scope of a refused command line is not worth comparing. It ends
    // the whole test, so rows after a refused one are not run.
    ASSERT_EQ(parsed.action, CommandLineAction::Run) << parsed.error;
    const ScopeSettings& scope = parsed.options.scope;
    EXPECT_EQ(scope.noParent, c.scope.noParent);
    EXPECT_EQ(scope.accept, c.scope.accept);
    EXPECT_EQ(scope.reject, c.scope.reject);
    EXPECT_EQ(scope.acceptRegex, c.scope.acceptRegex);
    EXPECT_EQ(scope.rejectRegex, c.scope.rejectRegex);
    EXPECT_EQ(scope.spanHosts, c.scope.spanHosts);
    EXPECT_EQ(scope.domains, c.scope.domains);
    EXPECT_EQ(scope.robots, c.scope.robots);
    // Any() is computed from the settings, so it is compared with the result of the expected
    // settings instead of a value written in the row.
    EXPECT_EQ(scope.Any(), c.scope.Any());
  }
  EXPECT_NE(UsageText().find("  -np, --no-parent  queue no page above"), std::string::npos);
}

// A malformed pattern or regex, an empty list, a switch that is neither on nor off: one line.
TEST(ParseCommandLineTest, MalformedScopeValuesAreUsageErrors) {
  // A pattern error quotes the one faulty item, not the list: "*.jpg,[ab" reports "[ab". In
  // "x[[:alpha:]" the only ']' ends the class and leaves the outer '[' open. The endings of the
  // regex messages, such as "Invalid range end", match the wording of glibc's regex errors.
  // Because -n takes the rest of its argument as a value, -npx is refused as a whole, though it
  // begins like -np.
  const struct {
    Arguments arguments;
    const char* error;
  } cases[] = {
      {{"-A", "*.jpg,[ab"}, "option --accept: \"[ab\" has a '[' that no ']' closes"},
      {{"-R", "x[[:alpha:]"}, "option --reject: \"x[[:alpha:]\" has a '[' that no ']' closes"},
      {{"-R", "[[:alpha]"}, "option --reject: \"[[:alpha]\" has a '[' that no ']' closes"},
      {{"-A", ","}, "option --accept needs at least one suffix or pattern"},
      {{"--reject="}, "option --reject needs at least one suffix or pattern"},
      {{"-A"}, "option requires an argument -- 'A'"},
      {{"--accept-regex", "("},
       "option --accept-regex: \"(\" is no POSIX extended regular expression: Unmatched ( or \\("},
      {{"--reject-regex", "a{2,1}"},
       "option --reject-regex: \"a{2,1}\" is no POSIX extended regular expression: Invalid "
       "content of \\{\\}"},
      {{"--reject-regex", "[z-a]"},
       "option --reject-regex: \"[z-a]\" is no POSIX extended regular expression: Invalid range "
       "end"},
      {{"--accept-regex="}, "option --accept-regex needs a regular expression"},
      {{"-D", ",,"}, "option --domains needs at least one domain"},
      {{"--robots", "maybe"}, "option --robots needs on or off, not \"maybe\""},
      {{"--robots="}, "option --robots needs on or off, not \"\""},
      {{"-e", "wait=1"},
       "option --execute knows only robots, use_proxy and netrc, each =on or =off, not \"wait=1\""},
      {{"-e", "robots"},
       "option --execute knows only robots, use_proxy and netrc, each =on or =off, not \"robots\""},
      {{"-nx"}, "invalid option -- '-nx'"},
      {{"-npx"}, "invalid option -- '-npx'"},
      {{"-n"}, "option requires an argument -- 'n'"},
      {{"--span-hosts=1"}, "option '--span-hosts' doesn't allow an argument"},
      {{"--acc", "x"}, "option '--acc' is ambiguous; possibilities: '--accept' '--accept-regex'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const ParsedCommandLine parsed = ParseCommandLine(c.arguments);
    EXPECT_EQ(parsed.action, CommandLineAction::UsageError);
    EXPECT_EQ(parsed.error, c.error);
  }
}

// What the run presents to servers: each option read into its member, --header in order and
// cleared by "", -e use_proxy and netrc; a line break in a value, or a header that is no
// "Name: value", is a usage error.
TEST(ParseCommandLineTest, SessionOptionsAreReadAsWgetReadsThem) {
  // All session options go into one command line, in mixed spellings, so the checks below also
  // show that none disturbs another. The values "p w" and "netrc = no" hold blanks and still
  // arrive whole, as each is a single argument.
  const ParsedCommandLine parsed = ParseCommandLine(
      {"-U", "Agent/1", "--header", "X-A: 1", "--header=Accept:text/html", "--load-cookies",
       "in.txt", "--save-cookies=out.txt", "--keep-session-cookies", "--http-user", "me",
       "--password", "p w", "-e", "use_proxy=off", "-e", "netrc = no", "http://a/"});
  ASSERT_EQ(parsed.action, CommandLineAction::Run) << parsed.error;
  const RunnerOptions& options = parsed.options;
  // The fallback "unset" tells a missing value apart from an empty one: both would look alike if
  // the fallback were "". It also avoids reading an optional that holds nothing.
  EXPECT_EQ(options.userAgent.value_or("unset"), "Agent/1");
  // The parentheses around the vector are needed: the preprocessor does not treat braces as
  // grouping, so the comma between the two headers would split the macro's arguments. The headers
  // keep their order and their spelling, with no blank added after "Accept:".
  EXPECT_EQ(options.headers, (std::vector<std::string>{"X-A: 1", "Accept:text/html"}));
  EXPECT_EQ(options.loadCookies, "in.txt");
  EXPECT_EQ(options.saveCookies, "out.txt");
  EXPECT_TRUE(options.keepSessionCookies);
  EXPECT_EQ(options.user.value_or("unset"), "me");
  EXPECT_EQ(options.password.value_or("unset"), "p w");
  // The sense turns round here: use_proxy=off and netrc=no are given as switches that are off, and
  // are stored as members that are true when the feature is not wanted.
  EXPECT_TRUE(options.noProxy);
  EXPECT_TRUE(options.noNetrc);
  // Three edge cases of absence. Without -U the user agent is not set at all; -U "" sets it to an
  // empty string, which is a value of its own; and --header "" empties the list gathered so far
  // instead of adding an empty header.
  EXPECT_FALSE(ParseCommandLine({"http://a/"}).options.userAgent.has_value());
  EXPECT_EQ(ParseCommandLine({"-U", ""}).options.userAgent.value_or("unset"), "");
  EXPECT_TRUE(ParseCommandLine({"--header", "A: 1", "--header", ""}).options.headers.empty());

  // A header needs a name without blanks before its colon, so ": value" and "Two Words: x" are
  // refused like "NoColon". For line breaks a lone \r or \n is enough, even at the very end as in
  // "A: 1\n". The message for --user does not repeat the value, while those for --header and
  // --user-agent do.
  const struct {
    Arguments arguments;
    const char* error;
  } cases[] = {
      {{"--header", "NoColon"}, "option --header needs \"Name: value\", not \"NoColon\""},
      {{"--header", ": value"}, "option --header needs \"Name: value\", not \": value\""},
      {{"--header", "Two Words: x"}, "option --header needs \"Name: value\", not \"Two Words: x\""},
      {{"--header", "A: 1\r\nB: 2"}, "option --header: \"A: 1\r\nB: 2\" holds a line break"},
      {{"--header", "A: 1\n"}, "option --header: \"A: 1\n\" holds a line break"},
      {{"-U", "x\ry"}, "option --user-agent: \"x\ry\" holds a line break"},
      {{"--user", "a\nb"}, "option --user: the user name holds a line break"},
      {{"--load-cookies="}, "option --load-cookies needs a file"},
      {{"-e", "use_proxy=maybe"},
       "option --execute knows only robots, use_proxy and netrc, each =on or =off, not "
       "\"use_proxy=maybe\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const ParsedCommandLine wrong = ParseCommandLine(c.arguments);
    EXPECT_EQ(wrong.action, CommandLineAction::UsageError);
    EXPECT_EQ(wrong.error, c.error);
  }
}

TEST(VersionTextTest, NamesTheVersionTheLicenceAndNoWarranty) {
  // The text is compared in full, newlines included, so a new version number or year has to be
  // changed here. The version also appears in the SoftwareName() check of the archive test.
  EXPECT_EQ(VersionText(),
            "quorrel-vask (Quorrel) 1.0\n"
            "Copyright (C) 2026 The Quorrel developers\n"
            "License MIT: the MIT License <https://opensource.org/licenses/MIT>.\n"
            "This is free software: you are free to change and redistribute it.\n"
            "There is NO WARRANTY, to the extent permitted by law.\n");
  // The line ends in a newline of its own, so whoever prints it after an error message need not
  // add one.
  EXPECT_EQ(TryHelpLine(), "Try 'quorrel-vask --help' for more information.\n");
}

// Every option stands in the usage text with its value's name, its description from the column
// of the others.
TEST(UsageTextTest, ListsEveryOptionWithItsDescriptionInOneColumn) {
  const std::string usage = UsageText();
  // The entries show both layouts. A short label is padded to the 20th character and followed by
  // its description; one too wide for that, such as --directory-prefix DIR, is followed by a
  // newline and 20 spaces. Each entry holds the label and the first words of its description, so
  // later words can change freely.
  for (const char* entry :
       {"  -d, --depth N     maximum recursion depth", "  --no-sources      \"Keep Web",
        "  -P, --directory-prefix DIR\n                    run in DIR",
        "  --ca-certificate FILE\n                    trust", "  -q, --quiet       no progress",
        "  --version         the version", "  --max-time SECONDS\n                    stop",
        "  --max-urls N      queue no more than N entries", "  --quota SIZE      stop the run"}) {
    // The entry is streamed in to show which row was not found. The search looks at presence and
    // spacing; the order of the rows plays no part in it.
    EXPECT_NE(usage.find(entry), std::string::npos) << entry;
  }
}

// The list ",.gif,,.jpg," has five pieces between its commas, three of them empty, and gives the
// two that are left in their order. An empty string and a list of bare commas give no items.
// Blanks do not count as empty and are not trimmed.
TEST(SplitCommaListTest, DropsEmptyItems) {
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
    EXPECT_EQ(SplitCommaList(c.list), c.items);
  }
}

// --warc-file names the archive (NAME.warc.gz) and --warc-cdx, which needs it, asks for its
// index; the arguments are kept as given, for the archive's warcinfo record.
TEST(ParseCommandLineTest, ServeTakesAFolderAndAPortAndNoUrl) {
  // --port makes sense just with --serve, and --serve excludes URLs from the command line as well
  // as from -i. The two may come in either order, as the row with --port=1 first shows, so the
  // need for --serve cannot be judged as soon as --port is read.
  const struct {
    Arguments arguments;
    const char* folder;
    // Unset stands for no --port on the command line. Zero could not be mistaken for a port
    // either, since the accepted range is 1 to 65535 and the rows try both sides of its upper end.
    std::optional<int> port;
    const char* error;  // empty: run
  } cases[] = {
      {{"http://a/"}, "", std::nullopt, ""},
      {{"--serve", "copy"}, "copy", std::nullopt, ""},
      {{"--serve=copy", "--port", "8080"}, "copy", 8080, ""},
      {{"--port=1", "--serve", "dir with space"}, "dir with space", 1, ""},
      {{"--serve", "c", "--port", "65535"}, "c", 65535, ""},
      {{"--serve", "c", "--port", "65536"},
       "",
       std::nullopt,
       "option --port needs a port from 1 to 65535, not \"65536\""},
      {{"--serve", "c", "--port", "0"},
       "",
       std::nullopt,
       "option --port needs a port from 1 to 65535, not \"0\""},
      {{"--serve", "c", "--port", "80a"},
       "",
       std::nullopt,
       "option --port needs a port from 1 to 65535, not \"80a\""},
      {{"--port", "8080", "http://a/"}, "", std::nullopt, "option --port needs --serve"},
      {{"--serve", "c", "http://a/"},
       "",
       std::nullopt,
       "option --serve crawls nothing and takes no URL"},
      {{"--serve", "c", "-i", "list.txt"},
       "",
       std::nullopt,
       "option --serve crawls nothing and takes no URL"},
      {{"--serve="}, "", std::nullopt, "option --serve needs a directory"},
      {{"--serve"}, "", std::nullopt, "option '--serve' requires an argument"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const ParsedCommandLine parsed = ParseCommandLine(c.arguments);
    // A message that is not empty marks a refused row. Its folder and port are just placeholders
    // to fill the row, and the continue below skips comparing them.
    if (*c.error != '\0') {
      EXPECT_EQ(parsed.action, CommandLineAction::UsageError);
      EXPECT_EQ(parsed.error, c.error);
      continue;
    }
    EXPECT_EQ(parsed.action, CommandLineAction::Run) << parsed.error;
    EXPECT_EQ(parsed.options.serveDirectory, c.folder);
    // Comparing optionals checks presence and value together: a row with std::nullopt fails if the
    // parser fills in a port nobody typed.
    EXPECT_EQ(parsed.options.servePort, c.port);
  }
  // Their rows come right after --offline-copy's.
  const std::string usage = UsageText();
  const std::size_t copy = usage.find("  --offline-copy");
  const std::size_t serve = usage.find("  --serve DIR");
  const std::size_t port = usage.find("  --port N");
  EXPECT_LT(copy, serve);
  EXPECT_LT(serve, port);
  // A row begins with a newline, two spaces and a dash, while description lines are indented
  // further and do not match. The next such newline after the --offline-copy row must be the
  // character just before the --serve row, hence serve - 1. This also fails if --serve is missing,
  // because find does not return npos - 1.
  EXPECT_EQ(usage.find("\n  -", copy + 1), serve - 1);
  EXPECT_EQ(usage.find("\n  -", serve + 1), port - 1);
}

TEST(ParseCommandLineTest, TheArchiveNeedsANameAndItsIndexTheArchive) {
  // As with --serve and --port, the order is free: --warc-cdx before --warc-f x is accepted, so
  // the need for an archive can be judged only when the arguments have been read. The name may
  // contain a directory, as dir/site does.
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
    // A refused row ends here after its message is compared; its warcFile and cdx columns are not
    // looked at. The row for --warc-cdx alone is such a case.
    if (*c.error != '\0') {
      EXPECT_EQ(parsed.action, CommandLineAction::UsageError);
      EXPECT_EQ(parsed.error, c.error);
      continue;
    }
    EXPECT_EQ(parsed.action, CommandLineAction::Run) << parsed.error;
    EXPECT_EQ(parsed.options.warcFile, c.warcFile);
    EXPECT_EQ(parsed.options.warcCdx, c.cdx);
    // The arguments are kept in the form typed, not in a tidied one: the row with the shortened
    // --warc-f must give back --warc-f, with its value as a separate element.
    EXPECT_EQ(parsed.options.arguments, c.arguments);
  }
  EXPECT_NE(UsageText().find("  --warc-file NAME  keep a web archive in NAME.warc.gz (WARC 1.1)"),
            std::string::npos);
  EXPECT_EQ(SoftwareName(), "quorrel-vask/1.0");
}

// --render runs the offline copy's page scripts, and so needs --offline-copy and stores what
// --spider would not.
TEST(ParseCommandLineTest, RenderNeedsTheOfflineCopy) {
  // --offline-copy may follow --render, and both may be shortened. With --spider the pair is
  // refused even though --offline-copy is present, so having the required option does not excuse
  // the conflict.
  const struct {
    Arguments arguments;
    const char* error;  // empty: run, with page scripts on
  } cases[] = {
      {{"--offline-copy", "--render", "http://a/"}, ""},
      {{"--rend", "--off"}, ""},
      {{"--render", "http://a/"}, "option --render needs --offline-copy"},
      {{"--spider", "--offline-copy", "--render"},
       "options --spider and --render cannot be used together"},
      {{"--render=1", "--offline-copy"}, "option '--render' doesn't allow an argument"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const ParsedCommandLine parsed = ParseCommandLine(c.arguments);
    // In the refused rows just the action and message count. The rows that pass go on to check
    // that render itself was switched on.
    if (*c.error != '\0') {
      EXPECT_EQ(parsed.action, CommandLineAction::UsageError);
      EXPECT_EQ(parsed.error, c.error);
      continue;
    }
    EXPECT_EQ(parsed.action, CommandLineAction::Run) << parsed.error;
    EXPECT_TRUE(parsed.options.render);
  }
  // The dependency runs one way: --render needs --offline-copy, but an offline copy on its own
  // leaves page scripts off.
  EXPECT_FALSE(ParseCommandLine({"--offline-copy"}).options.render);
}

}  // namespace
