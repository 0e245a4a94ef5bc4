#include "engine/retrieval/body_receive.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

#include "base/text_util.h"
#include "engine/context/stop_flag.h"
#include "engine/placement/fs_mapping.h"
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
std::string CutBodyLine(const ReceiveResult& last, const ByteStream& stream,
                        const BodyOrigin& origin, long long received) {
  const long long contentLength = origin.contentLength;
  const bool failed = last.outcome == ReceiveOutcome::Failed;
  const ReceiveFailure failure = failed ? stream.LastFailure() : ReceiveFailure{};
  const std::string host = LogSafeText(origin.host);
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

// The end of a body that brought no more data: whole, or cut with the line that says so.
ReceivedBody EndOfStream(const ReceiveResult& last, const ByteStream& stream,
                         const BodyOrigin& origin, long long received) {
  ReceivedBody body;
  body.received = received;
  body.cutLine = CutBodyLine(last, stream, origin, received);
  if (last.outcome == ReceiveOutcome::Failed) body.error = last.error;
  const bool timedOutShort =
      last.outcome == ReceiveOutcome::TimedOut && !CameWhole(received, origin.contentLength);
  body.end = body.cutLine.empty() && !timedOutShort ? BodyEnded::Whole : BodyEnded::Cut;
  if (last.outcome == ReceiveOutcome::Failed &&
      stream.LastFailure().kind == ReceiveFailure::Kind::Unrequested)
    body.end = BodyEnded::Unrequested;
  return body;
}

// A received block's bytes: in the loop's buffer, or, for a body prepared ahead of its turn,
// read back into it the first time a chunk's bytes are asked for.
class BlockBytes {
 public:
  BlockBytes(char* buffer, std::size_t size, bool inBuffer, PreparedBody* prepared,
             long long bodyOffset)
      : buffer_(buffer),
        size_(size),
        inBuffer_(inBuffer),
        prepared_(prepared),
        bodyOffset_(bodyOffset) {}

  // The block's bytes from `offset` on; nullptr when they cannot be read back.
  const char* At(std::size_t offset) {
    if (!inBuffer_) {
      if (failed_ || !prepared_ || !prepared_->ReadBack(bodyOffset_, buffer_, size_)) {
        failed_ = true;
        return nullptr;
      }
      inBuffer_ = true;
    }
    return buffer_ + offset;
  }
  bool inBuffer() const { return inBuffer_; }
  bool failed() const { return failed_; }

  // The body's byte before the block; 0 when there is none or it cannot be read back.
  char ByteBefore() const {
    char byte = 0;
    if (prepared_ && bodyOffset_ > 0 && !prepared_->ReadBack(bodyOffset_ - 1, &byte, 1)) byte = 0;
    return byte;
  }

 private:
  char* const buffer_;
  const std::size_t size_;
  bool inBuffer_;
  PreparedBody* const prepared_;
  const long long bodyOffset_;
  bool failed_ = false;
};

// One chunk of a block, as the writer asks for its bytes.
class ChunkOfBlock final : public ChunkBytes {
 public:
  // `previous`: the body's byte before the block, where known.
  ChunkOfBlock(BlockBytes& block, std::size_t offset, const std::optional<char>& previous)
      : block_(block), offset_(offset), previous_(previous) {}
  const char* Data() override { return block_.At(offset_); }
  char PreviousByte() override {
    if (offset_ == 0) return previous_ ? *previous_ : block_.ByteBefore();
    const char* before = block_.At(offset_ - 1);
    return before ? *before : 0;
  }

 private:
  BlockBytes& block_;
  const std::size_t offset_;
  const std::optional<char>& previous_;
};

// The body loop's state across its receives.
class BodyLoop {
 public:
  BodyLoop(ControlSurface& window, BodyWriter& writer, ChunkReader& reader, CrawlContext& context,
           CrawlObserver& observer)
      : window_(window), writer_(writer), reader_(reader), context_(context), observer_(observer) {}

  long long received() const { return received_; }

  // Hands the first `usable` bytes of the block on, chunk by chunk; the body's end when one of
  // them ended it (STOP, a failed write, Cut for bytes that could not be read back), else nothing.
  std::optional<BodyEnded> HandOn(BlockBytes& block, std::size_t usable) {
    for (std::size_t offset = 0; offset < usable; offset += kChunkSize) {
      if (g_bStop) return BodyEnded::Stopped;
      const std::size_t size = std::min(kChunkSize, usable - offset);
      ChunkOfBlock chunk(block, offset, previousByte_);
      if (!writer_.Store(chunk, size, usable - offset, received_))
        return block.failed() ? BodyEnded::Cut : BodyEnded::WriteFailed;
      const char* read = reader_.NeedsBytes() ? block.At(offset) : nullptr;
      if (block.failed()) return BodyEnded::Cut;
      previousByte_.reset();
      if (block.inBuffer()) previousByte_ = block.At(offset)[size - 1];
      received_ += static_cast<long long>(size);
      status_.assign(std::to_string(received_)).append(" bytes");
      window_.SetControlText(IDC_STATUS, status_);
      observer_.BodyReceived(size);
      if (read) reader_.Read(read, size);
      // The chunk is whole in every way before the quota stops the run at the next.
      if (context_.limits().CountBodyBytes(size)) observer_.QuotaReached();
    }
    return std::nullopt;
  }

 private:
  ControlSurface& window_;
  BodyWriter& writer_;
  ChunkReader& reader_;
  CrawlContext& context_;
  CrawlObserver& observer_;
  std::optional<char> previousByte_ = 0;  // the body's last byte handed on, where known
  long long received_ = 0;
  std::string status_;  // the byte count shown, its room kept from chunk to chunk
};

// A body fetched ahead whose bytes could not be read back where they were needed.
ReceivedBody ReadBackFailed(const BodyOrigin& origin, long long received) {
  ReceivedBody body;
  body.end = BodyEnded::Cut;
  body.received = received;
  body.cutLine = "Receive from " + LogSafeText(origin.host) + " failed after " +
                 BytesOfLength(received, origin.contentLength) +
                 ": a body fetched ahead could not be read back";
  return body;
}

ReceivedBody EndedAs(BodyEnded end, long long received) {
  ReceivedBody body;
  body.end = end;
  body.received = received;
  return body;
}

// The crawl's own reading of a page's chunks: an HTML body's tags go to AnalyzeTag.
class TagReader final : public ChunkReader {
 public:
  TagReader(ControlSurface& window, const BodyPage& page, const std::string& localPath,
            unsigned level, CrawlContext& context, bool isHtml)
      : links_(window, page, localPath, level, context), isHtml_(isHtml) {}
  void Read(const char* chunk, std::size_t size) override {
    if (isHtml_) links_.Feed(chunk, size);
  }
  bool NeedsBytes() const override { return isHtml_; }
  // The bytes a continued body follows, read before its own; a failure has its line and leaves
  // the body to go on.
  void ReadFileFirst(const std::string& file) {
    if (isHtml_) ReadLinksOfFile(file, links_);
  }

 private:
  PageLinkReader links_;
  const bool isHtml_;
};

}  // namespace

