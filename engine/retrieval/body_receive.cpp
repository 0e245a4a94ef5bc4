#include "engine/retrieval/body_receive.h"

#include <algorithm>
#include <optional>

#include "base/text_util.h"
#include "engine/context/stop_flag.h"
#include "engine/links/tag_analysis.h"
#include "engine/placement/local_placement.h"
#include "engine/update/http_date.h"
#include "engine/update/update_mode.h"
#include "log/activity_log.h"
#include "net/socket_io.h"

namespace {

std::string FormatByteCount(long long bytes) { return std::to_string(bytes) + " bytes"; }

// "50000 bytes", or "50000 of 100000 bytes" where the header gave the length.
std::string BytesOfLength(long long received, long long contentLength) {
  if (contentLength == kNoContentLength) return FormatByteCount(received);
  return std::to_string(received) + " of " + FormatByteCount(contentLength);
}

// Whether the body came to the length its header announced.
bool CameWhole(long long received, long long contentLength) {
  return contentLength != kNoContentLength && received >= contentLength;
}

// The line that stands in for "Read %d bytes" when a body ended by an error before its
// Content-Length came whole (or, without one, at a failed receive), or when its connection
// brought bytes past its framed end that nobody asked for; empty when it ended well or timed out,
// which has its own line already.
std::string CutBodyLine(const ReceiveResult& last, const ByteStream& stream, const BodyPage& page,
                        long long received, long long contentLength) {
  const bool failed = last.outcome == ReceiveOutcome::Failed;
  const ReceiveFailure failure = failed ? stream.LastFailure() : ReceiveFailure{};
  const std::string host = LogSafeText(page.host);
  if (failure.kind == ReceiveFailure::Kind::Unrequested)
    return "Response from " + host + " was followed by bytes nobody asked for";
  if (CameWhole(received, contentLength) || last.outcome == ReceiveOutcome::TimedOut) return "";
  const std::string count = BytesOfLength(received, contentLength);
  if (last.outcome == ReceiveOutcome::Closed) {
    if (contentLength == kNoContentLength) return "";
    return "Connection closed after " + count + " (Content-Length)";
  }
  switch (failure.kind) {
    case ReceiveFailure::Kind::Reset:
      return "Connection reset after " + count;
    case ReceiveFailure::Kind::Tls:
      return "TLS with " + host + " failed after " + count + ": " + failure.reason;
    case ReceiveFailure::Kind::System:
      return "Receive from " + host + " failed after " + count + ": " + failure.reason;
    case ReceiveFailure::Kind::CutShort:
      return "Connection closed after " + count + " (" + failure.reason + ")";
    case ReceiveFailure::Kind::Unknown:
    case ReceiveFailure::Kind::Unrequested:
      break;
  }
  return "Receive from " + host + " failed after " + count;
}

}  // namespace

void PageLinkReader::Feed(const char* chunk, std::size_t size) {
  cutter_.Feed(chunk, size, [this](const std::string& tag) {
    AnalyzeTag(window_, tag, page_.host, localPath_, level_, page_.linkPort, page_.https,
               &context_.limits());
  });
}

