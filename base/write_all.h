#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

// Hands every byte of `bytes` to `writeSome`, a call in the manner of write(2): given the bytes
// still to go, it returns how many it took, or -1 with errno set. A call cut short by a signal
// (EINTR) is made again; any other failure, or a call that takes nothing, ends the writing and
// loses the rest. True when every byte was taken.
template <typename WriteSome>
bool WriteAllWith(std::string_view bytes, WriteSome&& writeSome) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = writeSome(bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The same with write(2) on a descriptor.
inline bool WriteAll(int fd, std::string_view bytes) {
  return WriteAllWith(bytes,
                      [fd](const char* data, std::size_t size) { return ::write(fd, data, size); });
}