ReceivedBody ReceiveBodyChunks(ControlSurface& window, ByteStream& stream, BodyWriter& writer,
                               ChunkReader& reader, const BodyOrigin& origin, CrawlContext& context,
                               CrawlObserver& observer, PreparedBody* prepared) {
  const RetrievalSettings& settings = context.settings().retrieval;
  const std::size_t receiveSize = std::clamp<std::size_t>(settings.receiveSize, 1, kMaxReceiveSize);
  BodyLoop loop(window, writer, reader, context, observer);
  char block[kMaxReceiveSize];
  for (;;) {
    bool inBuffer = true;
    const ReceiveResult got = prepared ? prepared->ReceiveBlock(block, receiveSize, inBuffer)
                                       : stream.Receive(block, receiveSize, &g_bStop);
    if (got.outcome == ReceiveOutcome::Cancelled) {
      // A body that has come to its Content-Length waits only for the close: STOP then cuts
      // nothing of it.
      if (CameWhole(loop.received(), origin.contentLength))
        return EndOfStream({ReceiveOutcome::Closed, 0}, stream, origin, loop.received());
      return EndedAs(BodyEnded::Stopped, loop.received());
    }
    if (got.outcome == ReceiveOutcome::TimedOut)
      LogMessage("Timed out after " + DescribeWait(context.settings().net.receiveMs) +
                     " waiting for data from " + LogSafeText(origin.host),
                 2);
    if (got.outcome != ReceiveOutcome::Data)
      return EndOfStream(got, stream, origin, loop.received());
    std::size_t usable = got.bytes;
    const long long left = settings.maxBodyBytes - loop.received();
    const bool overLimit = settings.maxBodyBytes > 0 && static_cast<long long>(usable) > left;
    if (overLimit) usable = static_cast<std::size_t>(left);
    BlockBytes bytes(block, usable, inBuffer, prepared, loop.received());
    if (const std::optional<BodyEnded> ended = loop.HandOn(bytes, usable)) {
      if (*ended == BodyEnded::Cut) return ReadBackFailed(origin, loop.received());
      return EndedAs(*ended, loop.received());
    }
    if (overLimit) return EndedAs(BodyEnded::AtLimit, loop.received());
  }
}

namespace {

BodySettlement SettlementOf(const ReceivedBody& body, bool finished, const BodyWriter& writer) {
  if (body.end == BodyEnded::Unrequested) return BodySettlement::Discarded;
  const bool whole = body.end == BodyEnded::Whole && finished && !writer.LostChunks();
  return whole ? BodySettlement::Whole : BodySettlement::Cut;
}

}  // namespace

