#include "log/activity_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "base/clock.h"
#include "base/regular_file.h"
#include "base/text_util.h"
#include "base/url_userinfo.h"
#include "base/write_all.h"

namespace {

// Why the first line lost was lost; the log file is the program's own, and so is this.
std::atomic<int> g_logWriteError{0};

void NoteLostLine(int error) {
  int none = 0;
  g_logWriteError.compare_exchange_strong(none, error != 0 ? error : EIO);
}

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
int OpenLogFile(struct stat& status) {
  return KeepIfRegularFile(
      ::open(kLogFileName, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
             0666),
      status);
}

// The log held open while a KeptLogFile lives, with the file it is, so that a look at the name
// tells whether the name still stands for it. Never destroyed: a line may come from anywhere
// until the process ends.
struct HeldLog {
  std::mutex mutex;
  int holders = 0;
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;

  // The name stands for the file held open: a look without following a link.
  bool StillNamed() const {
    struct stat named {};
    return fd >= 0 && ::fstatat(AT_FDCWD, kLogFileName, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           named.st_dev == device && named.st_ino == inode;
  }

  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  // The file under the name, opened afresh; false, with errno, when it cannot be.
  bool Reopen() {
    Close();
    struct stat opened {};
    fd = OpenLogFile(opened);
    if (fd < 0) return false;
    device = opened.st_dev;
    inode = opened.st_ino;
    return true;
  }
};

HeldLog& Held() {
  static HeldLog* const held = new HeldLog;
  return *held;
}

// Writes the line in one write; a failed write loses the rest of it, as a stream's would.
void WriteLine(int fd, const std::string& line) {
  errno = 0;
  if (!WriteAll(fd, line)) NoteLostLine(errno);
}

// How many bytes from `at` on are escaped together: 1 for a control byte, 2 for a C1 control
// character in UTF-8 (C2 80 to C2 9F; a terminal takes C2 9B for the CSI that begins a control
// sequence, as it does ESC [), 0 for a byte that stays as it is. Bytes that are not UTF-8 stay.
std::size_t EscapedBytesAt(std::string_view text, std::size_t at) {
  if (IsControlByte(text[at])) return 1;
  if (static_cast<unsigned char>(text[at]) != 0xC2 || at + 1 >= text.size()) return 0;
  const auto next = static_cast<unsigned char>(text[at + 1]);
  return next >= 0x80 && next <= 0x9F ? 2 : 0;
}

// The text made safe, unit by unit (a byte, or the bytes escaped together), as long as the next
// unit fits in `room`: an escape is never cut in two.
// A URL's password is shown as "***" (base/url_userinfo.h) before anything else is done.
std::string MakeSafe(std::string_view outside, std::size_t room) {
  const std::string hidden = HideUserInfoPasswords(outside);
  std::string_view text = std::string_view(hidden).substr(0, std::min(kLogTextLimit, room));
  std::string safe;
  safe.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t escaped = EscapedBytesAt(text, at);
    if (safe.size() + (escaped == 0 ? 1 : 3 * escaped) > room) break;
    if (escaped == 0) safe += text[at++];
    for (const std::size_t end = at + escaped; at < end; ++at) AppendPercentEscape(safe, text[at]);
  }
  return safe;
}

}  // namespace

std::string LogSafeText(std::string_view text) { return MakeSafe(text, std::string::npos); }

std::string LogSafeTextWithin(std::string_view text, std::size_t room) {
  return MakeSafe(text, room);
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

int LogWriteError() { return g_logWriteError.load(); }

KeptLogFile::KeptLogFile() {
  HeldLog& held = Held();
  std::lock_guard lock(held.mutex);
  ++held.holders;
}

KeptLogFile::~KeptLogFile() {
  HeldLog& held = Held();
  std::lock_guard lock(held.mutex);
  if (--held.holders == 0) held.Close();
}

// Each line is one write of the descriptor, with no stream: a stream would add a seek and a
// status query to every line, and buffer nothing that one write does not already cover. Without
// a KeptLogFile the file is opened for the line and closed again.
void LogMessage(std::string_view text, int level) {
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
  HeldLog& held = Held();
  std::lock_guard lock(held.mutex);
  if (held.holders > 0) {
    if (!held.StillNamed() && !held.Reopen()) {
      NoteLostLine(errno);
      return;
    }
    WriteLine(held.fd, line);
    return;
  }
  struct stat opened {};
  const int fd = OpenLogFile(opened);
  if (fd < 0) {
    NoteLostLine(errno);
    return;
  }
  WriteLine(fd, line);
  ::close(fd);
}
