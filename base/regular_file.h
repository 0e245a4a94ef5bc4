#pragma once

#include <sys/stat.h>
#include <unistd.h>

// `fd` when it is open on a regular file; otherwise it is closed and the answer is -1, as is a
// descriptor that was not open (-1). Whatever the program opens under a name that outside
// input could have taken first (a FIFO, a device, a directory) is kept only through this.
// `status` is the file's, for a caller that needs it as well.
inline int KeepIfRegularFile(int fd, struct stat& status) {
  if (fd < 0) return -1;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

inline int KeepIfRegularFile(int fd) {
  struct stat status {};
  return KeepIfRegularFile(fd, status);
}
