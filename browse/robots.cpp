#include "browse/robots.h"

#include "base/percent_decoding.h"
#include "base/text_util.h"

namespace {

bool IsUnreserved(char c) {
  return IsAsciiAlphanumeric(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// Percent-encoding made alike: an escape of an unreserved character becomes the character,
// other escapes get upper-case digits, and bytes that a URI does not hold as they are (controls,
// space, bytes from 0x80 up) are escaped.
std::string Normalised(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    char decoded = 0;
    if (PercentEscapeAt(text, i, decoded)) {
      if (IsUnreserved(decoded))
        out += decoded;
      else
        AppendPercentEscape(out, decoded);
      i += 2;
    } else if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
      AppendPercentEscape(out, c);
    } else {
      out += c;
    }
  }
  return out;
}

// Whether `pattern` matches the start of `path`: '*' matches any bytes, a final '$' the end.
// Each literal piece between stars is taken at its first place after the one before, which finds
// a match whenever there is one.
bool Matches(std::string_view pattern, std::string_view path) {
  const bool anchored = !pattern.empty() && pattern.back() == '$';
  if (anchored) pattern.remove_suffix(1);
  std::size_t star = pattern.find('*');
  if (star == pattern.npos) return anchored ? path == pattern : BeginsWith(path, pattern);

  const std::string_view first = pattern.substr(0, star);
  if (!BeginsWith(path, first)) return false;
  std::size_t at = first.size();
  std::string_view rest = pattern.substr(star + 1);
  while (true) {
    star = rest.find('*');
    const std::string_view piece = rest.substr(0, star);
    if (star == rest.npos) {
      // The last piece: at the end of the path when anchored, anywhere after `at` otherwise.
      if (!anchored) return path.find(piece, at) != path.npos;
      return path.size() >= at + piece.size() && path.substr(path.size() - piece.size()) == piece;
    }
    const std::size_t found = path.find(piece, at);
    if (found == path.npos) return false;
    at = found + piece.size();
    rest = rest.substr(star + 1);
  }
}

// The product token of a user-agent value: its leading letters, '_' and '-' ("Quorrel/1.0"
// names "Quorrel").
std::string_view ProductTokenOf(std::string_view value) {
  std::size_t end = 0;
  while (end < value.size() && (IsAsciiAlpha(value[end]) || value[end] == '_' || value[end] == '-'))
    ++end;
  return value.substr(0, end);
}

}  // namespace

RobotsRules RobotsRules::Parse(std::string_view text, std::string_view productToken) {
  if (text.size() > kMaxBytes) text = text.substr(0, kMaxBytes);
  if (BeginsWith(text, "\xEF\xBB\xBF")) text.remove_prefix(3);
  const std::string product = LowerCopy(productToken);

  std::vector<Rule> ours, everyone;
  bool anyOurs = false;
  bool groupIsOurs = false, groupIsEveryone = false;
  bool inAgentLines = false;  // the last record was a user-agent line

  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = at;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    const std::size_t hash = line.find('#');
    if (hash != line.npos) line = line.substr(0, hash);
    const std::size_t colon = line.find(':');
    if (colon == line.npos) continue;
    const std::string key = LowerCopy(TrimWhiteSpace(line.substr(0, colon)));
    const std::string_view value = TrimWhiteSpace(line.substr(colon + 1));

    if (key == "user-agent") {
      if (!inAgentLines) groupIsOurs = groupIsEveryone = false;
      inAgentLines = true;
      if (value == "*") {
        groupIsEveryone = true;
      } else {
        const std::string_view token = ProductTokenOf(value);
        if (!token.empty() && LowerCopy(token) == product) groupIsOurs = anyOurs = true;
      }
      continue;
    }
    if (key != "allow" && key != "disallow") continue;
    inAgentLines = false;
    // An empty rule says nothing; one that starts with neither '/' nor '*' matches no path.
    if (value.empty() || (value.front() != '/' && value.front() != '*')) continue;
    Rule rule{Normalised(value), key == "allow"};
    if (groupIsOurs) ours.push_back(rule);
    if (groupIsEveryone) everyone.push_back(rule);
  }

  RobotsRules rules;
  rules.rules_ = anyOurs ? std::move(ours) : std::move(everyone);
  return rules;
}

bool RobotsRules::Allows(std::string_view pathAndQuery) const {
  if (pathAndQuery == "/robots.txt" || rules_.empty()) return true;
  const std::string path = Normalised(pathAndQuery);
  std::size_t bestLength = 0;
  bool matched = false, allowed = true;
  for (const Rule& rule : rules_) {
    if (!Matches(rule.pattern, path)) continue;
    const std::size_t length = rule.pattern.size();
    if (!matched || length > bestLength || (length == bestLength && rule.allow)) {
      allowed = matched && length == bestLength ? (allowed || rule.allow) : rule.allow;
      bestLength = length;
      matched = true;
    }
  }
  return allowed;
}
