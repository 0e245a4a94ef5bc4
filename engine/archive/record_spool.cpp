/*
 * Holds bytes in memory while they fit in memoryBytes_, and moves them all to an unnamed file once
 * an append would pass it; later bytes go straight to the file. ForEachPiece hands them back in
 * order from the place that holds them. A failed write is kept in error_, and Append then stores
 * nothing more.
 */
#include "engine/archive/record_spool.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string_view>

#include "base/unnamed_file.h"
#include "base/write_all.h"

namespace {

constexpr std::size_t kPieceBytes = 65536;

}  // namespace

RecordSpool::~RecordSpool() {
  if (file_ >= 0) ::close(file_);
}

bool RecordSpool::MoveToFile() {
  file_ = MakeUnnamedFile();
  if (file_ < 0 || !WriteAll(file_, memory_)) {
    error_ = errno != 0 ? errno : EIO;
    return false;
  }
  inFile_ = static_cast<long long>(memory_.size());
  memory_.clear();
  memory_.shrink_to_fit();
  return true;
}

void RecordSpool::Append(const char* data, std::size_t size) {
  // Counted before the error check, so size_ tells how much came even when it could not be kept.
  size_ += static_cast<long long>(size);
  if (error_ != 0) return;
  if (file_ < 0 && memory_.size() + size <= memoryBytes_) {
    memory_.append(data, size);
    return;
  }
  if (file_ < 0 && !MoveToFile()) return;
  if (!WriteAll(file_, std::string_view(data, size))) {
    error_ = errno != 0 ? errno : EIO;
    return;
  }
  inFile_ += static_cast<long long>(size);
}

bool RecordSpool::ForEachPiece(const std::function<bool(const char*, std::size_t)>& piece) {
  if (file_ < 0) {
    for (std::size_t at = 0; at < memory_.size(); at += kPieceBytes) {
      const std::size_t size = std::min(kPieceBytes, memory_.size() - at);
      if (!piece(memory_.data() + at, size)) return false;
    }
    return true;
  }
  std::unique_ptr<char[]> buffer(new char[kPieceBytes]);
  for (long long at = 0; at < inFile_;) {
    const auto wanted =
        static_cast<std::size_t>(std::min(static_cast<long long>(kPieceBytes), inFile_ - at));
    // pread leaves the file's write position alone, so appends can go on after a reading. Getting
    // 0 bytes before inFile_ is reached means the file is shorter than what was written, which is
    // reported as EIO.
    const ssize_t got = ::pread(file_, buffer.get(), wanted, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      error_ = got < 0 ? errno : EIO;
      return false;
    }
    if (!piece(buffer.get(), static_cast<std::size_t>(got))) return false;
    at += got;
  }
  return true;
}
