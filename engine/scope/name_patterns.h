#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A list of -A or -R items, as wget reads them: an item with '*', '?' or '[' is a shell pattern
// (fnmatch, no flags), matched against the whole file name; any other item is a suffix, which
// the file name must end with ("jpg" and ".jpg" both take "a.jpg"). Letter case counts.
class NamePatterns {
 public:
  NamePatterns() = default;
  explicit NamePatterns(std::vector<std::string> items) : items_(std::move(items)) {}

  bool empty() const { return items_.empty(); }
  // Whether any item takes `fileName` (the last component of a URL's path, without the query).
  bool Matches(std::string_view fileName) const;

 private:
  std::vector<std::string> items_;
};

// Whether an item of the list is a shell pattern rather than a suffix.
bool IsShellPattern(std::string_view item);

// What is wrong with an item of -A or -R: a '[' that no ']' closes, which fnmatch would quietly
// take for a '[' of the name. Empty when the item is well formed.
std::string NamePatternComplaint(std::string_view item);
