#pragma once

#include <filesystem>
#include <string>

// Makes a fresh temporary directory, makes it the current directory for the test's life, and
// removes it afterwards (restoring the previous current directory).
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

// Whole file as bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& file);
void WriteFileBytes(const std::filesystem::path& file, const std::string& bytes);

// A local path (backslash-separated) read back the way the engine opens it, through the
// file-system mapping; "<missing>" when it cannot be opened.
std::string ReadLocalFile(const std::string& localPath);

// Every path below root, relative to it, sorted; directories end in '/'.
std::string ListTree(const std::filesystem::path& root);
