#include "log/activity_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "base/clock.h"
#include "base/regular_file.h"
#include "base/text_util.h"
#include "base/write_all.h"

namespace {

const char* IndentOf(int level) {
  static const char* const kIndents[] = {"", "+---", "+-------", "+-----------"};
  if (level < 0) level = 0;
  if (level > 3) level = 3;
  return kIndents[level];
}

// The file is written the way a text-mode stream does it: every LF becomes CR LF.
void AppendTextMode(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
}

// Opens the log for appending, creating it when it is missing. O_NONBLOCK keeps a FIFO planted
// under the name from holding the caller; it changes nothing for a regular file.
int OpenLogFile() {
  return KeepIfRegularFile(::open(
      kLogFileName, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666));
}

}  // namespace

std::string LogSafeText(std::string_view text) {
  text = text.substr(0, kLogTextLimit);
  std::string safe;
  safe.reserve(text.size());
  for (char c : text) {
    if (IsControlByte(c))
      AppendPercentEscape(safe, c);
    else
      safe += c;
  }
  return safe;
}

std::string LogSafeTextWithin(std::string_view text, std::size_t room) {
  std::string safe = LogSafeText(text.substr(0, room));
  if (safe.size() <= room) return safe;
  // Give up the escapes from the end until the rest fits: each takes three bytes for one.
  std::size_t kept = std::min({text.size(), room, kLogTextLimit});
  while (kept > 0 && safe.size() > room) {
    --kept;
    safe.resize(safe.size() - (IsControlByte(text[kept]) ? 3 : 1));
  }
  return safe;
}

void DeleteLogFile() { std::remove(kLogFileName); }

std::string FormatLogTime(std::time_t when) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm local{};
  localtime_r(&when, &local);
  char text[64];
  std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %04d", kDays[local.tm_wday % 7],
                kMonths[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec, local.tm_year + 1900);
  return text;
}

// Each line opens the file for appending, writes once and closes it again. The descriptor is
// used directly: a stream would add a seek and a status query to every line, and buffer
// nothing that one write does not already cover.
void LogMessage(std::string_view text, int level) {
  const int fd = OpenLogFile();
  if (fd < 0) return;
  std::string line;
  if (!text.empty()) {
    line.reserve(text.size() + 48);
    line += FormatLogTime(ClockNow());
    line += "  ";
    line += IndentOf(level);
    line += " - ";
    AppendTextMode(line, text);
  }
  line += "\r\n";
  WriteAll(fd, line);  // a failed write loses the rest of the line, as a stream's would
  ::close(fd);
}
