#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Where the lines of a piece of work go: straight into the activity log, or into a record that
// is written to the log later, at the moment the work is committed. A retrieval fetched ahead of
// its turn records the lines of its connection, header and TLS session, so that they stand in
// the log where they would have stood had it been fetched in its turn.
class LogSink {
 public:
  virtual ~LogSink() = default;
  // One line, as LogMessage takes it.
  virtual void Write(std::string_view text, int level) = 0;
};

// The activity log itself: every line goes to LogMessage at once.
LogSink& ActivityLog();

// A sink that drops every line, for work whose lines nobody is to see.
LogSink& DiscardedLog();

// Lines kept in the order written, to be written to another sink later.
class RecordedLines final : public LogSink {
 public:
  void Write(std::string_view text, int level) override { lines_.emplace_back(text, level); }
  // Writes every line kept to `sink`, in order, and forgets them.
  void MoveTo(LogSink& sink);
  bool empty() const { return lines_.empty(); }
  const std::vector<std::pair<std::string, int>>& lines() const { return lines_; }

 private:
  std::vector<std::pair<std::string, int>> lines_;
};
