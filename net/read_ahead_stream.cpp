#include "net/read_ahead_stream.h"

#include <cassert>
#include <cstring>

std::size_t ReadAheadStream::CopyWaiting(char* buffer, std::size_t size, bool take) {
  assert(begin_ <= end_ && end_ <= kBlockSize && "the waiting bytes lie within the block");
  const std::size_t count = end_ - begin_ < size ? end_ - begin_ : size;
  std::memcpy(buffer, block_.get() + begin_, count);
  if (take) begin_ += count;
  return count;
}

ReceiveResult ReadAheadStream::Receive(char* buffer, std::size_t size,
                                       const std::atomic<int>* cancel) {
  if (begin_ == end_ || size == 0) return below_.Receive(buffer, size, cancel);
  return {ReceiveOutcome::Data, CopyWaiting(buffer, size, /*take=*/true)};
}

ReceiveResult ReadAheadStream::Peek(char* buffer, std::size_t size,
                                    const std::atomic<int>* cancel) {
  if (size == 0) return below_.Peek(buffer, size, cancel);
  if (begin_ == end_) {
    if (!block_) block_.reset(new char[kBlockSize]);  // left uninitialised: it is written first
    const ReceiveResult got = below_.Receive(block_.get(), kBlockSize, cancel);
    if (got.outcome != ReceiveOutcome::Data) return got;
    begin_ = 0;
    end_ = got.bytes;
  }
  return {ReceiveOutcome::Data, CopyWaiting(buffer, size, /*take=*/false)};
}
