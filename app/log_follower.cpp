/*
 * Reads a growing file in slices and hands on its finished lines. Each Read() opens the file,
 * checks that it is the one known from before, reads at most budget_ bytes from offset_ and passes
 * them to TakeLines, which keeps an unfinished end in partial_ for the next look. When the file is
 * gone or replaced, Forget() clears position, head and unfinished text together, so nothing of the
 * old log runs into the new one.
 */
#include "app/log_follower.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "base/regular_file.h"

namespace {

// A log deleted and written anew begins with another time stamp, mostly; the first bytes are
// compared as well as the file's identity, since a new file may be given the inode of the one
// deleted just before.
constexpr std::size_t kHeadBytes = 64;

ssize_t ReadAt(int fd, char* buffer, std::size_t size, off_t at) {
  for (;;) {
    const ssize_t got = ::pread(fd, buffer, size, at);
    if (got >= 0 || errno != EINTR) return got;
  }
}

std::string HeadOf(int fd, off_t size) {
  std::string head(static_cast<std::size_t>(std::min<off_t>(size, kHeadBytes)), '\0');
  const ssize_t got = ReadAt(fd, head.data(), head.size(), 0);
  head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return head;
}

class OpenFile {
 public:
  // O_NONBLOCK lets the open of a FIFO return, so that KeepIfRegularFile gets to look at it.
  explicit OpenFile(const std::string& path)
      : fd_(KeepIfRegularFile(
            ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC))) {}
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

LogFollower::LogFollower(std::string path, std::size_t budgetBytes)
    : path_(std::move(path)), budget_(std::max<std::size_t>(budgetBytes, 1)) {}

void LogFollower::Forget() {
  known_ = false;
  offset_ = 0;
  head_.clear();
  partial_.clear();
}

bool LogFollower::SameFileAsBefore(int fd, dev_t device, ino_t inode, off_t size) const {
  if (!known_) return true;
  if (device != device_ || inode != inode_ || size < offset_) return false;
  const std::string head = HeadOf(fd, size);
  // Only the remembered bytes count: with 40 in head_, the first 40 are compared, so growth is not
  // taken for a new file.
  return head.compare(0, head_.size(), head_) == 0 && head.size() >= head_.size();
}

LogRead LogFollower::Read() {
  LogRead read;
  OpenFile file(path_);
  struct stat status {};
  if (file.fd() < 0 || ::fstat(file.fd(), &status) != 0) {
    read.missing = true;
    // Forget() clears known_, so only the first look after a loss reports it.
    read.startedAnew = known_;
    Forget();
    return read;
  }
  if (!SameFileAsBefore(file.fd(), status.st_dev, status.st_ino, status.st_size)) {
    read.startedAnew = true;
    Forget();
  }
  if (!known_) {
    known_ = true;
    device_ = status.st_dev;
    inode_ = status.st_ino;
  }
  // Never negative: a file shorter than offset_ was turned away above, and Forget() set offset_ to
  // 0.
  const off_t left = status.st_size - offset_;
  const std::size_t wanted =
      static_cast<std::size_t>(std::min<off_t>(left, static_cast<off_t>(budget_)));
  std::string bytes(wanted, '\0');
  const ssize_t got = wanted > 0 ? ReadAt(file.fd(), bytes.data(), wanted, offset_) : 0;
  // offset_ has not moved, so the next look tries the same place again.
  if (got <= 0) return read;
  bytes.resize(static_cast<std::size_t>(got));
  // A short head is taken again as the log grows: reads of 30 and then 50 bytes make it 30, then
  // 64 long.
  if (head_.size() < kHeadBytes && offset_ < static_cast<off_t>(kHeadBytes))
    head_ = HeadOf(file.fd(), offset_ + got);
  offset_ += got;
  // A log of 150 KiB read by 64 KiB takes three looks, and only the last leaves this false.
  read.more = offset_ < status.st_size;
  TakeLines(bytes.data(), bytes.size(), read.lines);
  return read;
}

void LogFollower::TakeLines(const char* bytes, std::size_t size, std::vector<std::string>& lines) {
  std::size_t begin = 0;
  for (std::size_t at = 0; at < size; ++at) {
    if (bytes[at] != '\n') continue;
    partial_.append(bytes + begin, at - begin);
    // Tested on the joined text, so a CR that ended one slice is still dropped when its LF opens
    // the next.
    if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
    lines.push_back(std::move(partial_));
    partial_.clear();
    begin = at + 1;
  }
  partial_.append(bytes + begin, size - begin);
  // Keeps partial_ below kMaxLineBytes between looks, even if no line end ever comes.
  while (partial_.size() >= kMaxLineBytes) {
    lines.push_back(partial_.substr(0, kMaxLineBytes));
    partial_.erase(0, kMaxLineBytes);
  }
}
