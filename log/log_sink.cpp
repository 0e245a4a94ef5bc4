#include "log/log_sink.h"

#include "log/activity_log.h"

namespace {

class ActivityLogSink final : public LogSink {
 public:
  void Write(std::string_view text, int level) override { LogMessage(text, level); }
};

class DiscardingSink final : public LogSink {
 public:
  void Write(std::string_view, int) override {}
};

}  // namespace

LogSink& ActivityLog() {
  static ActivityLogSink sink;
  return sink;
}

LogSink& DiscardedLog() {
  static DiscardingSink sink;
  return sink;
}

void RecordedLines::MoveTo(LogSink& sink) {
  // Into the activity log, the lines go in one write.
  const LogBatch together;
  for (const auto& [text, level] : lines_) sink.Write(text, level);
  lines_.clear();
}
