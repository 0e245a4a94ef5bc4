#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "net/byte_stream.h"

// A stream over another that answers a peek by receiving a whole block into a buffer of its
// own. The bytes the peek showed, and whatever came with them, are then given by the next
// peeks and receives without asking the stream below again; only once they are used up does a
// receive go below. So the header reader's peek, its taking of the header and the first
// receive of the body cost one receive together. Waiting, time-outs and cancelling are those
// of the stream below: a cancel ends a wait, so the bytes that wait here are given while the
// cancel flag is set, as the stream below gives what has come to it.
class ReadAheadStream final : public ByteStream {
 public:
  static constexpr std::size_t kBlockSize = 65536;

  explicit ReadAheadStream(ByteStream& below) : below_(below) {}

  ReceiveResult Receive(char* buffer, std::size_t size, const std::atomic<int>* cancel) override;
  ReceiveResult Peek(char* buffer, std::size_t size, const std::atomic<int>* cancel) override;
  void Send(const std::string& data) override { below_.Send(data); }
  ReceiveFailure LastFailure() const override { return below_.LastFailure(); }
  // Bytes wait here, or below.
  bool DataWaiting() override { return HasWaiting() || below_.DataWaiting(); }

  // True while bytes received from below wait here to be taken.
  bool HasWaiting() const { return begin_ != end_; }

 private:
  // Copies up to `size` waiting bytes; takes them when `take`.
  std::size_t CopyWaiting(char* buffer, std::size_t size, bool take);

  ByteStream& below_;
  std::unique_ptr<char[]> block_;  // made at the first peek
  std::size_t begin_ = 0;          // the waiting bytes are block_[begin_, end_)
  std::size_t end_ = 0;
};
