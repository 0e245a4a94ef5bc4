#include "engine/update/update_mode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "base/text_util.h"
#include "engine/context/stop_flag.h"
#include "engine/placement/local_placement.h"
#include "engine/update/http_date.h"
#include "log/activity_log.h"

namespace {

bool EndsWithCaseBlind(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         LowerCopy(text.substr(text.size() - suffix.size())) == suffix;
}

// A stored file read for links without a Content-Type to go by: one named as a page is.
bool NamesAPage(const std::string& file) {
  return EndsWithCaseBlind(file, ".html") || EndsWithCaseBlind(file, ".htm");
}

bool IsRegularFile(const std::string& file) {
  struct stat status {};
  return StatLocalFile(file, status) && S_ISREG(status.st_mode);
}

}  // namespace

EarlierCopy FindEarlierCopy(const std::string& host, const std::string& path, bool siteTree) {
  std::string localPath = LocalPathOf(host, path);
  std::string file = siteTree ? localPath : FlatNameOf(localPath);
  return EarlierCopyAt(std::move(localPath), std::move(file));
}

EarlierCopy EarlierCopyAt(std::string localPath, std::string file) {
  EarlierCopy copy;
  copy.localPath = std::move(localPath);
  copy.file = std::move(file);
  struct stat status {};
  copy.exists = StatLocalFile(copy.file, status) && S_ISREG(status.st_mode);
  if (copy.exists) copy.ifModifiedSince = FormatHttpDate(status.st_mtim.tv_sec);
  return copy;
}

void KeepEarlierCopy(ControlSurface& window, const EarlierCopy& copy, const BodyPage& page,
                     const std::string& contentType, unsigned level, CrawlContext& context,
                     CrawlObserver& observer) {
  const bool isPage =
      contentType.empty() ? NamesAPage(copy.file) : Contains(contentType, "text/html");
  if (isPage) {
    window.SetControlText(IDC_STATUS, "Parse");
    const int fd = OpenLocalFileDescriptor(copy.file, O_RDONLY);
    if (fd < 0) {
      LogMessage("UNABLE TO OPEN FILE - " + LogSafeText(copy.file), 2);
      observer.RetrievalEnded(RetrievalOutcome::OtherFailure);
      return;
    }
    PageLinkReader links(window, page, copy.localPath, level, context);
    char chunk[kChunkSize];
    for (;;) {
      if (g_bStop) {
        ::close(fd);
        observer.RetrievalEnded(RetrievalOutcome::Stopped);
        return;
      }
      const ssize_t got = ::read(fd, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        const int error = errno;
        ::close(fd);
        LogMessage("UNABLE TO READ FILE - " + LogSafeText(copy.file) + ": " +
                       std::generic_category().message(error),
                   2);
        observer.RetrievalEnded(RetrievalOutcome::OtherFailure);
        return;
      }
      if (got == 0) break;
      links.Feed(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
  }
  TellEarlierCopyKept(copy, observer);
}

void TellEarlierCopyKept(const EarlierCopy& copy, CrawlObserver& observer) {
  LogMessage("Not Modified, Kept " + LogSafeText(copy.file), 2);
  observer.RetrievalEnded(RetrievalOutcome::Kept);
}

int UpdatedFiles::Open(const std::string& fileName, bool firstChunk, int flags) {
  if (std::find(stored_.begin(), stored_.end(), fileName) == stored_.end())
    stored_.push_back(fileName);
  const auto replaced = replacements_.find(fileName);
  if (!firstChunk && replaced != replacements_.end()) return replaced->second->Reopen();
  if (!firstChunk || !IsRegularFile(fileName)) return OpenLocalFileDescriptor(fileName, flags);
  auto replacement = std::make_unique<LocalReplacement>();
  int error = 0;
  const int fd = replacement->Begin(fileName, error);
  if (fd >= 0) replacements_.insert_or_assign(fileName, std::move(replacement));
  return fd;
}

bool UpdatedFiles::Commit(bool stamp, std::string& failedFile, int& error) {
  for (auto& [fileName, replacement] : replacements_) {
    if (!replacement->Commit(error)) {
      failedFile = fileName;
      return false;
    }
  }
  replacements_.clear();
  if (stamp && lastModified_)
    for (const std::string& fileName : stored_) SetLocalFileTimes(fileName, *lastModified_);
  return true;
}
