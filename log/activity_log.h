#pragma once

#include <ctime>
#include <string>
#include <string_view>

// The activity log file, in the current directory.
inline constexpr const char* kLogFileName = "qr.log";

// Appends one line "<time> <indent> - <text>" with CR LF line ends to "qr.log": open, write,
// close. Levels above 3 use the indent of 3 (negative levels that of 0). An empty text writes
// the line end alone. A log that cannot be opened loses the line silently.
void LogMessage(std::string_view text, int level);

// The 24-character time text of a log line, "Www Mmm DD hh:mm:ss YYYY", in local time.
std::string FormatLogTime(std::time_t when);
