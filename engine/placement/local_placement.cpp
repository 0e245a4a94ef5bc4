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

// Page sources are stored with CR LF line ends. An LF that already follows a CR, also one
// that ended the chunk before, is written as it is, so a CR LF body is stored unchanged.
// Calls onLineFeed(offset, needsCarriageReturn) for every LF of data[0, size), found with
// memchr so that the text between line ends is never walked byte by byte.
template <typename OnLineFeed>
void ForEachLineFeed(const char* data, std::size_t size, char previousByte,
                     OnLineFeed&& onLineFeed) {
  for (std::size_t at = 0; at < size; ++at) {
    const void* found = std::memchr(data + at, '\n', size - at);
    if (!found) return;
    at = static_cast<std::size_t>(static_cast<const char*>(found) - data);
    const char before = at > 0 ? data[at - 1] : previousByte;
    onLineFeed(at, before != '\r');
  }
}

void AppendWithCrLfLineEnds(std::string& text, const char* data, std::size_t size,
                            char previousByte) {
  text.reserve(text.size() + size + size / 16 + 16);
  std::size_t copied = 0;
  ForEachLineFeed(data, size, previousByte, [&](std::size_t at, bool needsCarriageReturn) {
    if (!needsCarriageReturn) return;
    text.append(data + copied, at - copied);
    text += '\r';
    copied = at;
  });
  text.append(data + copied, size - copied);
}

// The bytes a page-source chunk takes on disk.
std::size_t StoredSizeOfSource(const char* data, std::size_t size, char previousByte) {
  std::size_t stored = size;
  ForEachLineFeed(data, size, previousByte, [&stored](std::size_t, bool needsCarriageReturn) {
    stored += needsCarriageReturn;
  });
  return stored;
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

std::string BuildLocalPath(ControlSurface& window, const std::string& host, const std::string& path,
                           int* directoryError) {
  int error = 0;
  // It usually exists already; that is fine.
  if (!MakeLocalDirectories(kDownloadsDirectory)) error = errno;
  const std::string localPath = LocalPathOf(host, path);
  if (window.IsControlTicked(IDC_SITE_TREE)) {
    // Every directory from the host down, in one walk: a path of thousands of components (a
    // Location may hold 64 KiB) must not cost a walk from the top for each of them. Failures
    // show when the file is opened.
    const std::size_t lastSeparator = localPath.rfind('\\');
    if (lastSeparator != std::string::npos &&
        !MakeLocalDirectories(localPath.substr(0, lastSeparator)))
      error = errno;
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

bool BodyWriter::Store(const char* data, std::size_t size, std::size_t aheadSize,
                       long long bodyBytesBefore, char previousByte) {
  if (failed_) return false;
  if (storesNothing_ || !data || size == 0) return true;
  // Where the chunk goes in its file: a continued body's first chunk goes after what is there.
  const long long bytesBefore = bodyBytesBefore + continuesAfter_;
  const bool firstChunk = bytesBefore == 0;
  const Target target = DecideTarget(firstChunk);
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
  fd_ = files_.Open(fileName_, firstChunk, flags);
  if (fd_ < 0) {
    const int error = errno;
    // Each later chunk tries again, but the body says it once for each file it lost.
    if (std::find(unopenable_.begin(), unopenable_.end(), fileName_) == unopenable_.end()) {
      LogMessage("UNABLE TO OPEN FILE - " + LogSafeText(fileName_), 2);
      unopenable_.push_back(fileName_);
    }
    context_.StorageFailed(error);
    lostChunks_ = true;
    return false;
  }
  target_ = target;
  return true;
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
