#pragma once

#include <cstddef>
#include <string>

#include "engine/memory_surface.h"

// The status texts of the window that the progress line shows, read at one moment.
struct ProgressSnapshot {
  std::string level;       // IDC_LEVEL, "Level 2/3"
  std::string pageLabel;   // IDC_PAGE_LABEL
  std::string tokenLabel;  // IDC_TOKEN_LABEL
  std::string status;      // IDC_STATUS, "Get Header", "12000 bytes"
  std::string host;        // IDC_HOST
  std::string object;      // IDC_OBJECT, the path being fetched
};

ProgressSnapshot TakeProgressSnapshot(MemorySurface& window);

// One line of at most `width` - 1 columns (so the cursor never wraps); when it is too wide the
// labels are cut first. Every byte outside printable ASCII is shown as '?': the texts come from
// the pages crawled and must not reach the terminal as control sequences.
std::string FormatProgressLine(const ProgressSnapshot& snapshot, std::size_t width);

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
  int levelsRun = 0;
  int pageEntries = 0;
  int objectEntries = 0;
  long long bytesReceived = 0;
  double elapsedSeconds = 0;
  bool stopped = false;
};

// The summary written at the end of a run, one line with its newline.
std::string FormatSummary(const RunSummary& summary);