void ReadBody(ControlSurface& window, ByteStream& stream, const BodyPage& page,
              const std::string& contentType, unsigned level, CrawlContext& context,
              CrawlObserver& observer, long long contentLength, std::string_view lastModified,
              OfflineBody* offline) {
  // The offline copy names the file, stores it as received and reads its links itself.
  const std::string localPath =
      offline ? offline->localPath : BuildLocalPath(window, page.host, page.path);
  window.SetControlText(IDC_STATUS, "Parse");
  const bool isHtml = !offline && Contains(contentType, "text/html");
  const RetrievalSettings& settings = context.settings().retrieval;
  const std::size_t receiveSize = std::clamp<std::size_t>(settings.receiveSize, 1, kMaxReceiveSize);
  // Made before the writer, so that the writer's file is closed before what was not committed
  // is removed.
  std::optional<UpdatedFiles> updated;
  if (settings.updateMode) updated.emplace(ParseHttpDate(lastModified));
  BodyWriter writer(window, localPath, contentType, context, /*asReceived=*/offline != nullptr,
                    updated ? &*updated : nullptr);
  PageLinkReader links(window, page, localPath, level, context);
  char block[kMaxReceiveSize];
  char previousByte = 0;
  long long received = 0;
  ReceiveResult got{ReceiveOutcome::Closed, 0};
  for (;;) {
    got = stream.Receive(block, receiveSize, &g_bStop);
    if (got.outcome == ReceiveOutcome::Cancelled) {
      observer.RetrievalEnded(RetrievalOutcome::Stopped);
      return;
    }
    if (got.outcome == ReceiveOutcome::TimedOut)
      LogMessage("Timed out after " + DescribeWait(context.settings().net.receiveMs) +
                     " waiting for data from " + LogSafeText(page.host),
                 2);
    if (got.outcome != ReceiveOutcome::Data) break;
    std::size_t usable = got.bytes;
    const bool overLimit = settings.maxBodyBytes > 0 &&
                           static_cast<long long>(usable) > settings.maxBodyBytes - received;
    if (overLimit) usable = static_cast<std::size_t>(settings.maxBodyBytes - received);
    for (std::size_t offset = 0; offset < usable; offset += kChunkSize) {
      if (g_bStop) {
        observer.RetrievalEnded(RetrievalOutcome::Stopped);
        return;
      }
      const char* chunk = block + offset;
      const std::size_t size = std::min(kChunkSize, usable - offset);
      if (!writer.Store(chunk, size, usable - offset, received, previousByte)) {
        observer.RetrievalEnded(RetrievalOutcome::OtherFailure);
        return;
      }
      previousByte = chunk[size - 1];
      received += static_cast<long long>(size);
      if (offline) {
        offline->received = received;
        if (offline->kept.size() < offline->keepLimit)
          offline->kept.append(chunk, std::min(size, offline->keepLimit - offline->kept.size()));
      }
      window.SetControlText(IDC_STATUS, FormatByteCount(received));
      observer.BodyReceived(size);
      if (isHtml) links.Feed(chunk, size);
      // The chunk is whole in every way before the quota stops the run at the next.
      if (context.limits().CountBodyBytes(size)) observer.QuotaReached();
    }
    if (overLimit) {
      bool finished = writer.Finish();
      // Cut short by the limit, the body takes the earlier copy's place but not the server's
      // time: the next update fetches it again.
      if (finished && !writer.LostChunks()) finished = writer.Commit(/*stamp=*/false);
      if (finished) LogMessage("Body cut at the size limit of " + FormatByteCount(received), 2);
      observer.RetrievalEnded(finished && !writer.LostChunks() ? RetrievalOutcome::Stored
                                                               : RetrievalOutcome::OtherFailure);
      return;
    }
  }
  if (!writer.Finish()) {
    observer.RetrievalEnded(RetrievalOutcome::OtherFailure);
    return;
  }
  const std::string cut = CutBodyLine(got, stream, page, received, contentLength);
  if (offline) offline->ended = cut.empty();
  const bool timedOutShort =
      got.outcome == ReceiveOutcome::TimedOut && !CameWhole(received, contentLength);
  const bool stored = cut.empty() && !timedOutShort && !writer.LostChunks();
  if (stored && !writer.Commit(/*stamp=*/true)) {
    observer.RetrievalEnded(RetrievalOutcome::OtherFailure);
    return;
  }
  LogMessage(cut.empty() ? "Read " + FormatByteCount(received) : cut, 2);
  if (!cut.empty() || timedOutShort)
    observer.RetrievalEnded(RetrievalOutcome::NetworkFailure);
  else
    observer.RetrievalEnded(writer.LostChunks() ? RetrievalOutcome::OtherFailure
                                                : RetrievalOutcome::Stored);
}
