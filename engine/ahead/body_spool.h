#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>

// The memory that the bodies of a run's retrievals fetched ahead may hold while they wait for
// their turn, in all. Safe to use from several threads.
class SpoolBudget {
 public:
  explicit SpoolBudget(std::size_t bytes) : limit_(bytes) {}
  // Takes `bytes` of the budget; false, taking nothing, when they are not left.
  bool TryTake(std::size_t bytes);
  void GiveBack(std::size_t bytes) { used_.fetch_sub(bytes); }
  std::size_t used() const { return used_.load(); }

 private:
  const std::size_t limit_;
  std::atomic<std::size_t> used_{0};
};

// The received blocks of one body fetched ahead, kept in their order until they are committed:
// in memory as far as the budget allows, beyond it in an unnamed temporary file in the current
// directory (the run's), which no name ever points to and which goes when the spool does. A
// block taken is gone: its memory goes back to the budget, its room in the file to the file
// system. Where no file can be made, blocks stay in memory beyond the budget rather than be lost.
// Not synchronised: whoever shares a spool between threads locks around it.
class BodySpool {
 public:
  explicit BodySpool(SpoolBudget& budget) : budget_(budget) {}
  ~BodySpool();
  BodySpool(const BodySpool&) = delete;
  BodySpool& operator=(const BodySpool&) = delete;

  void Append(const char* data, std::size_t size);
  // Copies the oldest block to `buffer`, which holds `capacity` bytes (at least the block's
  // size), and forgets it, with its size in `size`. False when none is kept, or when the file
  // could not give the block back.
  bool TakeFront(char* buffer, std::size_t capacity, std::size_t& size);

  bool empty() const { return blocks_.empty(); }
  // Whether a block was ever put into the temporary file.
  bool usedFile() const { return usedFile_; }

 private:
  struct Block {
    std::unique_ptr<char[]> memory;  // null: in the file
    std::size_t size;
    off_t offset;  // in the file
    bool budgeted;
  };
  bool OpenFile();
  bool WriteToFile(const char* data, std::size_t size, off_t& offset);

  SpoolBudget& budget_;
  std::deque<Block> blocks_;
  int fd_ = -1;
  off_t fileEnd_ = 0;
  bool fileFailed_ = false;
  bool usedFile_ = false;
};
