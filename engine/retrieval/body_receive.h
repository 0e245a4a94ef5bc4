#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/context/crawl_context.h"
#include "engine/context/crawl_observer.h"
#include "engine/links/tag_cutter.h"
#include "engine/surface/control_surface.h"
#include "net/byte_stream.h"
#include "net/http_header.h"

// A body is handed on in chunks of at most this many bytes, whatever a receive brings.
inline constexpr std::size_t kChunkSize = 1000;

// The page a body belongs to, as its links are read against it: the host and path fetched, the
// port its relative links keep (0 for none) and whether it came over https.
struct BodyPage {
  std::string host;
  std::string path;
  std::uint16_t linkPort = 0;
  bool https = false;
};

// The links of a page, read from its bytes chunk by chunk as they come: each chunk is cut into
// tags (TagCutter), and each tag is handed to AnalyzeTag with the page's host, local path, level,
// port and scheme, its new entries counted against the run's limit.
class PageLinkReader {
 public:
  PageLinkReader(ControlSurface& window, const BodyPage& page, const std::string& localPath,
                 unsigned level, CrawlContext& context)
      : window_(window), page_(page), localPath_(localPath), level_(level), context_(context) {}

  void Feed(const char* chunk, std::size_t size);

 private:
  ControlSurface& window_;
  const BodyPage& page_;
  const std::string& localPath_;
  const unsigned level_;
  CrawlContext& context_;
  TagCutter cutter_;
};

// A body of a run that makes an offline copy (engine/offline/offline_copy.h), which names the
// body's file itself: it is stored under `localPath` as received, whatever the check boxes say, is
// not cut into tags, and its first bytes are kept for the copy to read its links from at the end.
struct OfflineBody {
  std::string localPath;      // in the copy's site tree; its directories are made already
  std::size_t keepLimit = 0;  // how many of the first bytes to keep; 0 for none
  std::string kept;           // the body's first bytes, up to keepLimit
  long long received = 0;     // body bytes stored
  bool ended = false;         // the body came to its end ("Read %d bytes")
};

// The body of a status-200 response, received from `stream` (whose next byte is the body's
// first) to its end: the local path is built, "Parse" shown, and every receive of up to the
// run's receive size is handed on as successive chunks of at most kChunkSize bytes, each with its
// own stop test, store (BodyWriter), byte count in IDC_STATUS, observer call and, for an HTML
// body, tag cutting for AnalyzeTag, so nothing that depends on chunks can tell a large receive
// from 1,000-byte ones. The body ends when the stream closes ("Read %d bytes"), after a receive
// time-out (a line naming the host first, then the "Read" line), at the run's body size limit
// ("Body cut at the size limit of %d bytes"), at a failed write (the writer's line only) or at
// STOP (no line). A body that an error ends before the header's Content-Length came whole (or,
// without one, at a failed receive) gets a line that says what happened in place of the "Read"
// line: "Connection reset after 50000 of 100000 bytes", "Connection closed after 50000 of 100000
// bytes (Content-Length)", "TLS with <host> failed after 50000 bytes: <reason>" or "Receive from
// <host> failed after ...". The observer is told the retrieval's outcome at each end. Each chunk
// counts against the run's quota of body bytes and the links found against its limit on entries
// queued (the context's RunLimits); the chunk that reaches the quota stops the run (its line and
// the observer's QuotaReached), and the body ends at the next chunk as at STOP.
// In update mode (RetrievalSettings::updateMode) a file that has an earlier copy is written beside
// it and takes its place only when the body is stored (UpdatedFiles, engine/update/update_mode.h):
// a body that fails or is stopped leaves the earlier copy as it was. A body stored whole then gets
// the time of `lastModified` (the response's Last-Modified value) where it reads as a date.
// With `offline`, the body is one of the offline copy's, as described there.
void ReadBody(ControlSurface& window, ByteStream& stream, const BodyPage& page,
              const std::string& contentType, unsigned level, CrawlContext& context,
              CrawlObserver& observer, long long contentLength = kNoContentLength,
              std::string_view lastModified = {}, OfflineBody* offline = nullptr);
