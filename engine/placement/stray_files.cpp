/*
 * Clears leftover replacement files out of a directory the first time a file is stored there.
 * LookBeside filters the directory's entries by name and file type, then unlinks the matches
 * relative to the same open descriptor.
 */
#include "engine/placement/stray_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <vector>

#include "engine/placement/fs_mapping.h"

namespace {

constexpr std::string_view kReplacementPrefix = "#new-";

// Digits alone, at least one.
bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// The directory part of a local path (backslash- or slash-separated); empty for none.
std::string DirectoryOf(const std::string& localPath) {
  const std::size_t separator = localPath.find_last_of("\\/");
  return separator == std::string::npos ? std::string() : localPath.substr(0, separator);
}

}  // namespace

// In process 412, "#new-97-3" is a stray; "#new-412-3" is its own, and "#new-97-3-1" fails because
// "3-1" is not all digits.
bool IsStrayReplacementName(const std::string& name) {
  const std::string_view text(name);
  if (!text.starts_with(kReplacementPrefix)) return false;
  const std::string_view rest = text.substr(kReplacementPrefix.size());
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return false;
  const std::string_view pid = rest.substr(0, dash);
  if (!AllDigits(pid) || !AllDigits(rest.substr(dash + 1))) return false;
  return pid != std::to_string(::getpid());
}

void StrayFiles::LookBeside(const std::string& localPath) {
  // Marked before the open, so a directory that fails to open is not tried again.
  if (!looked_.insert(DirectoryOf(localPath)).second) return;
  const int fd = OpenLocalParentDirectory(localPath);
  if (fd < 0) return;
  // On success the stream owns fd, and closedir closes it.
  DIR* directory = ::fdopendir(fd);
  if (!directory) {
    ::close(fd);
    return;
  }
  // Collected first, so that no entry is removed while readdir is still walking the directory.
  std::vector<std::string> strays;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string name = entry->d_name;
    if (!IsStrayReplacementName(name)) continue;
    // A symbolic link is judged as itself and stays.
    struct stat status {};
    if (::fstatat(fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode))
      strays.push_back(name);
  }
  for (const std::string& name : strays)
    if (::unlinkat(fd, name.c_str(), 0) == 0) ++removed_;
  ::closedir(directory);
}
