#include "cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "engine/text_util.h"

namespace {

constexpr std::size_t kDefaultWidth = 80;
constexpr std::string_view kSeparator = " | ";
constexpr std::string_view kEraseToEndOfLine = "\x1b[K";

// The labels begin with "Level %d " once a phase runs; the level is shown first already.
std::string_view WithoutLevelPrefix(std::string_view label) {
  if (!BeginsWith(label, "Level ")) return label;
  std::size_t at = 6;
  const std::size_t digitsBegin = at;
  while (at < label.size() && label[at] >= '0' && label[at] <= '9') ++at;
  if (at == digitsBegin || at >= label.size() || label[at] != ' ') return label;
  return label.substr(at + 1);
}

void AppendPrintable(std::string& line, std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    line += (byte >= 0x20 && byte < 0x7F) ? c : '?';
  }
}

}  // namespace

ProgressSnapshot TakeProgressSnapshot(MemorySurface& window) {
  return ProgressSnapshot{
      window.ControlText(IDC_LEVEL),  window.ControlText(IDC_PAGE_LABEL),
      window.ControlText(IDC_TOKEN_LABEL), window.ControlText(IDC_STATUS),
      window.ControlText(IDC_HOST),   window.ControlText(IDC_OBJECT),
  };
}

std::string FormatProgressLine(const ProgressSnapshot& snapshot, std::size_t width) {
  std::string line;
  AppendPrintable(line, snapshot.level);
  line += kSeparator;
  AppendPrintable(line, WithoutLevelPrefix(snapshot.pageLabel));
  line += kSeparator;
  AppendPrintable(line, WithoutLevelPrefix(snapshot.tokenLabel));
  line += kSeparator;
  AppendPrintable(line, snapshot.status);
  line += kSeparator;
  AppendPrintable(line, snapshot.host);
  line += ' ';
  AppendPrintable(line, snapshot.object);
  const std::size_t room = width > 1 ? width - 1 : 0;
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
  Write("\r" + std::string(kEraseToEndOfLine));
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
