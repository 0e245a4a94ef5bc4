/*
 * Finds what an earlier run stored for a URL and governs whether a new body may replace it.
 * FindEarlierCopy works out the name and EarlierCopyAt examines the file, giving the date for a
 * conditional request; LogEarlierCopyKept reports a copy that stays, while UpdatedFiles adds its
 * replacement and time rules to FilesBeside.
 */
#include "engine/update/update_mode.h"

#include <sys/stat.h>

#include <utility>

#include "engine/placement/local_placement.h"
#include "engine/update/http_date.h"
#include "log/activity_log.h"

EarlierCopy FindEarlierCopy(const std::string& host, const std::string& path, bool siteTree) {
  std::string localPath = LocalPathOf(host, path);
  // Must be worked out before localPath is moved from in the next statement.
  std::string file = siteTree ? localPath : FlatNameOf(localPath);
  return EarlierCopyAt(std::move(localPath), std::move(file));
}

EarlierCopy EarlierCopyAt(std::string localPath, std::string file) {
  EarlierCopy copy;
  copy.localPath = std::move(localPath);
  copy.file = std::move(file);
  struct stat status {};
  copy.exists = StatLocalFile(copy.file, status) && S_ISREG(status.st_mode);
  if (!copy.exists) return copy;
  copy.size = static_cast<long long>(status.st_size);
  // The cut mark is read from the modification time itself, so a marked file's time must not be
  // sent as a date.
  copy.markedCut = IsMarkedCut(status.st_mtim.tv_sec);
  if (!copy.markedCut) copy.ifModifiedSince = FormatHttpDate(status.st_mtim.tv_sec);
  return copy;
}

RetrievalOutcome LogEarlierCopyKept(const EarlierCopy& copy, KeptBecause why) {
  const char* reason = why == KeptBecause::NotClobbered   ? "Not Clobbered"
                       : why == KeptBecause::WholeAlready ? "Fully Retrieved"
                                                          : "Not Modified";
  LogMessage(std::string(reason) + ", Kept " + LogSafeText(copy.file), 2);
  return RetrievalOutcome::Kept;
}

bool UpdatedFiles::Replaces(const std::string& fileName, BodySettlement settlement) const {
  return settlement == BodySettlement::Whole || !HadEarlierFile(fileName);
}

bool UpdatedFiles::Settle(BodySettlement settlement, std::string& failedFile, int& error) {
  // Times are set only after the base class has settled the files; if that fails, none is set.
  if (!FilesBeside::Settle(settlement, failedFile, error)) return false;
  // A failure to set the time is passed over: the file is then asked for again the next time.
  if (settlement == BodySettlement::Whole && lastModified_)
    for (const std::string& fileName : opened()) SetLocalFileTimes(fileName, *lastModified_);
  return true;
}
