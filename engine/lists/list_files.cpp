#include "engine/lists/list_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string_view>
#include <system_error>

#include "base/regular_file.h"
#include "base/write_all.h"
#include "engine/links/tag_analysis.h"

namespace {

constexpr std::size_t kReadBlock = 64 * 1024;
constexpr std::size_t kWriteBlock = 64 * 1024;
constexpr int kTemporaryNameTries = 100;

// Opens a list file for reading without waiting on it, and only when it is a regular file: a
// FIFO under the name would hold start-up for good and a device might never end.
int OpenListForReading(const std::string& fileName) {
  return KeepIfRegularFile(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
}

// Cuts bytes into entries, one a line. Only a CR that ends a line together with its LF is part
// of the line end; a CR at the very end of the file, without an LF after it, belongs to the
// entry. A NUL ends its line's entry, as it ends a line read as a C string: the rest of that
// line is dropped.
class ListLines {
 public:
  ListLines(ControlSurface& window, ControlId listId) : window_(window), listId_(listId) {}

  void Feed(std::string_view bytes) {
    for (char c : bytes) {
      if (c == '\n') {
        Add(true);
        continue;
      }
      pending_ = true;
      if (cut_) continue;
      if (c == '\0')
        cut_ = true;
      else
        line_ += c;
    }
  }

  // The end of the file: a last line without its LF is an entry all the same.
  void Finish() {
    if (pending_) Add(false);
  }

 private:
  void Add(bool endedByNewline) {
    if (endedByNewline && !cut_ && !line_.empty() && line_.back() == '\r') line_.pop_back();
    window_.ListAdd(listId_, line_);
    line_.clear();
    pending_ = false;
    cut_ = false;
  }

  ControlSurface& window_;
  const ControlId listId_;
  std::string line_;
  bool pending_ = false;  // a line has begun that has not been added yet
  bool cut_ = false;      // a NUL has ended the current entry
};

// A new, empty file beside `fileName` that nobody else has: its name is taken only when it did
// not exist, so nothing planted under it is followed. The name is left in `temporaryName`.
int CreateTemporaryBeside(const std::string& fileName, std::string& temporaryName) {
  static std::atomic<unsigned> counter{0};
  for (int i = 0; i < kTemporaryNameTries; ++i) {
    temporaryName = fileName + ".new-" + std::to_string(::getpid()) + "-" +
                    std::to_string(counter.fetch_add(1));
    const int fd =
        ::open(temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The errno of a call that has just failed; EIO when it set none (a write that took nothing).
int LastError() { return errno != 0 ? errno : EIO; }

// 0 when every byte was written, else the error.
int WriteBlock(int fd, const std::string& block) {
  errno = 0;
  return WriteAll(fd, block) ? 0 : LastError();
}

// Writes every entry, one a line with its LF, in blocks. 0, or the error of the first failed
// write.
int WriteEntries(int fd, ControlSurface& window, ControlId listId) {
  std::string block;
  std::string text;
  const int count = window.ListCount(listId);
  for (int i = 0; i < count; ++i) {
    text.clear();
    window.ListGetText(listId, i, text);  // an entry removed meanwhile is written empty
    block += text;
    block += '\n';
    if (block.size() >= kWriteBlock) {
      if (const int error = WriteBlock(fd, block)) return error;
      block.clear();
    }
  }
  return WriteBlock(fd, block);
}

// Writes the entries to the new file, then has them on disk and closes it. 0, or the error of
// the first step that failed; the file is closed either way.
int WriteAndClose(int fd, ControlSurface& window, ControlId listId) {
  int error = WriteEntries(fd, window, listId);
  if (error == 0 && ::fsync(fd) != 0) error = LastError();
  if (::close(fd) != 0 && error == 0) error = LastError();
  return error;
}

bool Failed(int error, std::error_code* reason) {
  if (reason) *reason = std::error_code(error, std::generic_category());
  return false;
}

}  // namespace

// The list goes to a new file beside the old one, which is renamed over the old name once every
// byte is written and on disk: until then the old list stays as it was, whatever fails, and a
// symbolic link under the name is replaced rather than followed. The old file's permissions are
// kept.
bool SaveListToFile(ControlSurface& window, ControlId listId, const std::string& fileName,
                    std::error_code* reason) {
  std::string temporaryName;
  errno = 0;
  const int fd = CreateTemporaryBeside(fileName, temporaryName);
  if (fd < 0) return Failed(LastError(), reason);
  struct stat old {};
  if (::fstatat(AT_FDCWD, fileName.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode))
    ::fchmod(fd, old.st_mode & 07777);  // failing that, the new file keeps the usual mode
  int error = WriteAndClose(fd, window, listId);
  if (error == 0 && std::rename(temporaryName.c_str(), fileName.c_str()) != 0) error = LastError();
  if (error == 0) return true;
  ::unlink(temporaryName.c_str());
  return Failed(error, reason);
}

void LoadListFromFile(ControlSurface& window, ControlId listId, const std::string& fileName) {
  const int fd = OpenListForReading(fileName);
  if (fd < 0) return;
  ListLines lines(window, listId);
  char buffer[kReadBlock];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;  // the line in hand may be cut: only whole lines are entries
    if (got == 0) {
      lines.Finish();
      break;
    }
    lines.Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
  }
  ::close(fd);
}

bool RestoreDefaultExtensions(ControlSurface& window, bool saveToFile, std::error_code* reason) {
  window.ListReset(IDC_EXT_LIST);
  for (int i = 0; DefaultExtensions[i][0] != '\0'; ++i)
    if (window.ListFindExact(IDC_EXT_LIST, DefaultExtensions[i]) == -1)
      window.ListAdd(IDC_EXT_LIST, DefaultExtensions[i]);
  return !saveToFile || SaveListToFile(window, IDC_EXT_LIST, kExtListFile, reason);
}
