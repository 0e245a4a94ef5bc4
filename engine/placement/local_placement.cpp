#include "engine/placement/local_placement.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

#include "base/clock.h"
#include "base/text_util.h"
#include "base/write_all.h"
#include "engine/context/pacing.h"
#include "engine/placement/fs_mapping.h"
#include "engine/placement/page_source_text.h"
#include "engine/placement/stray_files.h"
#include "log/activity_log.h"

char g_szHtmlName[32] = "";

namespace {

constexpr int kPageSourcePauseMs = 1200;

std::string HtmlNameFor(std::time_t when) {
  char name[sizeof g_szHtmlName];
  std::snprintf(name, sizeof name, "%s\\%08X.html", kDownloadsDirectory,
                static_cast<unsigned>(static_cast<std::uint32_t>(when)));
  return name;
}

// Renews g_szHtmlName for a new page-source document. When the name is to be used (the flat
// placement), one equal to the last name made would send two documents into one file, so then
// the clock is given time to reach the next second. The site tree does not use the name and so
// is never held up for it.
void MakeHtmlName(bool nameIsUsed, const PacingSettings& pacing) {
  std::time_t now = ClockNow();
  std::string name = HtmlNameFor(now);
  if (nameIsUsed && name == g_szHtmlName) {
    WaitForClockToLeave(pacing, now);
    name = HtmlNameFor(ClockNow());
  }
  std::snprintf(g_szHtmlName, sizeof g_szHtmlName, "%s", name.c_str());
}

std::string SystemReason(int error) {
  char buffer[256];
  return strerror_r(error, buffer, sizeof buffer);  // the GNU form returns the text
}

}  // namespace

std::string FlatNameOf(const std::string& localPath) {
  const std::size_t lastSeparator = localPath.rfind('\\');
  if (lastSeparator == std::string::npos)
    return std::string(kDownloadsDirectory) + '\\' + localPath;
  return kDownloadsDirectory + localPath.substr(lastSeparator);
}

std::string LocalPathOf(const std::string& host, const std::string& path) {
  std::string localPath(TrimWhiteSpace(host + path));
  for (char& c : localPath)
    if (c == '/') c = '\\';

  // A last component without a '.' is taken for a directory; a directory gets "index.html".
  if (localPath.empty() || localPath.back() != '\\') {
    const std::size_t lastSeparator = localPath.rfind('\\');
    const std::size_t nameStart = lastSeparator == std::string::npos ? 0 : lastSeparator + 1;
    if (localPath.find('.', nameStart) == std::string::npos) localPath += '\\';
  }
  if (localPath.back() == '\\') localPath += "index.html";
  return localPath;
}

std::vector<std::string> DirectoriesOfBody(const std::string& localPath, bool siteTree) {
  std::vector<std::string> directories{kDownloadsDirectory};
  // Every directory from the host down, in one walk: a path of thousands of components (a
  // Location may hold 64 KiB) must not cost a walk from the top for each of them.
  const std::size_t lastSeparator = localPath.rfind('\\');
  if (siteTree && lastSeparator != std::string::npos)
    directories.push_back(localPath.substr(0, lastSeparator));
  return directories;
}

bool MakeDirectoriesForTurn(const std::string& localPath, NameClaims* claims) {
  if (MakeLocalDirectories(localPath)) return true;
  if (!claims) return false;
  const int error = errno;
  claims->FreeDirectories(localPath);
  if (MakeLocalDirectories(localPath)) return true;
  errno = error;
  return false;
}

std::string BuildLocalPath(ControlSurface& window, const std::string& host, const std::string& path,
                           int* directoryError, const std::vector<std::string>* standing,
                           NameClaims* claims) {
  int error = 0;
  const std::string localPath = LocalPathOf(host, path);
  const bool siteTree = window.IsControlTicked(IDC_SITE_TREE);
  for (const std::string& directory : DirectoriesOfBody(localPath, siteTree)) {
    if (standing && std::find(standing->begin(), standing->end(), directory) != standing->end())
      continue;
    // It usually exists already; that is fine. Failures show when the file is opened.
    if (!MakeDirectoriesForTurn(directory, claims)) error = errno;
  }
  if (directoryError) *directoryError = error;
  return localPath;
}

