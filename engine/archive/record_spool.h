#pragma once

#include <cstddef>
#include <functional>
#include <string>

// The bytes of one WARC record's block while it is being captured, kept until the record can be
// written whole (its header needs the block's length and digests first): in memory up to a bound,
// beyond it in an unnamed file in the run's directory (base/unnamed_file.h), so that a large body
// never stands in memory whole.
class RecordSpool {
 public:
  static constexpr std::size_t kMemoryBytes = 65536;

  explicit RecordSpool(std::size_t memoryBytes = kMemoryBytes) : memoryBytes_(memoryBytes) {}
  ~RecordSpool();
  RecordSpool(const RecordSpool&) = delete;
  RecordSpool& operator=(const RecordSpool&) = delete;

  // Adds bytes at the end. Once the file cannot be made or written, nothing more is kept and
  // error() says why.
  void Append(const char* data, std::size_t size);

  // The bytes added, kept or not.
  long long size() const { return size_; }
  // The errno that lost bytes; 0 while every byte is kept.
  int error() const { return error_; }

  // Hands every byte kept, in order and in pieces of at most 64 KiB, to `piece`, which answers
  // false to stop; false when the file could not be read back (error() says why) or `piece`
  // stopped.
  bool ForEachPiece(const std::function<bool(const char*, std::size_t)>& piece);

 private:
  bool MoveToFile();

  const std::size_t memoryBytes_;
  std::string memory_;
  int file_ = -1;
  long long size_ = 0;
  long long inFile_ = 0;
  int error_ = 0;
};
