#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

// The one place where a local path (backslash-separated, as the engine builds it from a URL)
// meets the file system. Every directory made and every file opened by the engine goes through
// here, and nothing is ever made, opened or followed outside the current directory.

// The safe relative form of a file's local path, with '/' separators, as OpenLocalFile opens it:
// empty components and "." collapse ("." names the directory it stands in; only a file named
// "." is stored as "%2E"), ".." becomes "%2E%2E", control bytes (below 0x20, and 0x7F) become
// %XX, and a component that is then longer than a name may be (255 bytes) is shortened as
// ShortenedName shortens it (base/name_shortening.h): its first bytes and its extension around
// '#' and a hash of the whole. Directories are mapped alike. An empty result means the path
// names nothing to be used.
std::string MapToFileSystem(const std::string& localPath);

// Makes the directory named by a local path and every missing directory above it, in one walk
// down from the current directory that follows no symbolic link, so the work grows with the
// depth and not with its square. An existing directory counts as success. Stops with false at
// the first component that is not a directory of its own (a file or a link in the way).
bool MakeLocalDirectories(const std::string& localPath);
// The last component of a local path in its safe form, the name its file has in its directory
// (OpenLocalParentDirectory); empty when the path names nothing.
std::string LocalNameOf(const std::string& localPath);

// Opens the file named by a local path with the stdio mode "rb", "wb" or "ab", walking from the
// current directory without following symbolic links, the file itself included. Only a regular
// file is opened (a FIFO or device planted under the name is refused without waiting). nullptr
// when it cannot be opened (the directories on the way are not made).
std::FILE* OpenLocalFile(const std::string& localPath, const char* mode);

// The same with open(2) flags (O_WRONLY | O_CREAT | O_APPEND, ...): a descriptor of a regular
// file, or -1. The descriptor may carry O_NONBLOCK, which a regular file ignores.
int OpenLocalFileDescriptor(const std::string& localPath, int flags);

// Replaces the contents of the file named by a local path with `bytes`: they are written to a
// new file in the same directory (reached as OpenLocalFile reaches it, following no symbolic
// link), which is renamed over the name once every byte is written and the file closed. Until
// then the old file stays as it was; a symbolic link under the name is replaced, never followed.
// False when anything failed, with errno's value in `error`; the new file is then removed.
bool ReplaceLocalFile(const std::string& localPath, std::string_view bytes, int& error);

// The same for bytes that come bit by bit: a new file beside the file named by a local path,
// made by Begin and written through the descriptors it and Reopen give, which takes the name's
// place at Commit. Until then the old file stays as it was. A new file that is not committed is
// removed when the replacement ends (Abandon, or its destructor).
class LocalReplacement {
 public:
  LocalReplacement() = default;
  ~LocalReplacement() { Abandon(); }
  LocalReplacement(const LocalReplacement&) = delete;
  LocalReplacement& operator=(const LocalReplacement&) = delete;

  // Makes the new file in the directory of `localPath` (reached as OpenLocalFile reaches it,
  // following no symbolic link), under a short name of its own taken only where nothing stood:
  // a descriptor open for writing, the caller's to close, or -1 with errno's value in `error`.
  int Begin(const std::string& localPath, int& error);
  // The new file opened again for appending (the caller's to close); -1 when it cannot be.
  int Reopen() const;
  // Renames the new file over the name: a symbolic link under the name is replaced, never
  // followed. False with errno's value in `error`; the new file is then removed.
  bool Commit(int& error);
  // Removes the new file, if there is one.
  void Abandon();

 private:
  int dirFd_ = -1;
  std::string temporary_;
  std::string name_;
};

// The directory that holds the file named by a local path, reached as OpenLocalFile reaches it
// (no symbolic link followed), opened for reading its entries: a descriptor the caller closes
// (fdopendir takes it), or -1 when it cannot be reached.
int OpenLocalParentDirectory(const std::string& localPath);

// The same, opened only to be walked through and named in (O_PATH where the system has it): a
// descriptor for the *at() calls on the names in it, the caller's to close; -1 when it cannot be
// reached.
int WalkToLocalParentDirectory(const std::string& localPath);

// The status of what stands under a local path, reached as OpenLocalFile reaches it, the last
// component itself not followed either (a symbolic link there is told as one); false when
// nothing can be found there.
bool StatLocalFile(const std::string& localPath, struct stat& status);

// Gives the file named by a local path `when` as its access and modification times, reached as
// above: a symbolic link is never followed. False when that failed.
bool SetLocalFileTimes(const std::string& localPath, std::time_t when);
