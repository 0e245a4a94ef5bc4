#pragma once

#include <cstddef>
#include <cstring>
#include <string>

// Page sources are stored with CR LF line ends. An LF that already follows a CR, also one that
// ended the chunk before (`previousByte`), is written as it is, so a CR LF body is stored
// unchanged. Shared by the body writer and the files that workers prepare ahead of a body's turn,
// so that both write the same bytes.

// Calls onLineFeed(offset, needsCarriageReturn) for every LF of data[0, size), found with memchr
// so that the text between line ends is never walked byte by byte.
template <typename OnLineFeed>
void ForEachLineFeed(const char* data, std::size_t size, char previousByte,
                     OnLineFeed&& onLineFeed) {
  for (std::size_t at = 0; at < size; ++at) {
    const void* found = std::memchr(data + at, '\n', size - at);
    if (!found) return;
    at = static_cast<std::size_t>(static_cast<const char*>(found) - data);
    const char before = at > 0 ? data[at - 1] : previousByte;
    onLineFeed(at, before != '\r');
  }
}

// Appends data[0, size) to `text` with CR LF line ends.
inline void AppendWithCrLfLineEnds(std::string& text, const char* data, std::size_t size,
                                   char previousByte) {
  text.reserve(text.size() + size + size / 16 + 16);
  std::size_t copied = 0;
  ForEachLineFeed(data, size, previousByte, [&](std::size_t at, bool needsCarriageReturn) {
    if (!needsCarriageReturn) return;
    text.append(data + copied, at - copied);
    text += '\r';
    copied = at;
  });
  text.append(data + copied, size - copied);
}

// The bytes data[0, size) take on disk as part of a page source.
inline std::size_t StoredSizeOfSource(const char* data, std::size_t size, char previousByte) {
  std::size_t stored = size;
  ForEachLineFeed(data, size, previousByte, [&stored](std::size_t, bool needsCarriageReturn) {
    stored += needsCarriageReturn;
  });
  return stored;
}
