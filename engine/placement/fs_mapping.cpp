#include "engine/placement/fs_mapping.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "base/name_shortening.h"
#include "base/regular_file.h"
#include "base/text_util.h"
#include "base/write_all.h"

namespace {

#ifdef O_PATH
// A directory on the way is only walked through, never read, so it needs no read right.
constexpr int kWalkFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
constexpr int kWalkFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

#ifdef NAME_MAX
static_assert(kMaxNameBytes <= NAME_MAX, "a shortened name must fit the file system's limit");
#endif

// One component in its safe form: "." (where it is kept) and ".." are spelt out so they neither
// stay nor climb, and control bytes are escaped. Anything else is kept byte for byte, up to the
// file system's limit: a name that comes out longer than that is shortened around a hash, so
// that it can be made at all and every call here finds it again under the same short name.
std::string SafeComponent(std::string_view component) {
  if (component == ".") return "%2E";
  if (component == "..") return "%2E%2E";
  std::string safe;
  safe.reserve(component.size());
  for (char c : component) {
    if (IsControlByte(c))
      AppendPercentEscape(safe, c);
    else
      safe += c;
  }
  return ShortenedName(std::move(safe));
}

// What a local path names: a directory, or a file (whose last component is its name).
enum class PathRole { Directory, File };

// The safe components of a local path. Empty components are dropped, and so is ".", which
// names the directory it stands in; only as the name of a file is "." kept, as "%2E", since a
// file cannot take its directory's place.
std::vector<std::string> SafeComponents(std::string_view localPath, PathRole role) {
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start <= localPath.size()) {
    std::size_t end = start;
    while (end < localPath.size() && !IsSeparator(localPath[end])) ++end;
    const std::string_view component = localPath.substr(start, end - start);
    const bool fileName = role == PathRole::File && end == localPath.size();
    if (!component.empty() && (component != "." || fileName))
      components.push_back(SafeComponent(component));
    start = end + 1;
  }
  return components;
}

// Joins the first `end` safe components with '/'.
std::string JoinComponents(const std::vector<std::string>& components, std::size_t end) {
  std::string joined;
  for (std::size_t i = 0; i < end; ++i) {
    if (i > 0) joined += '/';
    joined += components[i];
  }
  return joined;
}

// Opens a path of safe components beneath the current directory with one openat2() call that
// refuses a symbolic link anywhere on the way, which is what the walk below checks one step at
// a time. Sets `unsupported` (and returns -1) where the kernel or a sandbox does not offer
// openat2, or where the path is longer than one call takes (PATH_MAX, which a deep site tree
// exceeds); the caller then walks. Any other failure is the answer the walk would give as well.
int OpenBeneath(const std::string& path, int flags, mode_t mode, bool& unsupported) {
  unsupported = false;
#if defined(SYS_openat2) && defined(RESOLVE_NO_SYMLINKS)
  open_how how{};
  how.flags = static_cast<decltype(how.flags)>(flags);
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
  if (fd >= 0) return static_cast<int>(fd);
  unsupported = errno == ENOSYS || errno == EPERM || errno == EINVAL || errno == E2BIG ||
                errno == ENAMETOOLONG;
  return -1;
#else
  (void)path, (void)flags, (void)mode;
  unsupported = true;
  return -1;
#endif
}

// Owns a descriptor from openat; AT_FDCWD is never closed.
class DirectoryHandle {
 public:
  DirectoryHandle() = default;
  DirectoryHandle(const DirectoryHandle&) = delete;
  DirectoryHandle& operator=(const DirectoryHandle&) = delete;
  ~DirectoryHandle() { Reset(AT_FDCWD); }

  int fd() const { return fd_; }

  // Takes over a directory descriptor opened elsewhere.
  void Adopt(int fd) { Reset(fd); }
  // Hands the descriptor over (AT_FDCWD when none was opened); the handle holds none after.
  int Release() { return std::exchange(fd_, AT_FDCWD); }

  // Steps into the named directory of the current one; a symbolic link is not followed.
  bool Enter(const std::string& name) {
    int next = ::openat(fd_, name.c_str(), kWalkFlags);
    if (next < 0) return false;
    Reset(next);
    return true;
  }

