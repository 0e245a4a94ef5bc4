#pragma once

#include <cstddef>

#include "engine/placement/prepared_file.h"
#include "net/byte_stream.h"

// What a worker that fetched a body ahead of its turn (engine/ahead/) did with it beside keeping
// it for the turn: its file written where the turn is foreseen to store it (PreparedFile). The
// body's bytes then need not come to the turn at all, unless it stores or reads them otherwise;
// they are read back only then. A body received in its turn has none of this (Hop::Prepared).
class PreparedBody {
 public:
  virtual ~PreparedBody() = default;

  // The body's file, written as foreseen; null for none.
  virtual PreparedFile* File() = 0;
  // The next block of the body, as ByteStream::Receive gives it, with its bytes in `buffer` only
  // where `inBuffer` says so; the others stay where they are until ReadBack asks for them.
  virtual ReceiveResult ReceiveBlock(char* buffer, std::size_t size, bool& inBuffer) = 0;
  // Copies body bytes [offset, offset + size) into `buffer`; false when they cannot be had.
  virtual bool ReadBack(long long offset, char* buffer, std::size_t size) = 0;
};
