#include "engine/placement/prepared_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string_view>
#include <utility>

#include "engine/placement/fs_mapping.h"
#include "engine/placement/page_source_text.h"

namespace {

// Whether an unnamed file can be given a name: linkat() reaches it through /proc/self/fd.
bool UnnamedFilesCanBeNamed() {
  static const bool can = ::access("/proc/self/fd", X_OK) == 0;
  return can;
}

// The path linkat() names an open file by.
std::string ProcPathOf(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A name of the process's own for a file beside others ("#new-<pid>-<n>", which a later run
// takes for a stray when this one was killed). The numbers begin above those LocalReplacement
// tries, so that neither runs into the other's names.
std::string AsideName() {
  static std::atomic<unsigned> next{1u << 20};
  return "#new-" + std::to_string(::getpid()) + "-" + std::to_string(next++);
}

// The directory part of a mapped path; empty for none.
std::string_view DirectoryPart(std::string_view mapped) {
  const std::size_t slash = mapped.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : mapped.substr(0, slash);
}

// The directory of a local path, as a local path; "." for one without any.
std::string ParentOf(const std::string& localPath) {
  const std::size_t separator = localPath.find_last_of("\\/");
  return separator == std::string::npos ? std::string(".") : localPath.substr(0, separator);
}

bool WriteAllAt(int fd, std::string_view bytes, off_t offset, int& error) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + written, bytes.size() - written,
                               offset + static_cast<off_t>(written));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadAllAt(int fd, char* buffer, std::size_t size, off_t offset) {
  std::size_t read = 0;
  while (read < size) {
    const ssize_t n = ::pread(fd, buffer + read, size - read, offset + static_cast<off_t>(read));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    read += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

PreparedFile::PreparedFile(std::shared_ptr<NameClaims> claims, Foreseen foreseen)
    : claims_(std::move(claims)), foreseen_(std::move(foreseen)) {}

std::string NameClaims::Reserve(const std::string& localPath) {
  std::string key = MapToFileSystem(localPath);
  if (key.empty()) return key;
  std::lock_guard lock(mutex_);
  const auto [held, added] = holders_.emplace(key, nullptr);
  if (!added && !held->second) return std::string();  // reserved already
  if (!added) {
    FreeLocked(key);
    holders_[key] = nullptr;
  }
  return key;
}

void NameClaims::Release(const std::string& key) {
  std::lock_guard lock(mutex_);
  const auto held = holders_.find(key);
  if (held != holders_.end() && !held->second) holders_.erase(held);
}

void NameClaims::FreeDirectories(const std::string& localDirectory) {
  const std::string mapped = MapToFileSystem(localDirectory);
  std::lock_guard lock(mutex_);
  for (std::size_t end = 0; end != std::string::npos && !holders_.empty();) {
    end = mapped.find('/', end + 1);
    FreeLocked(mapped.substr(0, end));
  }
}

void NameClaims::FreeLocked(const std::string& key, const PreparedFile* except) {
  const auto held = holders_.find(key);
  if (held == holders_.end() || !held->second || held->second == except) return;
  PreparedFile& file = *held->second;
  std::lock_guard fileLock(file.mutex_);
  if (file.state_ == PreparedFile::State::Named) file.MoveAside();
  holders_.erase(held);
}

std::shared_ptr<PreparedFile> PreparedFile::Make(std::shared_ptr<NameClaims> claims,
                                                 Foreseen foreseen,
                                                 const std::vector<std::string>& directories) {
  std::shared_ptr<PreparedFile> file(new PreparedFile(std::move(claims), std::move(foreseen)));
  if (!file->Begin(directories)) return nullptr;
  return file;
}

bool PreparedFile::Begin(const std::vector<std::string>& directories) {
  // The file's own directory is reached as it is opened; the others are looked at.
  const std::string own = ParentOf(foreseen_.place);
  struct stat status {};
  for (const std::string& directory : directories)
    if (directory != own && (!StatLocalFile(directory, status) || !S_ISDIR(status.st_mode)))
      return false;
  directories_ = directories;
  dirFd_ = WalkToLocalParentDirectory(foreseen_.place);
  if (dirFd_ < 0) return false;
  if (!foreseen_.fileName.empty()) {
    key_ = MapToFileSystem(foreseen_.fileName);
    leaf_ = LocalNameOf(foreseen_.fileName);
    // A name where something stands already (an earlier run's file, a directory, a link) is
    // left to the turn's own open, which keeps the file's inode, mode and other names as ever.
    const bool standing =
        ::fstatat(dirFd_, leaf_.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
    if (key_.empty() || standing) return false;
  }
  if (UnnamedFilesCanBeNamed()) fd_ = ::openat(dirFd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  for (int attempt = 0; fd_ < 0 && attempt < 100; ++attempt) {
    aside_ = AsideName();
    fd_ =
        ::openat(dirFd_, aside_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ >= 0) state_ = State::Aside;
    if (fd_ < 0 && errno != EEXIST) break;
  }
  return fd_ >= 0;
}

PreparedFile::~PreparedFile() {
  Drop();
  if (fd_ >= 0) ::close(fd_);
}

bool PreparedFile::Append(const char* data, std::size_t size) {
  std::lock_guard lock(mutex_);
  if (state_ == State::Done || size == 0) return true;
  if (writeError_ != 0) return false;
  std::string_view bytes(data, size);
  if (foreseen_.form == FileForm::PageSource) {
    text_.clear();
    AppendWithCrLfLineEnds(text_, data, size, lastByte_);
    bytes = text_;
  }
  int error = 0;
  if (!WriteAllAt(fd_, bytes, static_cast<off_t>(fileBytes_), error)) {
    writeError_ = error;
    // The file keeps what came before this block, no part of it.
    if (::ftruncate(fd_, static_cast<off_t>(fileBytes_)) != 0) {
      // Left as it is: the turn stores no byte of this block either way.
    }
    return false;
  }
  bodyBytes_ += static_cast<long long>(size);
  fileBytes_ += static_cast<long long>(bytes.size());
  lastByte_ = data[size - 1];
  return true;
}

void PreparedFile::Ended(bool whole) {
  {
    // An empty body stores no file: its turn makes none either.
    std::lock_guard lock(mutex_);
    if (!whole || key_.empty() || bodyBytes_ == 0 || writeError_ != 0) return;
  }
  {
    std::lock_guard claims(claims_->mutex_);
    if (!claims_->holders_.emplace(key_, this).second) return;  // another file holds the name
  }
  bool named = false;
  {
    std::lock_guard lock(mutex_);
    // Only where nothing stands: linkat() never replaces.
    if (state_ == State::Unnamed) {
      named = ::linkat(AT_FDCWD, ProcPathOf(fd_).c_str(), dirFd_, leaf_.c_str(),
                       AT_SYMLINK_FOLLOW) == 0;
    } else if (state_ == State::Aside) {
      named = ::linkat(dirFd_, aside_.c_str(), dirFd_, leaf_.c_str(), 0) == 0;
      if (named) ::unlinkat(dirFd_, aside_.c_str(), 0);
    }
    if (named) state_ = State::Named;
  }
  if (named) return;
  std::lock_guard claims(claims_->mutex_);
  const auto held = claims_->holders_.find(key_);
  if (held != claims_->holders_.end() && held->second == this) claims_->holders_.erase(held);
}

bool PreparedFile::ForeseenNameTakesAFile() const {
  std::lock_guard lock(mutex_);
  if (dirFd_ < 0 || leaf_.empty()) return false;
  struct stat status {};
  if (::fstatat(dirFd_, leaf_.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  return S_ISREG(status.st_mode);
}

bool PreparedFile::Holds(long long bytes) const {
  std::lock_guard lock(mutex_);
  return bytes <= bodyBytes_;
}

int PreparedFile::writeError() const {
  std::lock_guard lock(mutex_);
  return writeError_;
}

bool PreparedFile::ReadBack(long long offset, char* buffer, std::size_t size) const {
  std::lock_guard lock(mutex_);
  if (fd_ < 0 || foreseen_.form != FileForm::AsReceived ||
      offset + static_cast<long long>(size) > bodyBytes_)
    return false;
  return ReadAllAt(fd_, buffer, size, static_cast<off_t>(offset));
}

const std::string& PreparedFile::CurrentName() const {
  return state_ == State::Named ? leaf_ : aside_;
}

void PreparedFile::MoveAside() {
  // Called with the claims' lock and this file's own held.
  std::string aside = AsideName();
  if (::renameat(dirFd_, leaf_.c_str(), dirFd_, aside.c_str()) == 0) {
    aside_ = std::move(aside);
    state_ = State::Aside;
    return;
  }
  // Its bytes cannot be kept apart: its turn finds no file to put in place.
  writeError_ = errno;
  bodyBytes_ = 0;
  state_ = State::Unnamed;
}

PreparedFile::Placement PreparedFile::LinkOver(int dirFd, const std::string& name, int& error) {
  const std::string proc = ProcPathOf(fd_);
  if (::linkat(AT_FDCWD, proc.c_str(), dirFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
    return Placement::Done;
  if (errno != EEXIST) {
    error = errno;
    return Placement::Failed;
  }
  struct stat status {};
  if (::fstatat(dirFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    error = errno;
    return Placement::Failed;
  }
  if (!S_ISREG(status.st_mode)) return Placement::NotAFile;
  if (status.st_nlink != 1) {
    error = EMLINK;  // written through by the caller
    return Placement::Failed;
  }
  // Replaced at once: linked under a name of its own beside it first, then renamed over it.
  const std::string aside = AsideName();
  if (::linkat(AT_FDCWD, proc.c_str(), dirFd, aside.c_str(), AT_SYMLINK_FOLLOW) != 0 ||
      ::renameat(dirFd, aside.c_str(), dirFd, name.c_str()) != 0) {
    error = errno;
    ::unlinkat(dirFd, aside.c_str(), 0);
    return Placement::Failed;
  }
  return Placement::Done;
}

PreparedFile::Placement PreparedFile::PlaceUnder(int dirFd, const std::string& name, int& error) {
  if (state_ == State::Unnamed) return LinkOver(dirFd, name, error);
  if (dirFd == dirFd_ && name == CurrentName()) return Placement::Done;
  struct stat status {};
  if (::fstatat(dirFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(status.st_mode)) return Placement::NotAFile;
    if (status.st_nlink != 1) {
      error = EMLINK;
      return Placement::Failed;
    }
  }
  if (::renameat(dirFd_, CurrentName().c_str(), dirFd, name.c_str()) != 0) {
    error = errno;
    return Placement::Failed;
  }
  return Placement::Done;
}

PreparedFile::Placement PreparedFile::WriteThrough(const std::string& fileName, long long bytes,
                                                   int& error) {
  const int out = OpenLocalFileDescriptor(fileName, O_WRONLY | O_CREAT | O_TRUNC);
  if (out < 0) return errno == ENOENT ? Placement::Failed : Placement::NotAFile;
  char block[65536];
  bool done = true;
  for (long long at = 0; done && at < bytes;) {
    const std::size_t size = static_cast<std::size_t>(
        std::min<long long>(bytes - at, static_cast<long long>(sizeof block)));
    done = ReadAllAt(fd_, block, size, static_cast<off_t>(at)) &&
           WriteAllAt(out, std::string_view(block, size), static_cast<off_t>(at), error);
    at += static_cast<long long>(size);
  }
  if (!done && error == 0) error = EIO;
  if (::close(out) != 0 && done && errno != EINTR) {
    error = errno;
    done = false;
  }
  // A name of its own beside it goes: the bytes stand under the name now.
  if (state_ == State::Aside || state_ == State::Named)
    ::unlinkat(dirFd_, CurrentName().c_str(), 0);
  return done ? Placement::Done : Placement::Failed;
}

PreparedFile::Placement PreparedFile::PutUnder(const std::string& fileName, const std::string& key,
                                               int& error) {
  if (state_ == State::Named && key == key_) return Placement::Done;
  const bool sameDirectory = !key_.empty() && DirectoryPart(key) == DirectoryPart(key_);
  int dirFd = sameDirectory ? dirFd_ : WalkToLocalParentDirectory(fileName);
  if (dirFd < 0 && MakeLocalDirectories(ParentOf(fileName)))
    dirFd = WalkToLocalParentDirectory(fileName);
  Placement placed = Placement::Failed;
  error = errno;
  if (dirFd >= 0) {
    placed = PlaceUnder(dirFd, LocalNameOf(fileName), error);
    if (dirFd != dirFd_) ::close(dirFd);
  }
  // Where no name can be given to it (no /proc, other names on the file there), its bytes are
  // written under the name.
  if (placed == Placement::Failed && (state_ == State::Unnamed || error == EMLINK)) {
    error = 0;
    placed = WriteThrough(fileName, fileBytes_, error);
  }
  return placed;
}

void PreparedFile::RemoveOwnName() {
  if (state_ == State::Named) {
    // Removed only while it is still this file that stands there.
    struct stat standing {
    }, own{};
    if (::fstatat(dirFd_, leaf_.c_str(), &standing, AT_SYMLINK_NOFOLLOW) == 0 &&
        ::fstat(fd_, &own) == 0 && standing.st_ino == own.st_ino && standing.st_dev == own.st_dev)
      ::unlinkat(dirFd_, leaf_.c_str(), 0);
    const auto held = claims_->holders_.find(key_);
    if (held != claims_->holders_.end() && held->second == this) claims_->holders_.erase(held);
  } else if (state_ == State::Aside) {
    ::unlinkat(dirFd_, aside_.c_str(), 0);
  }
}

PreparedFile::Placement PreparedFile::Place(const std::string& fileName, long long fileBytes,
                                            int& error, bool restNeeded) {
  std::lock_guard claims(claims_->mutex_);
  std::lock_guard lock(mutex_);
  error = EINVAL;
  if (state_ == State::Done || fd_ < 0 || dirFd_ < 0) return Placement::Failed;
  Placement placed = Placement::Failed;
  const std::string key = fileName == foreseen_.fileName ? key_ : MapToFileSystem(fileName);
  if (restNeeded && fileBytes < fileBytes_) {
    // Its later bytes are still to be read back: the part stored is copied under the name, a new
    // file there.
    claims_->FreeLocked(key, this);
    RemoveOwnName();
    state_ = State::Unnamed;
    error = 0;
    placed = WriteThrough(fileName, fileBytes, error);
    state_ = State::Done;
    CloseDirectory();
    return placed;
  }
  if (fileBytes < fileBytes_ && ::ftruncate(fd_, static_cast<off_t>(fileBytes)) != 0) {
    error = errno;
  } else if (!key.empty()) {
    fileBytes_ = std::min(fileBytes_, fileBytes);
    // A later file that took the name ahead of its turn moves aside; it takes the name again in
    // its own turn.
    claims_->FreeLocked(key, this);
    placed = PutUnder(fileName, key, error);
  }
  if (placed != Placement::Done)
    RemoveOwnName();
  else if (state_ == State::Named)
    claims_->holders_.erase(key_);  // it stands under its name now as any stored file does
  state_ = State::Done;
  CloseDirectory();
  return placed;
}

void PreparedFile::Drop() {
  std::lock_guard claims(claims_->mutex_);
  std::lock_guard lock(mutex_);
  if (state_ == State::Done) return;
  RemoveOwnName();
  state_ = State::Done;
  CloseDirectory();
}

void PreparedFile::CloseDirectory() {
  if (dirFd_ >= 0) ::close(dirFd_);
  dirFd_ = -1;
}
