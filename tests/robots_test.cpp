/*
 * Runs robots.txt texts through RobotsRules::Parse and asks Allows about one path each, then
 * checks the size limit and rules that were never parsed. The group rows rest on the product token
 * Quorrel, matched in any case: a group that names it takes the place of the * group. Each row
 * parses its own text, so no rules carry over from one row to the next.
 */
#include "browse/robots.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

struct RobotsCase {
  const char* what;
  std::string_view robots;
  // What follows the host, query included: the pattern /search?q= matches /search?q=cats.
  std::string_view path;
  bool allowed;
};

// The longest matching pattern decides: for /folder/page.html the allow of 12 characters beats the
// disallow of 8, and at equal length, as with /page, allow wins. Patterns match from the path's
// start, so /private leaves /public/private alone. A * stands for a run of characters, slashes
// included, and a closing $ ties the pattern to the path's end.
TEST(RobotsTest, AllowsAndDisallowsAsRfc9309Says) {
  // User-agent lines in a row share the rules after them, while one that follows a rule opens a
  // new group; separate groups for our token are added together. A group of ours without rules
  // still displaces the * group, so /x is allowed there. Escapes such as %62%61%7A equal the plain
  // text baz, but %2F does not equal a slash.
  const RobotsCase cases[] = {
      {"no rules", "", "/x", true},
      {"all disallowed", "User-agent: *\nDisallow: /\n", "/x", false},
      {"robots.txt itself", "User-agent: *\nDisallow: /\n", "/robots.txt", true},
      {"an empty disallow", "User-agent: *\nDisallow:\n", "/x", true},
      {"a prefix", "User-agent: *\nDisallow: /private\n", "/private-notes.html", false},
      {"not a prefix", "User-agent: *\nDisallow: /private\n", "/public/private", true},
      {"the longer allow", "User-agent: *\nDisallow: /folder/\nAllow: /folder/page\n",
       "/folder/page.html", true},
      {"the longer disallow", "User-agent: *\nAllow: /folder\nDisallow: /folder/secret\n",
       "/folder/secret/x", false},
      {"a tie goes to allow", "User-agent: *\nDisallow: /page\nAllow: /page\n", "/page", true},
      {"star", "User-agent: *\nDisallow: /*/private/\n", "/a/b/private/x", false},
      {"star at the start", "User-agent: *\nDisallow: *.pdf\n", "/docs/a.pdf", false},
      {"dollar", "User-agent: *\nDisallow: /*.php$\n", "/a/b.php", false},
      {"dollar and more", "User-agent: *\nDisallow: /*.php$\n", "/a/b.php?x=1", true},
      {"dollar alone", "User-agent: *\nDisallow: /$\n", "/", false},
      {"dollar alone, longer path", "User-agent: *\nDisallow: /$\n", "/a", true},
      {"stars in a row", "User-agent: *\nDisallow: /a**b*c$\n", "/axxbyyc", false},
      {"a query", "User-agent: *\nDisallow: /search?q=\n", "/search?q=cats", false},
      // Percent-encoding made alike on both sides.
      {"UTF-8 against its escape", "User-agent: *\nDisallow: /foo/bar/%E3%83%84\n",
       "/foo/bar/\xE3\x83\x84", false},
      {"an escape against UTF-8", "User-agent: *\nDisallow: /foo/bar/\xE3\x83\x84\n",
       "/foo/bar/%e3%83%84", false},
      {"unreserved escapes", "User-agent: *\nDisallow: /foo/bar/%62%61%7A\n", "/foo/bar/baz",
       false},
      {"a tilde", "User-agent: *\nDisallow: /~joe/\n", "/%7Ejoe/index.html", false},
      {"an escaped slash is no slash", "User-agent: *\nDisallow: /a/b\n", "/a%2Fb", true},
      // Groups.
      {"our own group wins", "User-agent: *\nDisallow: /\n\nUser-agent: Quorrel\nDisallow: /q/\n",
       "/x", true},
      {"our own group's rules",
       "User-agent: *\nDisallow: /\n\nUser-agent: Quorrel\nDisallow: /q/\n", "/q/x", false},
      {"our group in any case, with a version",
       "User-agent: *\nAllow: /\nuser-AGENT: quorrel/1.0\nDisallow: /\n", "/x", false},
      {"another product token", "User-agent: QuorrelBot\nDisallow: /\n", "/x", true},
      {"several agents in one group", "User-agent: other\nUser-agent: Quorrel\nDisallow: /x\n",
       "/x", false},
      {"a rule ends the group",
       "User-agent: Quorrel\nDisallow: /a\nUser-agent: other\nDisallow: /b\n", "/b", true},
      {"groups joined",
       "User-agent: Quorrel\nDisallow: /a\n\nUser-agent: other\nDisallow: /c\n\n"
       "User-agent: quorrel\nDisallow: /b\n",
       "/b", false},
      {"our empty group allows all", "User-agent: *\nDisallow: /\nUser-agent: Quorrel\n", "/x",
       true},
      {"rules before any group", "Disallow: /\nUser-agent: *\nDisallow: /other\n", "/x", true},
      {"other records keep the group",
       "User-agent: *\nCrawl-delay: 5\nSitemap: /s.xml\nDisallow: /x\n", "/x", false},
      // What is passed over.
      {"comments", "# hello\nUser-agent: * # all\nDisallow: /x # not /y\n", "/x", false},
      {"junk lines", "<html>\nUser-agent: *\nthis is no record\nDisallow /x\nDisallow: /y\n", "/x",
       true},
      {"a byte-order mark", "\xEF\xBB\xBFUser-agent: *\nDisallow: /x\n", "/x", false},
      {"CR line ends", "User-agent: *\rDisallow: /x\r", "/x", false},
      {"CR LF line ends", "User-agent: *\r\nDisallow: /x\r\n", "/x", false},
      {"white space around", "  User-agent :  *  \n\tDisallow\t:\t/x\t\n", "/x", false},
      {"a rule that is no path", "User-agent: *\nDisallow: x\n", "/x", true},
  };
  for (const RobotsCase& c : cases)
    EXPECT_EQ(RobotsRules::Parse(c.robots).Allows(c.path), c.allowed) << c.what;
}

// The first two lines take 31 bytes, so the limit falls inside the run of # characters, 31 bytes
// before its end. That run is a comment and adds no rule itself, and the /late rule lies wholly
// past the limit.
TEST(RobotsTest, ReadsOnlyTheFirst500KiB) {
  std::string robots = "User-agent: *\nDisallow: /early\n";
  robots += std::string(RobotsRules::kMaxBytes, '#');
  robots += "\nDisallow: /late\n";
  const RobotsRules rules = RobotsRules::Parse(robots);
  EXPECT_FALSE(rules.Allows("/early"));
  EXPECT_TRUE(rules.Allows("/late"));
}

TEST(RobotsTest, WithoutARobotsFileEverythingIsAllowed) {
  EXPECT_TRUE(RobotsRules().Allows("/anything?at=all"));
}

}  // namespace