BodyOutcome EndBody(const ReceivedBody& body, BodyWriter& writer, const CrawlContext& context) {
  const bool finished = writer.Finish();
  const bool settled = writer.Settle(SettlementOf(body, finished, writer));
  switch (body.end) {
    case BodyEnded::Stopped:
      return {RetrievalOutcome::Stopped};
    case BodyEnded::WriteFailed:
      return {RetrievalOutcome::OtherFailure};
    case BodyEnded::AtLimit:
      if (finished && settled)
        LogMessage("Body cut at the size limit of " + FormatByteCount(body.received), 2);
      return {finished && settled && !writer.LostChunks() ? RetrievalOutcome::Stored
                                                          : RetrievalOutcome::OtherFailure};
    case BodyEnded::Unrequested:
      LogMessage(body.cutLine, 2);
      return {RetrievalOutcome::NetworkFailure, /*askAgain=*/true};
    case BodyEnded::Whole:
    case BodyEnded::Cut:
      break;
  }
  if (!finished || !settled) return {RetrievalOutcome::OtherFailure};
  LogMessage(body.cutLine.empty() ? "Read " + FormatByteCount(body.received) : body.cutLine, 2);
  // A body fetched ahead whose spool could not be written failed with the system's error: a
  // full disk there is the run directory's too.
  context.StorageFailed(body.error);
  if (body.end == BodyEnded::Cut) return {RetrievalOutcome::NetworkFailure};
  return {writer.LostChunks() ? RetrievalOutcome::OtherFailure : RetrievalOutcome::Stored};
}

BodyOutcome ReceivePageBody(ControlSurface& window, ByteStream& stream, const BodyPage& page,
                            const std::string& contentType, unsigned level, CrawlContext& context,
                            CrawlObserver& observer, long long contentLength,
                            std::string_view lastModified, long long continuesAt, bool stored,
                            PreparedBody* prepared) {
  int directoryError = 0;
  PreparedFile* file = prepared && stored ? prepared->File() : nullptr;
  // A body not stored still has its links read against the local path it would have.
  const std::string localPath =
      stored ? BuildLocalPath(window, page.host, page.path, &directoryError,
                              file ? &file->directories() : nullptr, context.nameClaims())
             : LocalPathOf(page.host, page.path);
  context.StorageFailed(directoryError);
  window.SetControlText(IDC_STATUS, "Parse");
  // Made before the writer, so that the writer's files are closed before what was not put in
  // place is removed.
  std::optional<UpdatedFiles> updated;
  if (stored && context.settings().retrieval.updateMode)
    updated.emplace(ParseHttpDate(lastModified));
  std::optional<BodyWriter> writer;
  if (stored)
    writer.emplace(window, localPath, contentType, context, /*asReceived=*/false,
                   updated ? &*updated : nullptr);
  else
    writer.emplace(window, context, BodyWriter::StoringNothing{});
  TagReader tags(window, page, localPath, level, context, Contains(contentType, "text/html"));
  if (stored && continuesAt > 0) {
    writer->ContinueAfter(continuesAt);
    tags.ReadFileFirst(window.IsControlTicked(IDC_SITE_TREE) ? localPath : FlatNameOf(localPath));
  }
  if (file) writer->TakePrepared(file);
  const ReceivedBody body =
      ReceiveBodyChunks(window, stream, *writer, tags, BodyOrigin{page.host, contentLength},
                        context, observer, prepared);
  return EndBody(body, *writer, context);
}

BodyOutcome ReceiveUnstoredPageBody(ControlSurface& window, ByteStream& stream,
                                    const BodyPage& page, const std::string& contentType,
                                    unsigned level, CrawlContext& context, CrawlObserver& observer,
                                    long long contentLength) {
  return ReceivePageBody(window, stream, page, contentType, level, context, observer, contentLength,
                         {}, /*continuesAt=*/0, /*stored=*/false);
}

BodyOutcome PassOverBody() {
  LogMessage("Remote File Exists", 2);
  return {RetrievalOutcome::Stored};
}

std::optional<RetrievalOutcome> ReadLinksOfFile(const std::string& file, PageLinkReader& links) {
  const int fd = OpenLocalFileDescriptor(file, O_RDONLY);
  if (fd < 0) {
    LogMessage("UNABLE TO OPEN FILE - " + LogSafeText(file), 2);
    return RetrievalOutcome::OtherFailure;
  }
  char chunk[kChunkSize];
  std::optional<RetrievalOutcome> ended;
  while (!ended) {
    if (g_bStop) {
      ended = RetrievalOutcome::Stopped;
      break;
    }
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      LogMessage("UNABLE TO READ FILE - " + LogSafeText(file) + ": " +
                     std::generic_category().message(errno),
                 2);
      ended = RetrievalOutcome::OtherFailure;
    }
    if (got <= 0) break;
    links.Feed(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return ended;
}

void ReadBody(ControlSurface& window, ByteStream& stream, const BodyPage& page,
              const std::string& contentType, unsigned level, CrawlContext& context,
              CrawlObserver& observer, long long contentLength, std::string_view lastModified) {
  observer.RetrievalEnded(ReceivePageBody(window, stream, page, contentType, level, context,
                                          observer, contentLength, lastModified)
                              .outcome);
}
