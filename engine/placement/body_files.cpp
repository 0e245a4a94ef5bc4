#include "engine/placement/body_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

void BodyFiles::Remember(const std::string& fileName) {
  if (std::find(opened_.begin(), opened_.end(), fileName) == opened_.end())
    opened_.push_back(fileName);
}

void BodyFiles::MarkOpenedCut(const std::vector<std::string>& leftAlone) const {
  // A file that cannot be marked is passed over: nothing better can be done for it.
  for (const std::string& fileName : opened_)
    if (std::find(leftAlone.begin(), leftAlone.end(), fileName) == leftAlone.end())
      SetLocalFileTimes(fileName, kCutBodyTime);
}

int FilesInPlace::Open(const std::string& fileName, bool, int flags) {
  Remember(fileName);
  return OpenLocalFileDescriptor(fileName, flags);
}

PreparedFile::Placement FilesInPlace::TakePrepared(PreparedFile& file, const std::string& fileName,
                                                   long long fileBytes, bool restNeeded,
                                                   int& error) {
  Remember(fileName);
  return file.Place(fileName, fileBytes, error, restNeeded);
}

bool FilesInPlace::TakesPreparedFor(const PreparedFile& file, const std::string& fileName) const {
  // Looked at in the file's own directory where the name is the one foreseen.
  if (fileName == file.foreseenName()) return file.ForeseenNameTakesAFile();
  struct stat status {};
  if (!StatLocalFile(fileName, status)) return errno == ENOENT;
  return S_ISREG(status.st_mode);
}

bool FilesInPlace::Settle(BodySettlement settlement, std::string&, int&) {
  if (settlement == BodySettlement::Discarded) {
    for (const std::string& fileName : opened()) {
      const int fd = OpenLocalFileDescriptor(fileName, O_WRONLY | O_TRUNC);
      if (fd >= 0) ::close(fd);
    }
  }
  if (settlement != BodySettlement::Whole) MarkOpenedCut();
  return true;
}

int FilesBeside::Open(const std::string& fileName, bool firstChunk, int flags) {
  Remember(fileName);
  const auto replaced = replacements_.find(fileName);
  if (!firstChunk) {
    if (replaced != replacements_.end()) return replaced->second.file->Reopen();
    return OpenLocalFileDescriptor(fileName, flags);
  }
  struct stat status {};
  const bool found = StatLocalFile(fileName, status);
  // What is no regular file (a link, a directory) is refused by the open, as it is in place.
  if (found && !S_ISREG(status.st_mode)) return OpenLocalFileDescriptor(fileName, flags);
  Replacement replacement;
  replacement.hadEarlierFile = found;
  replacement.file = std::make_unique<LocalReplacement>();
  int error = 0;
  const int fd = replacement.file->Begin(fileName, error);
  if (fd >= 0) replacements_.insert_or_assign(fileName, std::move(replacement));
  return fd;
}

PreparedFile::Placement FilesBeside::TakePrepared(PreparedFile& file, const std::string& fileName,
                                                  long long fileBytes, bool, int&) {
  Remember(fileName);
  prepared_.push_back({&file, fileName, fileBytes});
  return PreparedFile::Placement::Done;
}

bool FilesBeside::SettlePrepared(BodySettlement settlement, std::vector<std::string>& leftAlone,
                                 std::string& failedFile, int& error) {
  std::vector<Prepared> prepared = std::move(prepared_);
  prepared_.clear();
  bool settled = true;
  for (const Prepared& entry : prepared) {
    if (!settled || settlement == BodySettlement::Discarded ||
        !Replaces(entry.fileName, settlement)) {
      entry.file->Drop();
      leftAlone.push_back(entry.fileName);
      continue;
    }
    const PreparedFile::Placement placed =
        entry.file->Place(entry.fileName, entry.fileBytes, error);
    if (placed == PreparedFile::Placement::Done) continue;
    if (placed == PreparedFile::Placement::NotAFile) error = EISDIR;
    failedFile = entry.fileName;
    settled = false;
  }
  return settled;
}

bool FilesBeside::Replaces(const std::string&, BodySettlement) const { return true; }

bool FilesBeside::HadEarlierFile(const std::string& fileName) const {
  const auto found = replacements_.find(fileName);
  return found != replacements_.end() && found->second.hadEarlierFile;
}

bool FilesBeside::Settle(BodySettlement settlement, std::string& failedFile, int& error) {
  std::vector<std::string> leftAlone;  // names whose earlier file stays as it was
  for (auto& [fileName, replacement] : replacements_) {
    if (settlement == BodySettlement::Discarded || !Replaces(fileName, settlement)) {
      replacement.file->Abandon();
      leftAlone.push_back(fileName);
      continue;
    }
    if (!replacement.file->Commit(error)) {
      failedFile = fileName;
      return false;
    }
  }
  replacements_.clear();
  if (!SettlePrepared(settlement, leftAlone, failedFile, error)) return false;
  if (settlement != BodySettlement::Whole) MarkOpenedCut(leftAlone);
  return true;
}
