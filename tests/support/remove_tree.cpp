#include "tests/support/remove_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>
#include <vector>

namespace {

bool IsRealDirectory(const char* name) {
  struct stat status {};
  return ::lstat(name, &status) == 0 && S_ISDIR(status.st_mode);
}

// Empties and removes the directory `name` of the current directory. The names of the
// directories stepped into are kept, so the way back up needs no descriptor.
void RemoveDirectoryHere(const std::string& name) {
  if (::chdir(name.c_str()) != 0) {
    ::rmdir(name.c_str());
    return;
  }
  std::vector<std::string> way{name};
  while (!way.empty()) {
    std::string next;
    for (const auto& entry : DirectoryEntries(".")) {
      if (IsRealDirectory(entry.c_str())) {
        if (next.empty()) next = entry;
      } else {
        ::unlink(entry.c_str());
      }
    }
    if (!next.empty() && (::chdir(next.c_str()) == 0 ||
                          (::chmod(next.c_str(), 0700) == 0 && ::chdir(next.c_str()) == 0))) {
      way.push_back(next);
      continue;
    }
    // Empty, or holding a directory that cannot be entered. Going up and removing it fails in
    // the second case, and then nothing further can be done: the caller goes back home.
    if (::chdir("..") != 0 || ::rmdir(way.back().c_str()) != 0) return;
    way.pop_back();
  }
}

}  // namespace

std::vector<std::string> DirectoryEntries(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(directory.c_str());
  if (!dir) return names;
  while (dirent* entry = ::readdir(dir))
    if (std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..")
      names.emplace_back(entry->d_name);
  ::closedir(dir);
  return names;
}

void RemoveTree(const std::string& path) {
  const std::filesystem::path target = std::filesystem::path(path).lexically_normal();
  const std::string name = target.filename().string();
  if (name.empty() || name == "." || name == "..") return;
  const int home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (home < 0) return;
  const std::filesystem::path parent = target.parent_path();
  if (parent.empty() || ::chdir(parent.c_str()) == 0) {
    if (IsRealDirectory(name.c_str()))
      RemoveDirectoryHere(name);
    else
      ::unlink(name.c_str());
  }
  if (::fchdir(home) != 0) {
    // The directory to come back to is gone; there is nothing to return to.
  }
  ::close(home);
}
