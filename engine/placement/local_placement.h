#pragma once

#include <cstddef>
#include <memory>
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
// every one was made or was there). A directory named in `standing` (local paths, as this names
// them) was found there for the body already and is not made again. With `claims` (files
// prepared ahead of their turn), a directory that cannot be made because a prepared file holds
// its name has that file moved aside and is made once more.
std::string BuildLocalPath(ControlSurface& window, const std::string& host, const std::string& path,
                           int* directoryError = nullptr,
                           const std::vector<std::string>* standing = nullptr,
                           NameClaims* claims = nullptr);

// MakeLocalDirectories, where a directory's name may be held by a file prepared ahead of its turn
// (`claims`, null for none): such a file is moved aside and the directory made once more.
bool MakeDirectoriesForTurn(const std::string& localPath, NameClaims* claims);

// The directories BuildLocalPath makes for a local path: "DOWNLOADS", and with the site tree the
// local path's own directory.
std::vector<std::string> DirectoriesOfBody(const std::string& localPath, bool siteTree);

// The bytes of one chunk as the body writer asks for them. A body whose file was prepared ahead
// of its turn needs them only for a chunk that does not go where it was foreseen (or for a page
// source's line ends), so they are read back only then.
class ChunkBytes {
 public:
  virtual ~ChunkBytes() = default;
  // The chunk's bytes and those after it in its received block (Store's aheadSize); nullptr when
  // they could not be had, which ends the body (the caller says why).
  virtual const char* Data() = 0;
  // The body's byte before the chunk; 0 for none.
  virtual char PreviousByte() = 0;
};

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

  // Before the first Store: the body's file was written ahead of its turn (a worker's
  // PreparedFile). Every chunk that goes where it was foreseen, from the first on and in the
  // file's form, is taken as stored in that file without a write, and the file takes its name
  // when the writer leaves it (BodyFiles::TakePrepared). A chunk that goes elsewhere ends that:
  // it and the chunks after it are stored as ever. A file that no chunk went to is dropped.
  void TakePrepared(PreparedFile* file) { prepared_ = file; }

  // Stores the chunk data[0, size) that begins bytesBefore bytes into the body; previousByte is
  // the body's byte before it (0 for none). data[0, aheadSize) (aheadSize >= size) are this
  // chunk and the ones that follow it in the same received block, which may be written with it.
  // false once a write has failed: "UNABLE TO WRITE FILE - " with the file and the system's
  // reason is logged (once), and the body must end.
  bool Store(const char* data, std::size_t size, std::size_t aheadSize, long long bytesBefore,
             char previousByte);
  // The same with the chunk's bytes asked for only where they are needed; false as well when
  // they could not be had (ChunkBytes::Data), without a line.
  bool Store(ChunkBytes& bytes, std::size_t size, std::size_t aheadSize, long long bytesBefore);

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

  // How a chunk went with the prepared file: taken from it, left to be stored as ever, or the
  // body must end (logged).
  enum class Taken { Yes, No, Failed };

  static bool IsPageSource(Target target);
  Target DecideTarget(bool firstChunk);
  Taken TakeFromPrepared(Target target, bool firstChunk, long long bytesBefore, std::size_t size,
                         ChunkBytes& bytes);
  // Leaves the prepared file: it takes its name with what was stored to it (`restNeeded`: the body
  // goes on, its bytes read back from it); false as Leave.
  bool LeavePrepared(bool restNeeded);
  bool StoreDecided(Target target, bool firstChunk, const char* data, std::size_t size,
                    std::size_t aheadSize, long long bytesBefore, char previousByte);
  void LogUnopenable(int error);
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
  PreparedFile* prepared_ = nullptr;     // the body's file written ahead of its turn, if any
  // The names this writer opens itself, reserved against the prepared files of later turns.
  std::vector<std::unique_ptr<TurnReservation>> reservations_;
  bool onPrepared_ = false;          // the chunks go to it
  long long preparedFileBytes_ = 0;  // what they take there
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
