#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "engine/context/crawl_context.h"
#include "engine/context/crawl_observer.h"
#include "engine/context/retrieval_outcome.h"
#include "engine/links/page_link_reader.h"
#include "engine/placement/local_placement.h"
#include "engine/retrieval/prepared_body.h"
#include "engine/surface/control_surface.h"
#include "net/byte_stream.h"
#include "net/http_header.h"

// A body is handed on in chunks of at most this many bytes, whatever a receive brings.
inline constexpr std::size_t kChunkSize = 1000;

// What the body loop does with each chunk once it is stored: the crawl's own reading of pages
// cuts a page's chunks into tags for AnalyzeTag, the offline copy keeps a page's first bytes.
class ChunkReader {
 public:
  virtual ~ChunkReader() = default;
  virtual void Read(const char* chunk, std::size_t size) = 0;
  // Whether Read needs the next chunk's bytes at all; where it does not, it is not called, and a
  // body prepared ahead of its turn need not read them back for it.
  virtual bool NeedsBytes() const { return true; }
};

// How a body ended.
enum class BodyEnded {
  Whole,    // to its Content-Length, or without one to the peer's close
  AtLimit,  // at the run's body size limit
  Cut,      // a close, reset, failed receive or time-out before it came whole
  // Bytes nobody asked for came after it on its kept connection: the response may not have been
  // the one asked for, and nothing of it is kept.
  Unrequested,
  WriteFailed,  // a write of its file failed (the writer's line is logged)
  Stopped,      // STOP (or the run's quota) ended it
};

// A body as the loop received it: how it ended, its bytes, and the line that says so in place of
// "Read %d bytes" where it did not come to its end ("Connection reset after ..."); empty for
// none (a time-out has logged its line already and is followed by the "Read" line).
struct ReceivedBody {
  BodyEnded end = BodyEnded::Whole;
  long long received = 0;
  std::string cutLine;
  int error = 0;  // the errno of a failed receive, where it has one
};

// The response a body belongs to: the host it came from (for the lines) and the Content-Length
// its header announced (kNoContentLength for none).
struct BodyOrigin {
  std::string host;
  long long contentLength = kNoContentLength;
};

// The body loop every way of reading pages shares. Receives the body from `stream` (whose next
// byte is the body's first) to its end: every receive of up to the run's receive size is handed
// on as successive chunks of at most kChunkSize bytes, each with its own stop test, store
// (`writer`), byte count in IDC_STATUS, observer call (BodyReceived) and `reader` call, so nothing
// that depends on chunks can tell a large receive from 1,000-byte ones. The body ends when the
// stream closes, fails or times out (the time-out's line is logged at once, naming the host), at
// the run's body size limit, at a failed write or at STOP. Each chunk counts against the run's
// quota of body bytes (the context's RunLimits); the chunk that reaches it stops the run (its line
// and the observer's QuotaReached), and the body ends at the next chunk as at STOP.
// With `prepared` (a body fetched ahead of its turn) the blocks come from there, and their bytes
// are read back only for the chunks the writer or the reader needs them for; one that cannot be
// read back ends the body as a failed receive ("... failed after N bytes: a body fetched ahead
// could not be read back").
ReceivedBody ReceiveBodyChunks(ControlSurface& window, ByteStream& stream, BodyWriter& writer,
                               ChunkReader& reader, const BodyOrigin& origin, CrawlContext& context,
                               CrawlObserver& observer, PreparedBody* prepared = nullptr);

// The end of a body received by the loop: its file is closed and its files settled (a body that
// did not come whole, or lost chunks because a file could not be opened, is settled as cut:
// BodyFiles), then the line that says how it ended is logged at level 2: "Read %d bytes", "Body
// cut at the size limit of %d bytes", or the cut line; none for a failed write or STOP. Gives the
// retrieval's outcome: Stored for a body that came whole or to the size limit, NetworkFailure
// for one cut short, Stopped, or OtherFailure when a write failed or a chunk was lost.
// A body that ended Unrequested is discarded (BodySettlement::Discarded) and gives `askAgain`:
// the retrieval asks for it once more, on a connection of its own.
struct BodyOutcome {
  RetrievalOutcome outcome = RetrievalOutcome::Stored;
  bool askAgain = false;
};
// A receive that failed with an errno of a full disk (a body fetched ahead whose spool could not
// be written) stops the run as a failed write does (CrawlContext::StorageFailed).
BodyOutcome EndBody(const ReceivedBody& body, BodyWriter& writer, const CrawlContext& context);

// The crawl's own reading of a status-200 body: the local path is built (BuildLocalPath), "Parse"
// shown, and the body received by the loop above into the files the check boxes choose, an HTML
// body cut into tags for AnalyzeTag. In update mode (RetrievalSettings::updateMode) its files go
// through UpdatedFiles (engine/update/update_mode.h), which replaces an earlier copy only with a
// body that came whole and then gives it the time of `lastModified` (the response's Last-Modified
// value) where it reads as a date. A body that continues a file of `continuesAt` bytes (a 206 to
// --continue's Range) is appended to it, and an HTML one has the links of the file's bytes read
// before its own. A body that is not to be `stored` (the run's scope refuses its name) is read
// for its links alone: no file or directory is made for it. Gives the outcome; ReadBody tells it
// to the observer as well.
// With `prepared`, the body's file written ahead of its turn is taken where the check boxes
// choose what was foreseen (BodyWriter::TakePrepared), and the directories made for it are not
// made again.
BodyOutcome ReceivePageBody(ControlSurface& window, ByteStream& stream, const BodyPage& page,
                            const std::string& contentType, unsigned level, CrawlContext& context,
                            CrawlObserver& observer, long long contentLength = kNoContentLength,
                            std::string_view lastModified = {}, long long continuesAt = 0,
                            bool stored = true, PreparedBody* prepared = nullptr);
// The same with --spider: "Parse" shown and the body received by the loop, an HTML body cut into
// tags for AnalyzeTag, without a file or directory made.
BodyOutcome ReceiveUnstoredPageBody(ControlSurface& window, ByteStream& stream,
                                    const BodyPage& page, const std::string& contentType,
                                    unsigned level, CrawlContext& context, CrawlObserver& observer,
                                    long long contentLength);

// With --spider, the end of a status-200 body that is not read (no page): "Remote File Exists" at
// level 2 in place of "Read %d bytes"; the retrieval has succeeded (Stored, with no byte).
BodyOutcome PassOverBody();

// Reads the links of a stored page from its file (a kept earlier copy, or what a continued body
// follows), chunk by chunk with a stop test before each; the retrieval's outcome when that ended
// it: a file that cannot be opened ("UNABLE TO OPEN FILE - <file>") or read ("UNABLE TO READ FILE
// - <file>: <reason>"), both OtherFailure, or STOP.
std::optional<RetrievalOutcome> ReadLinksOfFile(const std::string& file, PageLinkReader& links);
void ReadBody(ControlSurface& window, ByteStream& stream, const BodyPage& page,
              const std::string& contentType, unsigned level, CrawlContext& context,
              CrawlObserver& observer, long long contentLength = kNoContentLength,
              std::string_view lastModified = {});
