#pragma once

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "engine/archive/chunked_decoder.h"
#include "engine/archive/record_spool.h"
#include "engine/archive/warc_fields.h"
#include "net/http_framing.h"
#include "net/tap_stream.h"

// Why a response record does not hold the whole response, as WARC-Truncated names it.
enum class Truncation {
  None,
  Length,      // a limit on length cut it: the size limit, or the run's quota
  Time,        // a time-out: the receive time-out, or the time given to read an unwanted answer
  Disconnect,  // the connection ended, failed or was given up (STOP) before the response did
};

// The WARC-Truncated value of a reason; empty for None.
std::string_view TruncationText(Truncation truncation);

// One request and its response as they passed a hop's stream (a TapStream below the framing):
// the request as sent and every byte of the response as it came, status line, header and body
// with its transfer coding, in a RecordSpool, with the digests a WARC record carries: the block's
// SHA-1 over every byte, the payload's over the entity body with the chunked coding taken out
// (the body to its framed end: a Content-Length's bytes, the chunks' data, or all to the close).
// The response's header is read from the bytes themselves, so that what the record says of it
// is what came; interim answers (1xx but 101) before it are part of the block and of no payload.
class ExchangeRecorder final : public StreamTap {
 public:
  // `url`: the URL asked for (without its fragment); `peer`: the server's address, or empty.
  ExchangeRecorder(std::string url, std::string peer, std::time_t date = WireTime());

  void Sent(std::string_view bytes) override;
  void Received(const char* data, std::size_t size) override;
  void Ended(ReceiveOutcome outcome) override;

  const std::string& url() const { return url_; }
  const std::string& peer() const { return peer_; }
  std::time_t date() const { return date_; }
  const std::string& request() const { return request_; }

  // A byte of the response came.
  bool ResponseCame() const { return block_.size() > 0; }
  RecordSpool& responseBlock() { return block_; }
  std::string BlockDigest() const { return blockDigest_.Labelled(); }

  // The response's header came whole, so that it reads as HTTP.
  bool HeaderCame() const { return phase_ == Phase::Body; }
  int status() const { return status_; }
  // The media type of its Content-Type, in lower case and without parameters; empty for none.
  const std::string& mime() const { return mime_; }
  // The payload's digest, once the header came.
  std::optional<std::string> PayloadDigest() const;
  long long payloadBytes() const { return payloadBytes_; }
  // The response came to the end its framing gives (to the peer's close, for a body read to it).
  bool Complete() const { return complete_; }
  // A receive waited for the rest in vain for the receive time-out.
  bool TimedOut() const { return timedOut_; }

  // Why the record is not whole; the hop that read the response says it.
  Truncation truncation() const { return truncation_; }
  void SetTruncation(Truncation truncation) { truncation_ = truncation; }

 private:
  enum class Phase { Header, Body, Unread };

  // Takes header bytes; gives how many of them belonged to the header (all while it goes on).
  std::size_t TakeHeader(const char* data, std::size_t size);
  void HeaderEnded();
  void TakeBody(const char* data, std::size_t size);
  void AddPayload(const char* data, std::size_t size);

  const std::string url_;
  const std::string peer_;
  const std::time_t date_;
  std::string request_;

  RecordSpool block_;
  Sha1Digest blockDigest_;
  Phase phase_ = Phase::Header;
  std::string header_;  // the header so far, while it has not ended
  int status_ = 0;
  std::string mime_;
  ResponseFraming framing_;
  long long left_ = 0;  // of a Content-Length
  ChunkedDecoder chunks_;
  Sha1Digest payloadDigest_;
  long long payloadBytes_ = 0;
  bool complete_ = false;
  bool timedOut_ = false;
  Truncation truncation_ = Truncation::None;
};