BodyWriter::BodyWriter(ControlSurface& window, const std::string& localPath,
                       const std::string& contentType, const CrawlContext& context, bool asReceived,
                       BodyFiles* files)
    : window_(window),
      localPath_(localPath),
      context_(context),
      isHtml_(Contains(contentType, "text/html")),
      asReceived_(asReceived),
      files_(files ? *files : inPlace_) {}

BodyWriter::BodyWriter(ControlSurface& window, const CrawlContext& context, StoringNothing)
    : window_(window),
      context_(context),
      isHtml_(false),
      asReceived_(true),
      storesNothing_(true),
      files_(inPlace_) {}

BodyWriter::~BodyWriter() { Finish(); }

BodyWriter::Target BodyWriter::DecideTarget(bool firstChunk) {
  if (asReceived_) return Target::SiteTreeOther;
  const bool pageSource = window_.IsControlTicked(IDC_KEEP_SOURCES) && isHtml_;
  const bool siteTree = window_.IsControlTicked(IDC_SITE_TREE);
  if (!pageSource) return siteTree ? Target::SiteTreeOther : Target::FlatOther;
  if (firstChunk) {
    MakeHtmlName(/*nameIsUsed=*/!siteTree, context_.settings().pacing);
    Pause(context_.settings().pacing, kPageSourcePauseMs);
  }
  return siteTree ? Target::SiteTreeSource : Target::FlatSource;
}

std::string BodyWriter::FileNameOf(Target target) const {
  switch (target) {
    case Target::FlatSource:
      return g_szHtmlName;
    case Target::FlatOther:
      return FlatNameOf(localPath_);
    default:
      return localPath_;
  }
}

bool BodyWriter::IsPageSource(Target target) {
  return target == Target::SiteTreeSource || target == Target::FlatSource;
}

namespace {

// A chunk whose bytes are in memory.
class BytesAt final : public ChunkBytes {
 public:
  BytesAt(const char* data, char previousByte) : data_(data), previousByte_(previousByte) {}
  const char* Data() override { return data_; }
  char PreviousByte() override { return previousByte_; }

 private:
  const char* data_;
  char previousByte_;
};

}  // namespace

bool BodyWriter::Store(const char* data, std::size_t size, std::size_t aheadSize,
                       long long bodyBytesBefore, char previousByte) {
  if (!data) return !failed_;
  BytesAt bytes(data, previousByte);
  return Store(bytes, size, aheadSize, bodyBytesBefore);
}

bool BodyWriter::Store(ChunkBytes& bytes, std::size_t size, std::size_t aheadSize,
                       long long bodyBytesBefore) {
  if (failed_) return false;
  if (storesNothing_ || size == 0) return true;
  // Where the chunk goes in its file: a continued body's first chunk goes after what is there.
  const long long bytesBefore = bodyBytesBefore + continuesAfter_;
  const bool firstChunk = bytesBefore == 0;
  const Target target = DecideTarget(firstChunk);
  if (prepared_) {
    const Taken taken = TakeFromPrepared(target, firstChunk, bytesBefore, size, bytes);
    if (taken != Taken::No) return taken == Taken::Yes;
  }
  const char* data = bytes.Data();
  if (!data) return false;
  return StoreDecided(target, firstChunk, data, size, aheadSize, bytesBefore, bytes.PreviousByte());
}

