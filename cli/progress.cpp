#include "cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "log/text_util.h"

namespace {

constexpr std::size_t kDefaultWidth = 80;
constexpr std::string_view kSeparator = " | ";
constexpr std::string_view kEraseToEndOfLine = "\x1b[K";
constexpr std::size_t kMinimumLabelWidth = 10;

// While a phase runs its label reads "Level %d Processing %d/%d ..."; the level is shown first
// already, so the label is shown from its numbers on.
std::string_view WithoutLevelPrefix(std::string_view label) {
  constexpr std::string_view kLevel = "Level ";
  constexpr std::string_view kProcessing = " Processing ";
  if (!BeginsWith(label, kLevel)) return label;
  std::size_t at = kLevel.size();
  while (at < label.size() && label[at] >= '0' && label[at] <= '9') ++at;
  if (at == kLevel.size() || !BeginsWith(label.substr(at), kProcessing)) return label;
  return label.substr(at + kProcessing.size());
}

std::string Printable(std::string_view text) {
  std::string shown;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    shown += (byte >= 0x20 && byte < 0x7F) ? c : '?';
  }
  return shown;
}

// Cuts the two texts so that together they take at most `room` columns, neither below its
// fair half unless the other leaves it more.
void FitTwo(std::string& first, std::string& second, std::size_t room) {
  if (first.size() + second.size() <= room) return;
  const std::size_t half = room / 2;
  if (first.size() <= half) {
    second.resize(room - first.size());
  } else if (second.size() <= half) {
    first.resize(room - second.size());
  } else {
    first.resize(half);
    second.resize(room - half);
  }
}

}  // namespace

ProgressSnapshot TakeProgressSnapshot(MemorySurface& window) {
  ProgressSnapshot snapshot;
  snapshot.level = window.ControlText(IDC_LEVEL);
  snapshot.pageLabel = window.ControlText(IDC_PAGE_LABEL);
  snapshot.tokenLabel = window.ControlText(IDC_TOKEN_LABEL);
  snapshot.status = window.ControlText(IDC_STATUS);
  snapshot.host = window.ControlText(IDC_HOST);
  snapshot.object = window.ControlText(IDC_OBJECT);
  return snapshot;
}

std::string FormatProgressLine(const ProgressSnapshot& snapshot, std::size_t width) {
  const std::string level = Printable(snapshot.level);
  std::string pageLabel = Printable(WithoutLevelPrefix(snapshot.pageLabel));
  std::string tokenLabel = Printable(WithoutLevelPrefix(snapshot.tokenLabel));
  const std::string status = Printable(snapshot.status);
  const std::string fetching = Printable(snapshot.host) + ' ' + Printable(snapshot.object);
  const std::size_t room = width > 1 ? width - 1 : 0;

  // The labels are long and change slowly; on a narrow terminal they give up room first, so
  // the status and the host and path stay in sight.
  const std::size_t fixed = level.size() + status.size() + fetching.size() + 4 * kSeparator.size();
  const std::size_t labelRoom = room > fixed ? room - fixed : 0;
  FitTwo(pageLabel, tokenLabel, std::max(labelRoom, 2 * kMinimumLabelWidth));

  std::string line = level;
  for (std::string_view part : {std::string_view(pageLabel), std::string_view(tokenLabel),
                                 std::string_view(status), std::string_view(fetching)}) {
    line += kSeparator;
    line += part;
  }
  if (line.size() > room) line.resize(room);
  return line;
}

std::size_t TerminalWidth(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return kDefaultWidth;
  return size.ws_col;
}

void ProgressLine::Show(const ProgressSnapshot& snapshot) {
  std::string line = FormatProgressLine(snapshot, TerminalWidth(fd_));
  if (line == shown_) return;
  shown_ = line;
  Write("\r" + line + std::string(kEraseToEndOfLine));
}

void ProgressLine::Clear() {
  if (shown_.empty()) return;
  shown_.clear();
  Write(std::string("\r").append(kEraseToEndOfLine));
}

void ProgressLine::Write(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = write(fd_, bytes.data() + done, bytes.size() - done);
    if (wrote <= 0) return;  // a terminal that cannot be written to gets no progress
    done += static_cast<std::size_t>(wrote);
  }
}

std::string FormatSummary(const RunSummary& summary) {
  char text[256];
  std::snprintf(text, sizeof text,
                "%s: %d level%s run, %d page entr%s, %d object entr%s, %lld bytes received, "
                "%.1f s\n",
                summary.stopped ? "Stopped" : "Done", summary.levelsRun,
                summary.levelsRun == 1 ? "" : "s", summary.pageEntries,
                summary.pageEntries == 1 ? "y" : "ies", summary.objectEntries,
                summary.objectEntries == 1 ? "y" : "ies", summary.bytesReceived,
                summary.elapsedSeconds);
  return text;
}