 private:
  void Reset(int fd) {
    if (fd_ != AT_FDCWD) ::close(fd_);
    fd_ = fd;
  }

  int fd_ = AT_FDCWD;
};

// Walks every component but the last from the current directory. On success, dir holds the
// directory that contains the last component.
bool WalkToParent(const std::vector<std::string>& components, DirectoryHandle& dir) {
  if (components.size() < 2) return true;
  bool unsupported = false;
  const int parent =
      OpenBeneath(JoinComponents(components, components.size() - 1), kWalkFlags, 0, unsupported);
  if (parent >= 0) {
    dir.Adopt(parent);
    return true;
  }
  if (!unsupported) return false;
  for (std::size_t i = 0; i + 1 < components.size(); ++i)
    if (!dir.Enter(components[i])) return false;
  return true;
}

// Whether `name` in the directory `dirFd` is a real directory, made first when it is missing; a
// symbolic link to a directory does not count. The last directory of a path usually exists
// already (each retrieval names its own again), so that is asked first.
bool IsOrBecomesDirectory(int dirFd, const std::string& name) {
  struct stat status {};
  if (::fstatat(dirFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode))
    return true;
  if (::mkdirat(dirFd, name.c_str(), 0777) == 0) return true;
  if (errno != EEXIST) return false;
  // Made by someone else in the meantime.
  return ::fstatat(dirFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISDIR(status.st_mode);
}

// The open(2) flags of the three stdio modes the engine uses: "rb", "wb" (made or truncated)
// and "ab" (made or appended to). Any other mode is refused.
bool OpenFlagsOf(const char* mode, int& flags) {
  if (!mode) return false;
  const std::string_view text(mode);
  if (text == "rb")
    flags = O_RDONLY;
  else if (text == "wb")
    flags = O_WRONLY | O_CREAT | O_TRUNC;
  else if (text == "ab")
    flags = O_WRONLY | O_CREAT | O_APPEND;
  else
    return false;
  return true;
}

}  // namespace

std::string MapToFileSystem(const std::string& localPath) {
  std::string mapped;
  for (const std::string& component : SafeComponents(localPath, PathRole::File)) {
    if (!mapped.empty()) mapped += '/';
    mapped += component;
  }
  return mapped;
}

bool MakeLocalDirectories(const std::string& localPath) {
  const std::vector<std::string> components = SafeComponents(localPath, PathRole::Directory);
  if (components.empty()) return false;
  DirectoryHandle dir;
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    const std::string& name = components[i];
    if (dir.Enter(name)) continue;
    if (errno != ENOENT) return false;
    if (::mkdirat(dir.fd(), name.c_str(), 0777) != 0 && errno != EEXIST) return false;
    if (!dir.Enter(name)) return false;  // what was made meanwhile by another is checked too
  }
  return IsOrBecomesDirectory(dir.fd(), components.back());
}

int OpenLocalFileDescriptor(const std::string& localPath, int flags) {
  const std::vector<std::string> components = SafeComponents(localPath, PathRole::File);
  if (components.empty()) return -1;

  // O_NONBLOCK keeps a FIFO planted under the name from stalling the open; only a regular
  // file is accepted, and on a regular file the flag changes nothing, so it may stay set.
  const int openFlags = flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  bool unsupported = false;
  int fd = OpenBeneath(JoinComponents(components, components.size()), openFlags, 0666, unsupported);
  if (fd < 0 && unsupported) {
    DirectoryHandle dir;
    if (!WalkToParent(components, dir)) return -1;
    fd = ::openat(dir.fd(), components.back().c_str(), openFlags, 0666);
  }
  return KeepIfRegularFile(fd);
}

std::FILE* OpenLocalFile(const std::string& localPath, const char* mode) {
  int flags = 0;
  if (!OpenFlagsOf(mode, flags)) return nullptr;
  const int fd = OpenLocalFileDescriptor(localPath, flags);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, mode);
  if (!file) ::close(fd);
  return file;
}