BodyWriter::Taken BodyWriter::TakeFromPrepared(Target target, bool firstChunk,
                                               long long bytesBefore, std::size_t size,
                                               ChunkBytes& bytes) {
  const FileForm form = IsPageSource(target) ? FileForm::PageSource : FileForm::AsReceived;
  if (!onPrepared_) {
    if (!firstChunk || form != prepared_->form() ||
        !files_.TakesPreparedFor(*prepared_, FileNameOf(target))) {
      // Not where it was foreseen, or not to be had there: the body is stored as ever, and the
      // file is not its.
      prepared_->Drop();
      prepared_ = nullptr;
      return Taken::No;
    }
    fileName_ = FileNameOf(target);
    if (StrayFiles* strays = context_.strays()) strays->LookBeside(fileName_);
    target_ = target;
    nextByte_ = 0;
    preparedFileBytes_ = 0;
    onPrepared_ = true;
  } else if (target != target_ || bytesBefore != nextByte_ || firstChunk) {
    return LeavePrepared(/*restNeeded=*/true) ? Taken::No : Taken::Failed;
  }
  const long long end = bytesBefore + static_cast<long long>(size);
  if (!prepared_->Holds(end)) {
    // The file could not take the chunk when it was written: what reached it stays.
    const int error = prepared_->writeError();
    ReportWriteFailure(error != 0 ? error : EIO);
    return Taken::Failed;
  }
  if (form == FileForm::PageSource) {
    const char* data = bytes.Data();
    if (!data) return Taken::Failed;
    preparedFileBytes_ +=
        static_cast<long long>(StoredSizeOfSource(data, size, bytes.PreviousByte()));
  } else {
    preparedFileBytes_ += static_cast<long long>(size);
  }
  nextByte_ = end;
  return Taken::Yes;
}

bool BodyWriter::LeavePrepared(bool restNeeded) {
  PreparedFile& file = *prepared_;
  prepared_ = nullptr;
  onPrepared_ = false;
  target_ = Target::None;
  int error = 0;
  switch (files_.TakePrepared(file, fileName_, preparedFileBytes_, restNeeded, error)) {
    case PreparedFile::Placement::Done:
      return true;
    case PreparedFile::Placement::NotAFile:
      LogUnopenable(EISDIR);
      return true;
    case PreparedFile::Placement::Failed:
      break;
  }
  if (failed_) return true;
  ReportWriteFailure(error != 0 ? error : EIO);
  return false;
}

bool BodyWriter::StoreDecided(Target target, bool firstChunk, const char* data, std::size_t size,
                              std::size_t aheadSize, long long bytesBefore, char previousByte) {
  // A first chunk always begins its file again, whatever is open.
  const bool sameFile = fd_ >= 0 && target == target_ && !firstChunk && bytesBefore == nextByte_;
  if (!sameFile) {
    if (!Leave()) return false;
    if (!Open(target, firstChunk)) return true;  // logged; the chunk is lost
  }
  if (!sameFile || nextByte_ == aheadEnd_)
    WriteAhead(data, aheadSize < size ? size : aheadSize, bytesBefore, previousByte);
  assert(bytesBefore == nextByte_ &&
         "a chunk is claimed at the body position the write-ahead is at");
  assert(bytesBefore + static_cast<long long>(size) <= aheadEnd_ &&
         "a chunk claimed lies within what was written ahead");
  return Claim(data, size, previousByte);
}

bool BodyWriter::Finish() { return Leave() && !failed_; }

bool BodyWriter::Settle(BodySettlement settlement) {
  int error = 0;
  if (files_.Settle(settlement, fileName_, error)) return true;
  ReportWriteFailure(error);
  return false;
}

bool BodyWriter::Leave() {
  if (onPrepared_) return LeavePrepared(/*restNeeded=*/false);
  if (fd_ < 0) return true;
  int error = 0;
  if (diskAhead_ > 0) {
    const off_t end = ::lseek(fd_, 0, SEEK_CUR);
    if (end < 0 || ::ftruncate(fd_, end - static_cast<off_t>(diskAhead_)) != 0) error = errno;
  }
  // After a close() that fails with EINTR the descriptor is gone all the same, and nothing lost.
  if (::close(fd_) != 0 && error == 0 && errno != EINTR) error = errno;
  fd_ = -1;
  target_ = Target::None;
  diskAhead_ = 0;
  if (error == 0 || failed_) return true;
  ReportWriteFailure(error);
  return false;
}

