#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How the log window reads a line of qr.log: "Www Mmm DD hh:mm:ss YYYY", two blanks, the indent
// of its level ("", "+---", "+-------", "+-----------"), " - " and the message.
struct LogLineParts {
  int level = 0;
  std::string_view message;
};
// Nullopt for a line not so laid out (an empty line, a piece of a message with a line break).
std::optional<LogLineParts> SplitLogLine(std::string_view line);

// The line begins a retrieval: "Processing URL " at level 1.
bool BeginsRetrieval(std::string_view line);

// The line says that the try before it is made again (-t, the window's "Tries"): "Retrying (2 of
// 3) after 1 s" at level 2.
bool BeginsRetry(std::string_view line);

// The line says that a retrieval failed: at level 3 an unsuccessful status ("ERROR -- ..."); at
// level 2 a connection, TLS, receive, time-out, header or file failure ("Connection to h
// failed", "TLS with h failed: ...", "Connection reset after ...", "UNABLE TO WRITE FILE - ...",
// ...); at level 0 a URL that is not fetched ("ERROR: URL must begin with http:// ...") and the
// end of storing ("Files can no longer be stored here ..."). Redirects, kept files, a body cut at
// its size limit and a close without close_notify are no failures.
bool SaysRetrievalFailed(std::string_view line);

// A line the failures view shows, with its number among the log's lines (from 0).
struct FailureViewLine {
  std::size_t number;
  std::string text;
  bool failure;  // a failure line, not the URL line or a detail before it
};

// Picks out of a log, fed line by line, what the failures view shows: for each retrieval that
// failed, its "Processing" line with the URL, the level-0 lines between it and the first failure
// (a host that does not resolve, a connect that timed out), and every failure line; a failure
// outside any retrieval stands alone. A try that failed and is made again is shown with the
// "Retrying" line after it, and the retrieval counts as failed only when a later try fails too:
// the window's failure line, like the runner's summary, counts a retrieval by its last try.
class FailureDigest {
 public:
  // What the failures view shows because of the next line, in order; mostly nothing.
  std::vector<FailureViewLine> Take(std::size_t number, std::string_view line);
  // Retrievals with a failure line so far (a failure outside any retrieval counts as one).
  int failedRetrievals() const { return failed_; }

 private:
  static constexpr std::size_t kMaxDetails = 8;

  std::optional<FailureViewLine> retrieval_;  // the Processing line of the retrieval under way
  std::vector<FailureViewLine> details_;      // its level-0 lines before a failure
  bool retrievalFailed_ = false;              // a failure line since its last try began
  bool retrievalShown_ = false;               // its Processing line is in the view
  int failed_ = 0;
};
