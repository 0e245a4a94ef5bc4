/*
 * Reads the log back as lines and sorts them by level or strips them to their messages, and also
 * builds the text a line should have. LogLine alone joins indent and message; the level filter and
 * StampedLogLine both rest on it.
 */
#include "tests/support/log_lines.h"

#include "log/activity_log.h"
#include "tests/support/temp_dir.h"

namespace {
const char* const kIndents[] = {"", "+---", "+-------", "+-----------"};
constexpr std::size_t kTimePrefix = 26;  // 24 characters of time text and two blanks
}  // namespace

std::vector<std::string> LogLines() {
  std::string log = ReadFileBytes("qr.log");
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Text after the last CR LF is not returned, so an unfinished line goes unseen.
  for (std::size_t end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2) {
    std::string line = log.substr(start, end - start);
    lines.push_back(line.size() >= kTimePrefix ? line.substr(kTimePrefix) : line);
  }
  return lines;
}

std::string LogLine(int level, const std::string& message) {
  // level indexes kIndents unchecked, so it must be 0 to 3.
  return std::string(kIndents[level]) + " - " + message;
}

std::vector<std::string> LogMessagesAt(int level) {
  std::vector<std::string> messages;
  // For level 1 this is "+--- - "; the blank after the indent keeps it from matching level 2's
  // longer dashes.
  const std::string prefix = LogLine(level, "");
  for (const auto& line : LogLines())
    if (line.compare(0, prefix.size(), prefix) == 0) messages.push_back(line.substr(prefix.size()));
  return messages;
}

std::vector<std::string> LogMessages() {
  std::vector<std::string> messages;
  for (const auto& line : LogLines()) {
    // The first " - " is the separator, so a message that holds another one stays whole.
    const std::size_t dash = line.find(" - ");
    messages.push_back(dash == std::string::npos ? line : line.substr(dash + 3));
  }
  return messages;
}

std::string StampedLogLine(std::time_t when, int level, const std::string& message) {
  return FormatLogTime(when) + "  " + LogLine(level, message) + "\r\n";
}
