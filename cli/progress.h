#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/run_progress.h"
#include "engine/surface/memory_surface.h"

// What the progress line shows, read at one moment: where the run stands from the engine's
// counts, and the lengths of the two queues from the surface's lists.
struct ProgressSnapshot {
  unsigned level = 0;  // 0 before the first level begins
  unsigned maximumLevel = 0;
  int pagesTaken = 0;   // the number of the page entry in hand (or last taken)
  int pagesQueued = 0;  // entries in the page list
  int objectsTaken = 0;
  int objectsQueued = 0;
  long long retrievalBytes = 0;  // body bytes of the current retrieval
  std::string host;              // of the current retrieval
  std::string path;
};

ProgressSnapshot TakeProgressSnapshot(const RunProgress& progress, MemorySurface& window);

// One line of at most `width` - 1 columns (so the cursor never wraps), in the manner of wget
// and curl: "level 2/3  pages 5/12  objects 17/40  12.1K  www.example.com/docs/index.html".
// When that is too wide the words shrink to their letters ("L2/3 P5/12 O17/40 12.1K ...") and
// the path is cut from its left, so its end stays in sight. Every byte of the host and path
// outside printable ASCII is shown as '?': they come from the pages crawled and must not reach
// the terminal as control sequences.
std::string FormatProgressLine(const ProgressSnapshot& snapshot, std::size_t width);

// A byte count in three figures and a unit of 1024: "512B", "1.50K", "12.1K", "100K", "4.66G".
std::string FormatByteSize(long long bytes);

// Columns of the terminal on the descriptor; 80 when it does not say.
std::size_t TerminalWidth(int fd);

// A line on a terminal that is rewritten in place.
class ProgressLine {
 public:
  explicit ProgressLine(int fd) : fd_(fd) {}
  // Rewrites the line with the snapshot, fitted to the terminal's present width.
  void Show(const ProgressSnapshot& snapshot);
  // Blanks the line and leaves the cursor at its start, for the text that follows.
  void Clear();

 private:
  void Write(const std::string& bytes);

  int fd_;
  std::string shown_;
};

struct RunSummary {
  int levelsRun = 0;  // levels in which an entry was taken
  int filesSaved = 0;
  long long bytesReceived = 0;
  FailureCounts failures;
  double elapsedSeconds = 0;
  bool stopped = false;
  std::string directory;  // where the files are: the run's directory, absolute
  int storageError = 0;   // the errno that stopped the run for want of storage; 0 for none
  int logError = 0;       // the errno that lost a line of qr.log (LogWriteError); 0 for none
  // --spider: the run stored nothing, so the summary counts the links checked and those broken
  // in place of the files saved.
  bool spider = false;
  int linksChecked = 0;
  int brokenLinks = 0;
};

// The summary written at the end of a run, each line with its newline: "Done: 2 levels run, 5
// files saved in /home/me/mirror, 48213 bytes received, 1.2 s", and when retrievals failed a
// second line with their classes, "Errors: 1 network failure, 3 server errors; the reasons are in
// qr.log". A stopped run begins with "Stopped:". In update mode the files kept follow the
// files saved: "5 files saved in /home/me/mirror, 120 kept as they were, ..." (`filesKept`, the
// earlier copies a 304 kept; nullopt without update mode). A run that files could no longer be
// stored for says so on a line of its own, "Files could no longer be stored (No space left on
// device): the run stopped". Where a line of qr.log was lost, the summary does not send the reader
// there: "...; qr.log could not be written whole (No space left on device)".
// With --spider the first line counts links in place of files: "Done: 2 levels run, 14 links
// checked, 2 broken, 48213 bytes received, 1.2 s".
std::string FormatSummary(const RunSummary& summary, std::optional<int> filesKept = std::nullopt);

// The report of --spider, before the summary: a line for each broken link, in order, "Broken
// link: http://h/missing.html (404 Not Found), on http://h/index.html"; ", the directory of a link
// on <page>" for a directory queued beside a link, ", a start page" for one that was not found
// on a page. The URLs are written as a log line writes outside text (LogSafeText), so no control
// byte of theirs reaches the terminal. Empty for none.
std::string FormatBrokenLinks(const std::vector<BrokenLink>& links);
