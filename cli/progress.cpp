/*
 * Turns the state of a crawl run into terminal text: a one-line progress display rewritten in
 * place, a closing summary and a list of broken links. A snapshot joins the run's counts with the
 * lengths of the window's lists, and formatting works on that copy alone. ProgressLine measures
 * the terminal at each Show, has the line cut to fit, and writes it only if it differs from the
 * one it remembers in shown_. Clear wipes that line and forgets it, so other output can start on a
 * clean row.
 */
#include "cli/progress.h"

#include <sys/ioctl.h>

#include <cstdio>
#include <iterator>
#include <string_view>
#include <system_error>

#include "base/write_all.h"
#include "log/activity_log.h"

namespace {

// Used when the descriptor is no terminal or the terminal reports zero columns.
constexpr std::size_t kDefaultWidth = 80;
constexpr std::string_view kEraseToEndOfLine = "\x1b[K";
constexpr std::string_view kCut = "...";
// The host and path take what the counts leave; below this many columns the counts shrink to
// make room, unless the host and path fit whole anyway.
constexpr std::size_t kMinimumPlaceWidth = 20;
// A path cut from its left keeps at least this much of its end beside the whole host; with
// less room the host is cut too.
constexpr std::size_t kMinimumPathTail = 10;

std::string Printable(std::string_view text) {
  std::string shown;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    shown += (byte >= 0x20 && byte < 0x7F) ? c : '?';
  }
  return shown;
}

std::string Fraction(long long done, long long of) {
  return std::to_string(done) + "/" + std::to_string(of);
}

// The counts before the host and path, in words or in letters, ending in the gap before them.
std::string Counts(const ProgressSnapshot& snapshot, bool inWords) {
  const std::string level = Fraction(snapshot.level, snapshot.maximumLevel);
  const std::string pages = Fraction(snapshot.pagesTaken, snapshot.pagesQueued);
  const std::string objects = Fraction(snapshot.objectsTaken, snapshot.objectsQueued);
  const std::string bytes = FormatByteSize(snapshot.retrievalBytes);
  // For the same counts, "level 1/3  pages 4/20  objects 7/55  1.50K  " takes 44 columns and "L1/3
  // P4/20 O7/55 1.50K " takes 23.
  if (inWords)
    return "level " + level + "  pages " + pages + "  objects " + objects + "  " + bytes + "  ";
  return "L" + level + " P" + pages + " O" + objects + " " + bytes + " ";
}

// The host and path in at most `room` columns: whole if they fit, else the host with the end
// of the path ("host/...end"), else only the end of both ("...end").
std::string FitPlace(const std::string& host, const std::string& path, std::size_t room) {
  const std::string place = host + path;
  if (place.size() <= room) return place;
  const std::string pathCut = std::string("/").append(kCut);
  // Here the place is longer than room, so the path is longer than the tail kept and the
  // subtraction cannot wrap. With a host of 11 the least room is 11 + 4 + 10 = 25, which keeps the
  // last 10 characters of the path.
  if (room >= host.size() + pathCut.size() + kMinimumPathTail)
    return host + pathCut + path.substr(path.size() - (room - host.size() - pathCut.size()));
  // With no column left beyond the dots nothing is shown; this also keeps the subtraction below
  // from wrapping.
  if (room <= kCut.size()) return "";
  return std::string(kCut) + place.substr(place.size() - (room - kCut.size()));
}

}  // namespace

ProgressSnapshot TakeProgressSnapshot(const RunProgress& progress, MemorySurface& window) {
  const RunCounts counts = progress.Counts();
  ProgressSnapshot snapshot;
  snapshot.level = counts.level;
  snapshot.maximumLevel = counts.maximumLevel;
  snapshot.pagesTaken = counts.pagesTaken;
  // The queued totals are the lengths of the window's list boxes, while the taken ones come from
  // the run's own counts.
  snapshot.pagesQueued = window.ListCount(IDC_PAGE_LIST);
  snapshot.objectsTaken = counts.objectsTaken;
  snapshot.objectsQueued = window.ListCount(IDC_TOKEN_LIST);
  snapshot.retrievalBytes = counts.retrievalBytes;
  snapshot.host = counts.host;
  snapshot.path = counts.path;
  return snapshot;
}

std::string FormatProgressLine(const ProgressSnapshot& snapshot, std::size_t width) {
  // The last column stays free: a line that wrapped could not be rewritten, as "\r" returns only
  // to the start of the current row.
  const std::size_t room = width > 1 ? width - 1 : 0;
  const std::string host = Printable(snapshot.host);
  const std::string path = Printable(snapshot.path);
  const std::size_t placeSize = host.size() + path.size();

  std::string line = Counts(snapshot, /*inWords=*/true);
  // At width 60 room is 59. Counts of 44 columns in words stay if the place has at most 15; a
  // longer one would get fewer than 20 columns, so the letters are used.
  if (line.size() + placeSize > room && line.size() + kMinimumPlaceWidth > room)
    line = Counts(snapshot, /*inWords=*/false);
  if (placeSize == 0) {  // no gap before a place that is not there
    while (!line.empty() && line.back() == ' ') line.pop_back();
  }
  // Counts that fill the room are cut and the place is dropped; past this point room - line.size()
  // is above zero.
  if (line.size() >= room) {
    line.resize(room);
    return line;
  }
  return line + FitPlace(host, path, room - line.size());
}

