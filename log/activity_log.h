#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

// The activity log file, in the current directory.
inline constexpr const char* kLogFileName = "qr.log";

// Appends one line "<time> <indent> - <text>" with CR LF line ends to "qr.log" in one write:
// open, write, close, or, while a KeptLogFile lives, a look at the name and a write. Levels
// above 3 use the indent of 3 (negative levels that of 0). An empty text writes the line end
// alone. Only a regular file is written: a symbolic link, a FIFO or anything else planted under
// the name is neither followed nor waited for, and like a log that cannot be opened it loses
// the line silently. Safe to call from several threads; each line is on disk, as far as the
// system is concerned, when the call returns.
void LogMessage(std::string_view text, int level);

// While an object of this class lives (a crawl run holds one from its start to its end), "qr.log"
// stays open between lines, so that a line costs one look at the name and one write instead of
// an open, a status query, a write and a close. The look finds a log that was deleted, moved or
// replaced since the line before (the name no longer stands for the file held open), and the
// line then goes to the file under the name, opened afresh (made when missing), as an open for
// each line would have it. Objects may overlap, on several threads too: the file is closed when
// the last one goes.
class KeptLogFile {
 public:
  KeptLogFile();
  ~KeptLogFile();
  KeptLogFile(const KeptLogFile&) = delete;
  KeptLogFile& operator=(const KeptLogFile&) = delete;
};

// The most bytes of one outside text that a log line carries; a longer one is cut. It is the
// length of the longest URL the engine follows, so every URL it handles is logged whole.
inline constexpr std::size_t kLogTextLimit = 4096;

// Outside text (a URL, a link value, a status line, a host name: anything a server, a page, a
// list file or the user wrote) made fit to stand in a log line: cut to its first kLogTextLimit
// bytes, and every control byte (below 0x20, and 0x7F) written as %XX, as the request writes
// it, so that no byte of it can end the line or begin one of its own; a C1 control character in
// UTF-8 (U+0080 to U+009F, the bytes C2 80 to C2 9F) likewise as %C2%XX, so that none reaches a
// terminal that shows the log. Every other byte stays, bytes that are not UTF-8 too.
// The password of a URL in it is shown as "***" ("http://user:***@host/"), so that no log line
// holds one. The program's own texts go to LogMessage as they are.
std::string LogSafeText(std::string_view text);

// The same text made safe and cut to at most `room` bytes, for a line of a fixed size; an escape
// that does not fit whole is left out.
std::string LogSafeTextWithin(std::string_view text, std::size_t room);

// The errno that lost the first line of the log since the program started (qr.log could not be
// opened as a regular file, or a write of it failed); 0 while every line was written whole. A
// summary that points at qr.log asks it first.
int LogWriteError();

// Deletes "qr.log" at the start of the program. A symbolic link planted under the name is
// removed itself, never what it points to; a log that cannot be deleted is left as it is.
void DeleteLogFile();

// The 24-character time text of a log line, "Www Mmm DD hh:mm:ss YYYY", in local time.
std::string FormatLogTime(std::time_t when);