bool BodyWriter::Open(Target target, bool firstChunk) {
  fileName_ = FileNameOf(target);
  const int flags = O_WRONLY | O_CREAT | (firstChunk ? O_TRUNC : O_APPEND);
  if (StrayFiles* strays = context_.strays()) strays->LookBeside(fileName_);
  if (NameClaims* claims = context_.nameClaims())
    reservations_.push_back(std::make_unique<TurnReservation>(claims, fileName_));
  fd_ = files_.Open(fileName_, firstChunk, flags);
  if (fd_ < 0) {
    LogUnopenable(errno);
    return false;
  }
  target_ = target;
  return true;
}

void BodyWriter::LogUnopenable(int error) {
  // Each later chunk tries again, but the body says it once for each file it lost.
  if (std::find(unopenable_.begin(), unopenable_.end(), fileName_) == unopenable_.end()) {
    LogMessage("UNABLE TO OPEN FILE - " + LogSafeText(fileName_), 2);
    unopenable_.push_back(fileName_);
  }
  context_.StorageFailed(error);
  lostChunks_ = true;
}

void BodyWriter::WriteAhead(const char* data, std::size_t size, long long bytesBefore,
                            char previousByte) {
  nextByte_ = bytesBefore;
  aheadEnd_ = bytesBefore + static_cast<long long>(size);
  diskAhead_ = 0;
  writeError_ = 0;
  std::string_view bytes(data, size);
  if (IsPageSource(target_)) {
    text_.clear();
    AppendWithCrLfLineEnds(text_, data, size, previousByte);
    bytes = text_;
  }
  assert(fd_ >= 0 && "the write-ahead goes to an open file");
  // Every byte that reaches the disk is counted, so that a write stopped short can be undone.
  const bool whole = WriteAllWith(bytes, [this](const char* chunk, std::size_t length) {
    const ssize_t written = ::write(fd_, chunk, length);
    if (written > 0) diskAhead_ += static_cast<std::size_t>(written);
    if (written < 0 && errno != EINTR) writeError_ = errno;
    return written;
  });
  if (!whole && writeError_ == 0) writeError_ = EIO;  // a write that took nothing
}

bool BodyWriter::Claim(const char* data, std::size_t size, char previousByte) {
  const std::size_t stored =
      IsPageSource(target_) ? StoredSizeOfSource(data, size, previousByte) : size;
  if (stored > diskAhead_) {
    // The write stopped within this chunk: what reached the disk stays, as it would have, had
    // the chunk been written on its own.
    diskAhead_ = 0;
    ReportWriteFailure(writeError_ != 0 ? writeError_ : EIO);
    return false;
  }
  diskAhead_ -= stored;
  nextByte_ += static_cast<long long>(size);
  assert((nextByte_ < aheadEnd_ || diskAhead_ == 0) &&
         "once every chunk written ahead is claimed, nothing written ahead is left unclaimed");
  return true;
}

void BodyWriter::ReportWriteFailure(int error) {
  failed_ = true;
  LogMessage("UNABLE TO WRITE FILE - " + LogSafeText(fileName_) + ": " + SystemReason(error), 2);
  context_.StorageFailed(error);
}

bool StoreChunk(ControlSurface& window, const std::string& localPath,
                const std::string& contentType, const char* data, int size, long long bytesBefore,
                const CrawlContext& context, char previousByte) {
  if (!data || size <= 0) return true;
  BodyWriter writer(window, localPath, contentType, context);
  const auto chunkSize = static_cast<std::size_t>(size);
  const bool stored = writer.Store(data, chunkSize, chunkSize, bytesBefore, previousByte);
  return writer.Finish() && stored;
}
