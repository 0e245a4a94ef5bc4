/*
 * Finds a host's login in netrc text. NetrcTokens cuts the text into words, ReadEntries folds
 * keywords and their values into entries in file order, and FindNetrcLogin searches those entries.
 * FindNetrcLoginInFile puts a file read in front of the same search. Nothing is kept between
 * calls, so each lookup parses the whole text again.
 */
#include "engine/session/netrc.h"

#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "base/text_util.h"

namespace {

bool IsNetrcSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Reads netrc tokens one by one.
class NetrcTokens {
 public:
  explicit NetrcTokens(std::string_view text) : text_(text) {}

  bool Next(std::string& token) {
    while (at_ < text_.size() && IsNetrcSpace(text_[at_])) ++at_;
    if (at_ >= text_.size()) return false;
    token.clear();
    // A quoted token may be empty, so the end of the text shows in the return value and not in an
    // empty token.
    if (text_[at_] == '"') return Quoted(token);
    while (at_ < text_.size() && !IsNetrcSpace(text_[at_])) token += text_[at_++];
    return true;
  }

  // Skips a macro definition: the rest of its line, then every line up to an empty one.
  void SkipMacro() {
    // Where no empty line follows, the macro takes the rest of the text.
    const std::size_t end = text_.find("\n\n", at_);
    at_ = end == std::string_view::npos ? text_.size() : end + 2;
  }

 private:
  bool Quoted(std::string& token) {
    ++at_;
    while (at_ < text_.size() && text_[at_] != '"') {
      // Steps over the backslash so that the next character is taken as it stands: "a\"b" reads as
      // a"b.
      if (text_[at_] == '\\' && at_ + 1 < text_.size()) ++at_;
      token += text_[at_++];
    }
    if (at_ < text_.size()) ++at_;
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

struct Entry {
  bool isDefault = false;
  std::string machine;
  NetrcLogin login;
};

std::vector<Entry> ReadEntries(std::string_view text) {
  std::vector<Entry> entries;
  NetrcTokens tokens(text);
  std::string token, value;
  while (tokens.Next(token)) {
    if (token == "machine" || token == "default") {
      entries.push_back(Entry{});
      entries.back().isDefault = token == "default";
      if (!entries.back().isDefault && tokens.Next(value)) entries.back().machine = value;
    } else if (token == "macdef") {
      tokens.Next(value);
      tokens.SkipMacro();
    } else if ((token == "login" || token == "password" || token == "account") &&
               tokens.Next(value) && !entries.empty()) {
      // An account's value matches neither test; it was consumed so that it cannot be taken for a
      // keyword.
      if (token == "login") entries.back().login.login = value;
      if (token == "password") entries.back().login.password = value;
    }
  }
  return entries;
}

}  // namespace

std::optional<NetrcLogin> FindNetrcLogin(std::string_view text, std::string_view host) {
  const std::vector<Entry> entries = ReadEntries(text);
  const std::string lowered = LowerCopy(std::string(host));
  // Two passes, so that a default entry placed early cannot win over a later machine entry. A
  // matching entry is returned even when it lacks a login or password.
  for (const Entry& entry : entries)
    if (!entry.isDefault && LowerCopy(entry.machine) == lowered) return entry.login;
  for (const Entry& entry : entries)
    if (entry.isDefault) return entry.login;
  return std::nullopt;
}

std::optional<std::string> ReadNetrcFile(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

std::optional<NetrcLogin> FindNetrcLoginInFile(const std::string& file, std::string_view host) {
  const std::optional<std::string> text = ReadNetrcFile(file);
  if (!text) return std::nullopt;
  return FindNetrcLogin(*text, host);
}
