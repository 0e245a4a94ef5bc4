#include "engine/ahead/body_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

bool SpoolBudget::TryTake(std::size_t bytes) {
  std::size_t used = used_.load();
  do {
    if (bytes > limit_ || used > limit_ - bytes) return false;
  } while (!used_.compare_exchange_weak(used, used + bytes));
  return true;
}

BodySpool::~BodySpool() {
  for (const Block& block : blocks_)
    if (block.budgeted) budget_.GiveBack(block.size);
  if (fd_ >= 0) ::close(fd_);
}

bool BodySpool::OpenFile() {
  if (fd_ >= 0) return true;
  if (fileFailed_) return false;
  // Unnamed from the start where the file system can; else named for the moment it takes to
  // remove the name again.
  fd_ = ::open(".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    char name[] = "./.quorrel-spool-XXXXXX";
    fd_ = ::mkostemp(name, O_CLOEXEC);
    if (fd_ >= 0) ::unlink(name);
  }
  fileFailed_ = fd_ < 0;
  return fd_ >= 0;
}

bool BodySpool::WriteToFile(const char* data, std::size_t size, off_t& offset) {
  if (!OpenFile()) return false;
  offset = fileEnd_;
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n =
        ::pwrite(fd_, data + written, size - written, fileEnd_ + static_cast<off_t>(written));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  fileEnd_ += static_cast<off_t>(size);
  usedFile_ = true;
  return true;
}

void BodySpool::Append(const char* data, std::size_t size) {
  if (size == 0) return;
  Block block{nullptr, size, 0, false};
  block.budgeted = budget_.TryTake(size);
  if (block.budgeted || !WriteToFile(data, size, block.offset)) {
    block.memory.reset(new char[size]);
    std::memcpy(block.memory.get(), data, size);
  }
  blocks_.push_back(std::move(block));
}

bool BodySpool::TakeFront(char* buffer, std::size_t capacity, std::size_t& size) {
  size = 0;
  if (blocks_.empty()) return false;
  Block& block = blocks_.front();
  const std::size_t wanted = block.size < capacity ? block.size : capacity;
  bool whole = true;
  if (block.memory) {
    std::memcpy(buffer, block.memory.get(), wanted);
    size = wanted;
  } else {
    std::size_t read = 0;
    while (read < wanted) {
      const ssize_t n =
          ::pread(fd_, buffer + read, wanted - read, block.offset + static_cast<off_t>(read));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      read += static_cast<std::size_t>(n);
    }
    size = read;
    whole = read == wanted;
    // The room of a block taken goes back to the file system at once.
    ::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, block.offset,
                static_cast<off_t>(block.size));
  }
  if (block.budgeted) budget_.GiveBack(block.size);
  blocks_.pop_front();
  if (fd_ >= 0 && blocks_.empty() && fileEnd_ > 0) {
    if (::ftruncate(fd_, 0) == 0) fileEnd_ = 0;
  }
  return whole;
}
