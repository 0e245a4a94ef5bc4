#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

// What one look at the log found.
struct LogRead {
  // The file is not the one read so far (deleted and written anew, or shorter than what was
  // read of it): what was read before belongs to a log that is gone, and `lines` begin the new
  // one.
  bool startedAnew = false;
  // No regular file lies under the name (none yet, deleted, or something else in its place).
  bool missing = false;
  // The complete lines appended since the last look, without their CR LF or LF.
  std::vector<std::string> lines;
  // More bytes were there than one look reads: look again soon.
  bool more = false;
};

// Follows a log file that others append to line by line, as the log window shows qr.log: each
// Read() takes what was appended since the last, at most `budgetBytes` of it, so that a large
// log is read a slice at a time. The file is opened for each look and closed again, only as a
// regular file (never through a link, never waiting on a FIFO), so a run's writes and deletes
// are never in the way. A line still being written waits for its end; one longer than
// kMaxLineBytes is handed on in pieces of that size.
class LogFollower {
 public:
  // A slice of 64 KiB (some 600 lines) takes the log window about 15 ms to show; one of
  // 256 KiB held it up for 55 ms at a time.
  static constexpr std::size_t kDefaultBudgetBytes = 64 * 1024;
  static constexpr std::size_t kMaxLineBytes = 64 * 1024;

  explicit LogFollower(std::string path, std::size_t budgetBytes = kDefaultBudgetBytes);

  LogRead Read();
  const std::string& path() const { return path_; }

 private:
  // Whether the open file is still the one read so far: the same file, not shorter, with the
  // same first bytes.
  bool SameFileAsBefore(int fd, dev_t device, ino_t inode, off_t size) const;
  void Forget();
  void TakeLines(const char* bytes, std::size_t size, std::vector<std::string>& lines);

  std::string path_;
  std::size_t budget_;
  bool known_ = false;  // a file has been read from, and the fields below are its
  dev_t device_ = 0;
  ino_t inode_ = 0;
  off_t offset_ = 0;
  std::string head_;     // its first bytes, up to kHeadBytes
  std::string partial_;  // the start of a line whose end has not come yet
};
