#pragma once

#include <regex.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

// A POSIX extended regular expression (regcomp with REG_EXTENDED | REG_NOSUB), as wget compiles
// --accept-regex and --reject-regex, matched against a whole URL.
class UrlRegex {
 public:
  // Nothing, with regerror's words in `error` when given, for an expression regcomp refuses.
  static std::optional<UrlRegex> Compile(const std::string& expression,
                                         std::string* error = nullptr);

  // Whether the expression matches anywhere in `url` (a URL holds no NUL: one ends it).
  bool Matches(std::string_view url) const;

 private:
  struct Free {
    void operator()(regex_t* compiled) const;
  };
  explicit UrlRegex(std::unique_ptr<regex_t, Free> compiled) : compiled_(std::move(compiled)) {}

  std::unique_ptr<regex_t, Free> compiled_;
};
