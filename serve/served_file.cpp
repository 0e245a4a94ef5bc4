#include "serve/served_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// O_NONBLOCK keeps a FIFO under the name from stalling the open; it is refused afterwards.
constexpr int kNameFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// Why `name` in `dir` could not be opened: a symbolic link is refused (met with O_NOFOLLOW it
// fails with ELOOP, or with ENOTDIR where a directory was asked for), a name that is not there
// or not a directory where one was needed is missing.
ServedKind KindOfFailure(int dir, const char* name, int error) {
  struct stat status {};
  if (::fstatat(dir, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode))
    return ServedKind::Refused;
  return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG ? ServedKind::Missing
                                                                      : ServedKind::Refused;
}

}  // namespace

OpenedName OpenBelow(int folderFd, const std::vector<std::string>& components) {
  if (components.empty()) {
    const int fd = ::openat(folderFd, ".", kDirectoryFlags);
    return fd < 0 ? OpenedName{ServedKind::Refused, -1} : OpenedName{ServedKind::Directory, fd};
  }
  int dir = folderFd;
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    const int next = ::openat(dir, components[i].c_str(), kDirectoryFlags);
    const ServedKind failure =
        next < 0 ? KindOfFailure(dir, components[i].c_str(), errno) : ServedKind::Directory;
    if (dir != folderFd) ::close(dir);
    if (next < 0) return {failure, -1};
    dir = next;
  }
  const int fd = ::openat(dir, components.back().c_str(), kNameFlags);
  const ServedKind failure =
      fd < 0 ? KindOfFailure(dir, components.back().c_str(), errno) : ServedKind::File;
  if (dir != folderFd) ::close(dir);
  if (fd < 0) return {failure, -1};
  struct stat status {};
  if (::fstat(fd, &status) == 0) {
    if (S_ISREG(status.st_mode)) return {ServedKind::File, fd};
    if (S_ISDIR(status.st_mode)) return {ServedKind::Directory, fd};
  }
  ::close(fd);
  return {ServedKind::Refused, -1};
}
