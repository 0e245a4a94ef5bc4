#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// What a site's robots.txt allows a crawler, read as RFC 9309 reads it: groups of user-agent
// lines and their allow and disallow rules; the group naming the crawler's product token
// (compared without regard to case) wins over the "*" group, and groups that name the same
// agent are joined; of the rules that match a path the longest wins, allow on a tie; "*" in a
// rule matches any bytes and a final "$" the end of the path; an empty disallow allows
// everything. Percent-encoding is made alike in rules and paths before they are compared. Lines
// that are none of these, comments and a byte-order mark at the start are passed over, and only
// the first 500 KiB are read.
class RobotsRules {
 public:
  // Everything allowed: what a site without a robots.txt gets.
  RobotsRules() = default;

  static RobotsRules Parse(std::string_view text, std::string_view productToken = "Quorrel");

  // Whether a URL's path and query ("/a/b?c") may be fetched. "/robots.txt" always may.
  bool Allows(std::string_view pathAndQuery) const;

  static constexpr std::size_t kMaxBytes = 500 * 1024;

 private:
  struct Rule {
    std::string pattern;  // percent-encoding made alike
    bool allow = false;
  };
  std::vector<Rule> rules_;
};
