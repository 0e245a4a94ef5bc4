/*
 * Compiles a POSIX regular expression into an owned regex_t, which is released with regfree and
 * then deleted when its owner goes.
 */
#include "engine/scope/url_regex.h"

void UrlRegex::Free::operator()(regex_t* compiled) const {
  ::regfree(compiled);
  delete compiled;
}

std::optional<UrlRegex> UrlRegex::Compile(const std::string& expression, std::string* error) {
  auto compiled = std::make_unique<regex_t>();
  const int status = ::regcomp(compiled.get(), expression.c_str(), REG_EXTENDED | REG_NOSUB);
  if (status != 0) {
    if (error) {
      char words[256];
      ::regerror(status, compiled.get(), words, sizeof words);
      *error = words;
    }
    return std::nullopt;  // regcomp leaves nothing to free when it fails
  }
  // Only a regex_t that regcomp accepted passes to the Free deleter, so regfree does not run on a
  // refused one.
  return UrlRegex(std::unique_ptr<regex_t, Free>(compiled.release()));
}

bool UrlRegex::Matches(std::string_view url) const {
  // regexec needs a NUL-ended string, which a view does not promise.
  const std::string text(url);
  return ::regexec(compiled_.get(), text.c_str(), 0, nullptr, 0) == 0;
}
