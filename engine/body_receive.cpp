/*
 * Receives one response body and, in the same pass, stores it, reports its progress and has the
 * tags of an HTML page analysed. Each received block is cut into chunks, which go to the
 * BodyWriter first and only then to the observer and the TagCutter. Finish is called on the writer
 * when the data ends or the size limit is reached, but not after a stop or a chunk that Store
 * refused.
 */
#include "engine/body_receive.h"

#include <algorithm>

#include "base/text_util.h"
#include "engine/local_placement.h"
#include "engine/stop_flag.h"
#include "engine/tag_analysis.h"
#include "engine/tag_cutter.h"
#include "log/activity_log.h"
#include "net/socket_io.h"

namespace {
std::string FormatByteCount(long long bytes) { return std::to_string(bytes) + " bytes"; }
}  // namespace

void ReadBody(ControlSurface& window, ByteStream& stream, const BodyPage& page,
              const std::string& contentType, unsigned level, const CrawlContext& context,
              CrawlObserver& observer) {
  const std::string localPath = BuildLocalPath(window, page.host, page.path);
  window.SetControlText(IDC_STATUS, "Parse");
  const bool isHtml = Contains(contentType, "text/html");
  const RetrievalSettings& settings = context.settings().retrieval;
  // The upper bound is the size of `block`, which Receive fills; a setting of 0 becomes 1.
  const std::size_t receiveSize = std::clamp<std::size_t>(settings.receiveSize, 1, kMaxReceiveSize);
  BodyWriter writer(window, localPath, contentType, context);
  TagCutter cutter;
  char block[kMaxReceiveSize];
  char previousByte = 0;
  long long received = 0;
  for (;;) {
    ReceiveResult got = stream.Receive(block, receiveSize, &g_bStop);
    if (got.outcome == ReceiveOutcome::Cancelled) return;
    // A timeout is only logged here; it then leaves the loop as the end of the data does, and what
    // came so far is finished.
    if (got.outcome == ReceiveOutcome::TimedOut)
      LogMessage("Timed out after " + DescribeWait(context.settings().net.receiveMs) +
                     " waiting for data from " + LogSafeText(page.host),
                 2);
    if (got.outcome != ReceiveOutcome::Data) break;
    std::size_t usable = got.bytes;
    // A limit of 0 means none. With a limit of 1000 and 900 bytes received, 300 more exceed the
    // 100 left and are cut to 100. Exactly 100 more would not count as over the limit.
    const bool overLimit = settings.maxBodyBytes > 0 &&
                           static_cast<long long>(usable) > settings.maxBodyBytes - received;
    if (overLimit) usable = static_cast<std::size_t>(settings.maxBodyBytes - received);
    for (std::size_t offset = 0; offset < usable; offset += kChunkSize) {
      if (g_bStop) return;
      const char* chunk = block + offset;
      const std::size_t size = std::min(kChunkSize, usable - offset);
      // Store sees the totals and the last byte from before this chunk (0 at the start), so both
      // are updated only after it.
      if (!writer.Store(chunk, size, usable - offset, received, previousByte)) return;
      previousByte = chunk[size - 1];
      received += static_cast<long long>(size);
      window.SetControlText(IDC_STATUS, FormatByteCount(received));
      observer.BodyReceived(size);
      if (isHtml) {
        cutter.Feed(chunk, size, [&](const std::string& tag) {
          AnalyzeTag(window, tag, page.host, localPath, level, page.linkPort, page.https);
        });
      }
    }
    if (overLimit) {
      if (writer.Finish())
        LogMessage("Body cut at the size limit of " + FormatByteCount(received), 2);
      return;
    }
  }
  if (writer.Finish()) LogMessage("Read " + FormatByteCount(received), 2);
}
