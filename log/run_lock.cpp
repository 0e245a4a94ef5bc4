#include "log/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/regular_file.h"
#include "base/write_all.h"

namespace {

// Enough for any process id and its newline.
constexpr std::size_t kHolderTextRoom = 32;

// O_NONBLOCK and O_NOCTTY keep a FIFO or a device planted under the name from holding or
// adopting the caller before it is refused as no regular file.
int OpenLockFile() {
  return ::open(kRunLockFileName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY,
                0666);
}

std::string SystemReason(int error) { return std::generic_category().message(error); }

// The process id the holder wrote: digits ended by a newline. 0 for anything else, such as a
// file the holder has not written yet.
pid_t ReadHolder(int fd) {
  char text[kHolderTextRoom];
  const ssize_t got = ::pread(fd, text, sizeof text, 0);
  if (got <= 0) return 0;
  long long pid = 0;
  for (ssize_t i = 0; i < got; ++i) {
    if (text[i] == '\n') return i > 0 ? static_cast<pid_t>(pid) : 0;
    if (text[i] < '0' || text[i] > '9') return 0;
    pid = pid * 10 + (text[i] - '0');
    if (pid > 0x7FFFFFFF) return 0;
  }
  return 0;
}

// What a holder leaves for the runs it refuses; a failure only leaves its id unknown to them.
void WriteHolder(int fd) {
  if (::ftruncate(fd, 0) != 0) return;
  WriteAll(fd, std::to_string(::getpid()) + "\n");
}

}  // namespace

RunLock::RunLock() {
  const int fd = OpenLockFile();
  if (fd < 0) {
    const int error = errno;
    failure_ = SystemReason(error);
    cannotWrite_ = error == EACCES || error == EROFS || error == ENOSPC || error == EDQUOT;
    return;
  }
  if (KeepIfRegularFile(fd) < 0) {  // closed there
    failure_ = "not a regular file";
    return;
  }
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK) {
      heldElsewhere_ = true;
      holder_ = ReadHolder(fd);
    } else {
      failure_ = SystemReason(error);
    }
    ::close(fd);
    return;
  }
  fd_ = fd;
  WriteHolder(fd_);
}

// The holder's id is taken out again before the lock is given up, so that the file names no
// process while none holds it.
RunLock::~RunLock() {
  if (fd_ < 0) return;
  if (::ftruncate(fd_, 0) != 0) {
    // The id stays behind; a refused run may then name a process that has ended.
  }
  ::close(fd_);
}

std::string RunLock::Refusal(const std::string& directory) const {
  if (held()) return "";
  if (!heldElsewhere_)
    return "cannot lock the directory " + directory + ": " + kRunLockFileName + ": " + failure_;
  std::string text = "the directory " + directory + " is in use by another run";
  if (holder_ > 0) text += " (process " + std::to_string(holder_) + ")";
  return text;
}
