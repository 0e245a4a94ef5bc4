#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/context/crawl_context.h"
#include "engine/placement/body_files.h"
#include "engine/surface/control_surface.h"

// Name last made for a page-source document: "DOWNLOADS\%08X.html" from the clock.
extern char g_szHtmlName[32];

inline constexpr const char* kDownloadsDirectory = "DOWNLOADS";

// The local path of a URL's host and path, as BuildLocalPath gives it, without making anything.
std::string LocalPathOf(const std::string& host, const std::string& path);

// "DOWNLOADS" followed by the last component of the local path, with its backslash: where a body
// that is not a page source goes in the flat placement.
std::string FlatNameOf(const std::string& localPath);

// Returns the local path of a status-200 body: host and path joined, trimmed, with '\'
// separators and "index.html" where the path names a directory. Makes "DOWNLOADS" and, when
// IDC_SITE_TREE is ticked, every directory of the local path.
// A directory that could not be made leaves its errno in `directoryError`, when given (0 when
// every one was made or was there).
std::string BuildLocalPath(ControlSurface& window, const std::string& host, const std::string& path,
                           int* directoryError = nullptr);

// Stores the chunks of one body, in the order received, with the result StoreChunk gives when
// called for each of them: every chunk's target is decided anew from the check boxes, the first
// chunk truncates, a page source gets CR LF line ends, a file that cannot be opened loses the
// chunk (its "UNABLE TO OPEN FILE - " line is logged once for the body, not for every chunk).
// Only the cost differs: the file stays open while successive chunks go to the same target, and
// the chunk that opens it writes the rest of its received block with it, so a block costs one
// write. What was written ahead for chunks that then go elsewhere or are never stored (a stop, a
// size limit) is taken back before the file is left, so the file ends as if each chunk had been
// written on its own. The pause and the wait for the clock of a page source go as the run's
// pacing settings say. `asReceived` (the offline copy's bodies) reads no check box: every chunk
// goes to the local path as received, never as a page source. The files are opened through
// `files` (BodyFiles: in place, beside their names, or update mode's), in place without one.
class BodyWriter {
 public:
  BodyWriter(ControlSurface& window, const std::string& localPath, const std::string& contentType,
             const CrawlContext& context, bool asReceived = false, BodyFiles* files = nullptr);
  // A writer that stores nothing: every chunk counts as stored, no file or directory is made or
  // touched and no pause is made, and the body ends as if it had been written. For a body the run
  // reads for its links but does not keep (the scope's CrawlScope::Stores, --spider).
  struct StoringNothing {};
  BodyWriter(ControlSurface& window, const CrawlContext& context, StoringNothing);
  ~BodyWriter();
  BodyWriter(const BodyWriter&) = delete;
  BodyWriter& operator=(const BodyWriter&) = delete;

  // Before the first Store: the body continues a file that holds its first `bytes` already (a 206
  // to --continue's Range), so every chunk is appended to the file, the first one too.
  void ContinueAfter(long long bytes) { continuesAfter_ = bytes; }

  // Stores the chunk data[0, size) that begins bytesBefore bytes into the body; previousByte is
  // the body's byte before it (0 for none). data[0, aheadSize) (aheadSize >= size) are this
  // chunk and the ones that follow it in the same received block, which may be written with it.
  // false once a write has failed: "UNABLE TO WRITE FILE - " with the file and the system's
  // reason is logged (once), and the body must end.
  bool Store(const char* data, std::size_t size, std::size_t aheadSize, long long bytesBefore,
             char previousByte);

  // Takes back what was written ahead and not stored and closes the file. false when a write,
  // the take-back or the close failed (logged as above, once).
  bool Finish();

  // The body has ended, after Finish: its files are settled (BodyFiles::Settle). false when a
  // file could not take its name's place ("UNABLE TO WRITE FILE - " with it and the reason, as
  // for a write).
  bool Settle(BodySettlement settlement);

  // True once a chunk was lost because its file could not be opened.
  bool LostChunks() const { return lostChunks_; }

 private:
  enum class Target { None, SiteTreeSource, SiteTreeOther, FlatSource, FlatOther };

  static bool IsPageSource(Target target);
  Target DecideTarget(bool firstChunk);
  std::string FileNameOf(Target target) const;
  bool Leave();
  bool Open(Target target, bool firstChunk);
  void WriteAhead(const char* data, std::size_t size, long long bytesBefore, char previousByte);
  bool Claim(const char* data, std::size_t size, char previousByte);
  void ReportWriteFailure(int error);

  ControlSurface& window_;
  const std::string localPath_;
  const CrawlContext& context_;
  const bool isHtml_;
  const bool asReceived_;
  const bool storesNothing_ = false;
  FilesInPlace inPlace_;  // where the files go when nobody says otherwise
  BodyFiles& files_;
  int fd_ = -1;
  Target target_ = Target::None;
  std::string fileName_;                 // the open file's name, for the log
  long long nextByte_ = 0;               // body position of the next chunk the write-ahead covers
  long long aheadEnd_ = 0;               // body position where the write-ahead ends
  std::size_t diskAhead_ = 0;            // bytes on disk written ahead and not yet stored
  int writeError_ = 0;                   // why the write-ahead stopped short; 0 when it did not
  bool failed_ = false;                  // a write failure has been logged
  bool lostChunks_ = false;              // a chunk's file could not be opened
  std::vector<std::string> unopenable_;  // the files that could not be opened, each logged once
  std::string text_;                     // a page-source block with CR LF line ends
  long long continuesAfter_ = 0;         // the bytes of the body the file holds already
};

// Writes one received chunk of a body, as a body of that one chunk: to the local path (site
// tree) or into "DOWNLOADS", truncating at the first chunk (bytesBefore 0) and appending later;
// bytesBefore is 64-bit, so a body past 4 GiB never seems to begin again. Page sources (sources
// kept and an HTML content type) are written with CR LF line ends, each LF as CR LF;
// previousByte is the last byte of the chunk before (0 for none), so an LF that already follows
// a CR is written unchanged. The first chunk of a page source renews g_szHtmlName from the
// clock (in the flat placement never equal to the name before) and pauses 1,200 ms through the
// pacing point, both as the pacing settings of the run's context say. A file that cannot be
// opened logs "UNABLE TO OPEN FILE - " with its path and loses the chunk (true: the body goes
// on); a failed write or close logs "UNABLE TO WRITE FILE - " with the path and the reason and
// gives false: the body must end.
bool StoreChunk(ControlSurface& window, const std::string& localPath,
                const std::string& contentType, const char* data, int size, long long bytesBefore,
                const CrawlContext& context, char previousByte = 0);
