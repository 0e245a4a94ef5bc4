/*
 * Cuts log lines into level and message, tells failure lines by their fixed wording, and picks out
 * what to show. The three yes-or-no tests all go through SplitLogLine, so a line it rejects passes
 * none of them. FailureDigest::Take asks for a beginning, then a retry, then a failure, and holds
 * back the beginning line and its details until a failure calls for them, so lines must come in
 * log order.
 */
#include "app/log_failures.h"

namespace {

constexpr std::size_t kTimeTextLength = 24;

struct FailurePattern {
  int level;
  std::string_view begins;
  std::string_view contains;  // empty: anything after the beginning
};

constexpr FailurePattern kFailurePatterns[] = {
    {3, "ERROR -- ", ""},
    {2, "Connection to ", " failed"},
    {2, "TLS with ", " failed"},
    {2, "Connection reset after ", ""},
    {2, "Connection closed after ", ""},
    {2, "Receive from ", " failed"},
    {2, "Timed out after ", ""},
    {2, "Header from ", " is longer than "},
    {2, "Response from ", " nobody asked for"},
    {2, "UNABLE TO ", ""},
    {0, "ERROR: ", ""},
    {0, "Files can no longer be stored here", ""},
};

// The level whose indent begins `text`, and the length of that indent; nullopt for none.
std::optional<std::pair<int, std::size_t>> IndentAt(std::string_view text) {
  // Level 0 has no indent: the length is 0 and the separator stays for SplitLogLine to strip.
  if (text.starts_with(" - ")) return std::pair{0, std::size_t{0}};
  if (!text.starts_with('+')) return std::nullopt;
  std::size_t dashes = 0;
  while (1 + dashes < text.size() && text[1 + dashes] == '-') ++dashes;
  const std::size_t length = 1 + dashes;
  // A plus and three dashes are 4 characters, level 1; 8 give level 2 and 12 level 3. A plus and
  // two dashes are no indent.
  if (length != 4 && length != 8 && length != 12) return std::nullopt;
  return std::pair{static_cast<int>(length / 4), length};
}

}  // namespace

std::optional<LogLineParts> SplitLogLine(std::string_view line) {
  // The size is tested first, so both index reads stay inside the line; the indent then starts at
  // position 26.
  if (line.size() < kTimeTextLength + 2 || line[kTimeTextLength] != ' ' ||
      line[kTimeTextLength + 1] != ' ')
    return std::nullopt;
  std::string_view rest = line.substr(kTimeTextLength + 2);
  const auto indent = IndentAt(rest);
  if (!indent) return std::nullopt;
  rest.remove_prefix(indent->second);
  if (!rest.starts_with(" - ")) return std::nullopt;
  // The message is a view into `line` and must not outlive that text.
  return LogLineParts{indent->first, rest.substr(3)};
}

bool BeginsRetrieval(std::string_view line) {
  const auto parts = SplitLogLine(line);
  return parts && parts->level == 1 && parts->message.starts_with("Processing ");
}

bool BeginsRetry(std::string_view line) {
  const auto parts = SplitLogLine(line);
  return parts && parts->level == 2 && parts->message.starts_with("Retrying (");
}

bool SaysRetrievalFailed(std::string_view line) {
  const auto parts = SplitLogLine(line);
  if (!parts) return false;
  for (const FailurePattern& pattern : kFailurePatterns) {
    if (parts->level != pattern.level || !parts->message.starts_with(pattern.begins)) continue;
    const std::string_view after = parts->message.substr(pattern.begins.size());
    if (pattern.contains.empty() || after.find(pattern.contains) != std::string_view::npos)
      return true;
  }
  return false;
}

std::vector<FailureViewLine> FailureDigest::Take(std::size_t number, std::string_view line) {
  std::vector<FailureViewLine> shown;
  if (BeginsRetrieval(line)) {
    retrieval_ = FailureViewLine{number, std::string(line), false};
    details_.clear();
    retrievalFailed_ = false;
    retrievalShown_ = false;
    return shown;
  }
  if (retrievalFailed_ && BeginsRetry(line)) {  // the failure so far was a try's, not the end
    // Takes back the count made when the try failed. A later failure adds it again, so two failed
    // tries take the count from 1 to 0 and back to 1.
    --failed_;
    retrievalFailed_ = false;
    shown.push_back({number, std::string(line), false});
    return shown;
  }
  if (!SaysRetrievalFailed(line)) {
    const auto parts = SplitLogLine(line);
    if (retrieval_ && !retrievalFailed_ && parts && parts->level == 0 &&
        details_.size() < kMaxDetails)
      details_.push_back({number, std::string(line), false});
    return shown;
  }
  // Further failure lines of a try already counted skip this block and are only shown.
  if (!retrieval_ || !retrievalFailed_) {
    ++failed_;
    if (retrieval_) {
      // After a retry the beginning line is already in the view, so only details gathered since
      // are added.
      if (!retrievalShown_) shown.push_back(*retrieval_);
      shown.insert(shown.end(), details_.begin(), details_.end());
      details_.clear();
      retrievalFailed_ = true;
      retrievalShown_ = true;
    }
  }
  shown.push_back({number, std::string(line), true});
  return shown;
}