bool ReplaceLocalFile(const std::string& localPath, std::string_view bytes, int& error) {
  LocalReplacement replacement;
  const int fd = replacement.Begin(localPath, error);
  if (fd < 0) return false;
  errno = 0;
  bool done = WriteAll(fd, bytes);
  if (!done) error = errno != 0 ? errno : EIO;  // a write that took nothing
  if (::close(fd) != 0 && done && errno != EINTR) {
    error = errno;
    done = false;
  }
  return done && replacement.Commit(error);
}

int LocalReplacement::Begin(const std::string& localPath, int& error) {
  Abandon();
  error = EINVAL;
  const std::vector<std::string> components = SafeComponents(localPath, PathRole::File);
  if (components.empty()) return -1;
  DirectoryHandle dir;
  if (!WalkToParent(components, dir)) {
    error = errno;
    return -1;
  }
  // A short name of its own, whatever the length of the file's name; taken only when it did not
  // exist, so nothing planted under it is followed or written through.
  int fd = -1;
  std::string temporary;
  for (unsigned attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temporary = "#new-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    fd = ::openat(dir.fd(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    error = errno;
    return -1;
  }
  // The directory is held to the end: the name is renamed over in the very directory it was in.
  dirFd_ = dir.fd() == AT_FDCWD ? ::open(".", kWalkFlags) : ::fcntl(dir.fd(), F_DUPFD_CLOEXEC, 0);
  if (dirFd_ < 0) {
    error = errno;
    ::unlinkat(dir.fd(), temporary.c_str(), 0);
    ::close(fd);
    return -1;
  }
  temporary_ = std::move(temporary);
  name_ = components.back();
  return fd;
}

int LocalReplacement::Reopen() const {
  if (dirFd_ < 0) return -1;
  return KeepIfRegularFile(::openat(dirFd_, temporary_.c_str(),
                                    O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
}

bool LocalReplacement::Commit(int& error) {
  if (dirFd_ < 0) {
    error = EINVAL;
    return false;
  }
  if (::renameat(dirFd_, temporary_.c_str(), dirFd_, name_.c_str()) != 0) {
    error = errno;
    Abandon();
    return false;
  }
  ::close(dirFd_);
  dirFd_ = -1;
  return true;
}

void LocalReplacement::Abandon() {
  if (dirFd_ < 0) return;
  ::unlinkat(dirFd_, temporary_.c_str(), 0);
  ::close(dirFd_);
  dirFd_ = -1;
}

namespace {

// Calls act(directory, name) with the directory that holds the last component of a local path,
// reached without following a symbolic link; false when it cannot be reached.
template <typename Act>
bool AtLocalName(const std::string& localPath, Act&& act) {
  const std::vector<std::string> components = SafeComponents(localPath, PathRole::File);
  if (components.empty()) return false;
  DirectoryHandle dir;
  if (!WalkToParent(components, dir)) return false;
  return act(dir.fd(), components.back());
}

}  // namespace

std::string LocalNameOf(const std::string& localPath) {
  const std::vector<std::string> components = SafeComponents(localPath, PathRole::File);
  return components.empty() ? std::string() : components.back();
}

int OpenLocalParentDirectory(const std::string& localPath) {
  const std::vector<std::string> components = SafeComponents(localPath, PathRole::File);
  if (components.empty()) return -1;
  DirectoryHandle dir;
  if (!WalkToParent(components, dir)) return -1;
  return ::openat(dir.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int WalkToLocalParentDirectory(const std::string& localPath) {
  const std::vector<std::string> components = SafeComponents(localPath, PathRole::File);
  if (components.empty()) return -1;
  DirectoryHandle dir;
  if (!WalkToParent(components, dir)) return -1;
  if (dir.fd() == AT_FDCWD) return ::open(".", kWalkFlags);
  return dir.Release();
}

bool StatLocalFile(const std::string& localPath, struct stat& status) {
  return AtLocalName(localPath, [&status](int dir, const std::string& name) {
    return ::fstatat(dir, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
  });
}

bool SetLocalFileTimes(const std::string& localPath, std::time_t when) {
  return AtLocalName(localPath, [when](int dir, const std::string& name) {
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    return ::utimensat(dir, name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
  });
}
