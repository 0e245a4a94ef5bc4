#pragma once

#include <cstddef>
#include <string>

// The chunked transfer coding taken out of a body as its bytes come, in pieces cut anywhere: the
// payload a WARC-Payload-Digest is over. It reads the coding as the body stream of a kept
// connection does (net/http_framing.h): size lines with their extensions, CR LF or a bare LF,
// the last chunk and its trailer, and the same bounds on a frame's line and the trailer.
class ChunkedDecoder {
 public:
  // Takes the next bytes of the coded body and hands the chunks' data in them to `data`, a call
  // of (const char*, std::size_t), in order. Gives how many of the bytes belong to the coding:
  // all of them until it has ended (or broken off), the rest having come after it.
  template <typename Data>
  std::size_t Feed(const char* bytes, std::size_t size, Data&& data) {
    std::size_t used = 0;
    while (used < size && !Ended() && !Broken()) {
      if (state_ == State::Data) {
        const std::size_t take = left_ < static_cast<long long>(size - used)
                                     ? static_cast<std::size_t>(left_)
                                     : size - used;
        data(bytes + used, take);
        used += take;
        left_ -= static_cast<long long>(take);
        if (left_ == 0) state_ = State::DataEnd;
      } else {
        used += TakeFrame(bytes + used, size - used);
      }
    }
    return used;
  }

  // The last chunk and its trailer have come: the body has ended.
  bool Ended() const { return state_ == State::Done; }
  // Bytes came that are no chunked coding (or one beyond the bounds): nothing more is read.
  bool Broken() const { return state_ == State::Broken; }

 private:
  enum class State { SizeLine, Data, DataEnd, Trailer, Done, Broken };

  // Takes bytes of a frame line (a size, the end of a chunk's data, a trailer line) up to its LF
  // at most, and what the line says once it has come whole; gives how many it took.
  std::size_t TakeFrame(const char* bytes, std::size_t size);
  void LineCame(std::string line);

  State state_ = State::SizeLine;
  long long left_ = 0;  // of the chunk's data
  std::string line_;    // the frame line so far
  std::size_t trailerBytes_ = 0;
};
