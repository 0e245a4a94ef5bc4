/*
 * Reads the frame lines of a chunked body, gathering each in line_ across calls until its LF, and
 * lets the finished line choose the next state. A chunk's size line leads to Data, which Feed
 * passes on, then DataEnd and the next SizeLine; size 0 leads to Trailer and Done.
 */
#include "engine/archive/chunked_decoder.h"

#include <cstring>
#include <utility>

#include "net/http_framing.h"

std::size_t ChunkedDecoder::TakeFrame(const char* bytes, std::size_t size) {
  const void* found = std::memchr(bytes, '\n', size);
  const std::size_t taken =
      found ? static_cast<std::size_t>(static_cast<const char*>(found) - bytes) + 1 : size;
  line_.append(bytes, found ? taken - 1 : taken);
  if (line_.size() > kMaxChunkFrameLine) {
    state_ = State::Broken;
    return taken;
  }
  if (found) {
    // Taken from the gathered line, so a CR that came in an earlier piece than its LF is dropped
    // too.
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    LineCame(std::exchange(line_, std::string()));
  }
  return taken;
}

void ChunkedDecoder::LineCame(std::string line) {
  switch (state_) {
    case State::SizeLine: {
      long long chunk = 0;
      if (!ReadChunkSize(line, chunk)) {
        state_ = State::Broken;
        return;
      }
      left_ = chunk;
      state_ = chunk == 0 ? State::Trailer : State::Data;
      return;
    }
    case State::DataEnd:
      state_ = line.empty() ? State::SizeLine : State::Broken;
      return;
    case State::Trailer:
      // The 2 is for CR LF, counted even where a bare LF ended the line.
      trailerBytes_ += line.size() + 2;
      if (line.empty())
        state_ = State::Done;
      else if (trailerBytes_ > kMaxChunkTrailerBytes)
        state_ = State::Broken;
      return;
    case State::Data:
    case State::Done:
    case State::Broken:
      return;
  }
}
