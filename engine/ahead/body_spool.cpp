/*
 * Blocks join a queue at the back and leave at the front, each lying in its own heap buffer or at
 * an offset of one temporary file made when first needed. Append turns the caller's grant into
 * room in use or gives it back, and PopFront, through which both TakeFront and Clear go, returns
 * that room, so the queue and the room's accounts change together.
 */
#include "engine/ahead/body_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>

BodySpool::~BodySpool() {
  Clear();
  if (fd_ >= 0) ::close(fd_);
}

bool BodySpool::WriteToFile(const char* data, std::size_t size, off_t& offset, int& error) {
  if (fd_ < 0) fd_ = share_->room().MakeFile();
  if (fd_ < 0) {
    error = errno;
    return false;
  }
  // fileEnd_ moves only after the whole block is written, so a write that fails halfway leaves the
  // next block starting at this same offset.
  offset = fileEnd_;
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n =
        ::pwrite(fd_, data + written, size - written, offset + static_cast<off_t>(written));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      // What was written of the block goes back to the file system.
      if (written > 0 && ::ftruncate(fd_, fileEnd_) != 0) {
        // Left as it is: the room goes back with the file.
      }
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  // PopFront punches out the same FileRoomOf(size) from the block's offset, so the hole covers
  // exactly the range given to this block.
  fileEnd_ += static_cast<off_t>(FileRoomOf(size));
  usedFile_ = true;
  return true;
}

bool BodySpool::Append(const char* data, std::size_t size, const SpoolGrant& grant, int& error) {
  SpoolRoom& room = share_->room();
  assert(grant && size <= grant.bytes && "a block fits the room granted for it");
  if (size == 0) {
    room.Unreserve(*share_, grant);
    return true;
  }
  Block block{nullptr, size, 0};
  if (grant.place == SpoolPlace::Memory) {
    block.memory.reset(new char[size]);
    std::memcpy(block.memory.get(), data, size);
  } else if (!WriteToFile(data, size, block.offset, error)) {
    room.Unreserve(*share_, grant);
    return false;
  }
  room.Fill(*share_, grant, size);
  blocks_.push_back(std::move(block));
  return true;
}

void BodySpool::PopFront(bool taken) {
  Block& block = blocks_.front();
  const SpoolPlace place = block.memory ? SpoolPlace::Memory : SpoolPlace::File;
  if (!block.memory) {
    // The room of a block gone goes back to the file system at once.
    ::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, block.offset,
                static_cast<off_t>(FileRoomOf(block.size)));
  }
  share_->room().Free(*share_, place, block.size, taken);
  blocks_.pop_front();
  // With no block left in the file, writing starts at 0 again. If the cut fails, fileEnd_ stays
  // and later blocks go behind it.
  if (fd_ >= 0 && blocks_.empty() && fileEnd_ > 0) {
    if (::ftruncate(fd_, 0) == 0) fileEnd_ = 0;
  }
}

bool BodySpool::TakeFront(char* buffer, std::size_t capacity, std::size_t& size) {
  size = 0;
  if (blocks_.empty()) return false;
  const Block& block = blocks_.front();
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
  }
  // The block goes even when it was read back short, so a false return may have used one up.
  PopFront(/*taken=*/true);
  return whole;
}

void BodySpool::Clear() {
  while (!blocks_.empty()) PopFront(/*taken=*/false);
}