std::string FormatByteSize(long long bytes) {
  constexpr const char* kUnits[] = {"K", "M", "G", "T"};
  if (bytes < 1024) return std::to_string(bytes) + "B";
  double value = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  // Stops at T, so larger sizes just grow in that unit.
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  // The limits lie where rounding would add a digit: 9.996 would print as "10.00" with two
  // decimals, so it takes one and gives "10.0". 1536 bytes give "1.50K".
  const char* format = value < 9.995 ? "%.2f%s" : value < 99.95 ? "%.1f%s" : "%.0f%s";
  char text[32];
  std::snprintf(text, sizeof text, format, value, kUnits[unit]);
  return text;
}

std::size_t TerminalWidth(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return kDefaultWidth;
  return size.ws_col;
}

void ProgressLine::Show(const ProgressSnapshot& snapshot) {
  // The width is asked for anew each time, so a resized terminal is followed.
  std::string line = FormatProgressLine(snapshot, TerminalWidth(fd_));
  if (line == shown_) return;
  shown_ = line;
  // The new text overwrites the old from the first column, and the erase after it removes what a
  // longer earlier line left behind.
  Write("\r" + line + std::string(kEraseToEndOfLine));
}

void ProgressLine::Clear() {
  if (shown_.empty()) return;
  // Forgetting the line makes the next Show draw it again even if its text is unchanged.
  shown_.clear();
  Write(std::string("\r").append(kEraseToEndOfLine));
}

void ProgressLine::Write(const std::string& bytes) {
  WriteAll(fd_, bytes);  // a terminal that cannot be written to gets no progress
}

namespace {

std::string SystemReason(int error) { return std::generic_category().message(error); }

}  // namespace

// A spider run reports links checked and broken in place of files and directory, and filesKept is
// then not shown. Otherwise an unset filesKept leaves its phrase out, while 0 prints "0 kept as
// they were".
std::string FormatSummary(const RunSummary& summary, std::optional<int> filesKept) {
  auto count = [](long long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f s", summary.elapsedSeconds);
  const std::string kept =
      filesKept ? std::to_string(*filesKept) + " kept as they were, " : std::string();
  const std::string stored = summary.spider
                                 ? count(summary.linksChecked, "link", "links") + " checked, " +
                                       std::to_string(summary.brokenLinks) + " broken, "
                                 : count(summary.filesSaved, "file", "files") + " saved in " +
                                       summary.directory + ", " + kept;
  std::string text = std::string(summary.stopped ? "Stopped: " : "Done: ") +
                     count(summary.levelsRun, "level", "levels") + " run, " + stored +
                     count(summary.bytesReceived, "byte", "bytes") + " received, " + seconds + "\n";
  if (summary.storageError != 0)
    text += "Files could no longer be stored (" + SystemReason(summary.storageError) +
            "): the run stopped\n";
  // Ends the error line, or stands on a line of its own when nothing failed but the log could not
  // be written whole.
  const std::string logNote = summary.logError == 0 ? std::string("the reasons are in qr.log")
                                                    : "qr.log could not be written whole (" +
                                                          SystemReason(summary.logError) + ")";
  const FailureCounts& failures = summary.failures;
  if (failures.total() == 0) {
    if (summary.logError != 0) text += "Log: " + logNote + "\n";
    return text;
  }
  std::string classes;
  // Classes with a count of zero are left out, and the comma goes in only before a second or later
  // one, as in "1 login failure, 2 server errors".
  auto add = [&classes, &count](int n, const char* one, const char* many) {
    if (n == 0) return;
    if (!classes.empty()) classes += ", ";
    classes += count(n, one, many);
  };
  add(failures.network, "network failure", "network failures");
  add(failures.tlsVerification, "TLS verification failure", "TLS verification failures");
  add(failures.login, "login failure", "login failures");
  add(failures.server, "server error", "server errors");
  add(failures.other, "other failure", "other failures");
  return text + "Errors: " + classes + "; " + logNote + "\n";
}

// One line for each link, in the order given; no links give an empty string. An empty foundOn
// marks a start page, which has no page linking to it.
std::string FormatBrokenLinks(const std::vector<BrokenLink>& links) {
  std::string text;
  for (const BrokenLink& link : links) {
    text += "Broken link: " + LogSafeText(link.url) + " (" + link.status + ")";
    if (link.foundOn.empty())
      text += ", a start page\n";
    else
      text += (link.directory ? ", the directory of a link on " : ", on ") +
              LogSafeText(link.foundOn) + "\n";
  }
  return text;
}
