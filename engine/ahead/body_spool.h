#pragma once

#include <sys/types.h>

#include <cstddef>
#include <deque>
#include <memory>

#include "engine/ahead/spool_room.h"

// The received blocks of one body fetched ahead, kept in their order until they are committed,
// each where the run's room (SpoolRoom) granted it: in memory, or in a file of the spool's own
// that the room makes (an unnamed temporary file in the run's directory, which no name ever
// points to and which goes when the spool does). A block taken or dropped is gone: its memory and
// its room in the file go back to the room, and to the file system at once. A block that the file
// cannot take is not kept at all, in memory or elsewhere: the caller ends the body there.
// Not synchronised: whoever shares a spool between threads locks around it.
class BodySpool {
 public:
  explicit BodySpool(std::shared_ptr<SpoolShare> share) : share_(std::move(share)) {}
  ~BodySpool();
  BodySpool(const BodySpool&) = delete;
  BodySpool& operator=(const BodySpool&) = delete;

  // Keeps a block of `size` bytes, no more than granted, where `grant` says. False when it was to
  // go into the file and the file could not be made or could not take it: nothing is kept, the
  // grant goes back, and `error` is the system's error number.
  bool Append(const char* data, std::size_t size, const SpoolGrant& grant, int& error);
  // Copies the oldest block to `buffer`, which holds `capacity` bytes (at least the block's
  // size), and forgets it, with its size in `size`; the crawl thread has it in hand now. False
  // when none is kept, or when the file could not give the block back.
  bool TakeFront(char* buffer, std::size_t capacity, std::size_t& size);
  // Drops every block kept.
  void Clear();

  bool empty() const { return blocks_.empty(); }
  // Whether a block was ever put into the file.
  bool usedFile() const { return usedFile_; }
  SpoolShare& share() const { return *share_; }

 private:
  struct Block {
    std::unique_ptr<char[]> memory;  // null: in the file
    std::size_t size;
    off_t offset;  // in the file
  };
  bool WriteToFile(const char* data, std::size_t size, off_t& offset, int& error);
  // The block at the front goes; `taken` when the crawl thread has it.
  void PopFront(bool taken);

  const std::shared_ptr<SpoolShare> share_;
  std::deque<Block> blocks_;
  int fd_ = -1;
  off_t fileEnd_ = 0;
  bool usedFile_ = false;
};
