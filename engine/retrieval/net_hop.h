#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "engine/archive/exchange_recorder.h"
#include "engine/context/connection_pool.h"
#include "engine/context/crawl_context.h"
#include "engine/context/rate_limit.h"
#include "engine/retrieval/hop.h"
#include "log/log_sink.h"
#include "net/byte_stream.h"
#include "net/http_framing.h"
#include "net/read_ahead_stream.h"
#include "net/tap_stream.h"

class TlsStream;

// A hop whose steps go over the network as they are asked for. The time-outs, the TLS client and
// the connections kept open are those of the run's context; every wait ends as soon as *cancel
// becomes non-zero, and every line goes to `log`.
//
// Without connections kept open (plain http with one job: CrawlContext::ConnectionsFor gives no
// pool) each hop has a connection of its own, sends the HTTP/1.0 request and reads the body up
// to the server's close. With them (https always, plain http with more jobs), a hop takes
// an idle connection of the pool for its scheme, host and port or opens one (with its TLS
// handshake; always one of its own for HopTarget::freshConnection), sends the HTTP/1.1 request,
// reads the header as HTTP/1.1 reads it (HeaderReadContext::asHttp11) and the body to the end its
// framing gives (the body's Content-Length in HeaderFacts is the framing's), and gives the
// connection back for the next request where the server keeps it open, the body was read to its
// end and nothing has come after it (a body of an answer other than 200 is read and dropped for
// that, up to 64 KiB). A kept connection that the server has closed before answering is replaced
// by a new one, once, without a line.
//
// The run's pace holds for every hop, on whichever thread: a hop waits its turn among the run's
// requests before it connects (RequestSpacing, --wait; a cancel ends the wait as it ends a
// connect, silently), and the receives of its body keep to the run's rate limit (RateLimit,
// --limit-rate). Without either, nothing of them is called.
//
// Through a proxy (ProxyOf, engine/retrieval/hop_session.h) the connection goes to the proxy:
// an http request is sent in absolute form, an https one in a tunnel the proxy opens on CONNECT
// before the handshake; the proxy's login goes with both as Proxy-Authorization.
//
// With the run's web archive (CrawlContext::archive) the hop records its request and response
// below the framing, as they go over the wire (decrypted, for https), and writes them to the
// archive when it closes: the rest of an answer other than 200 that nobody read is read for it
// first, within one receive time-out and the size limit, and a response that did not come whole
// is marked with why (WARC-Truncated). A connect or handshake that failed sent nothing and
// records nothing.
class NetHop final : public Hop {
 public:
  NetHop(CrawlContext& context, const HopTarget& target, LogSink& log,
         const std::atomic<int>* cancel);
  ~NetHop() override;
  NetHop(const NetHop&) = delete;
  NetHop& operator=(const NetHop&) = delete;

  int Connect() override;
  bool StartTls(RetrievalOutcome& failure) override;
  void SendRequest() override;
  int ReadHeader(std::string& contentType, std::string& statusLine, std::string& location,
                 HeaderFacts& facts) override;
  ByteStream& Body() override;
  void Close() override;

 private:
  bool Keeps() const { return pool_ != nullptr; }
  // Connects to the hop's host, or to its proxy where it goes through one.
  int ConnectTo(int& socket, LogSink& log);
  // Has the proxy open a tunnel to the hop's host and port on the plain connection (CONNECT);
  // false, its line written and the outcome in `failure`, when it does not.
  bool Tunnel(ByteStream& plain, LogSink& log, RetrievalOutcome& failure);
  // A new connection of the pool's, its handshake made for https; false when either failed.
  bool OpenKept(LogSink& log);
  // Waits for the request's turn among the run's (RequestSpacing); false when the cancel ended
  // the wait.
  bool AwaitTurn();
  bool Handshake(int socket, LogSink& log, RetrievalOutcome& failure);
  // Reads the header on the stream, in whichever way the hop reads.
  int ReadHeaderOnce(std::string& contentType, std::string& statusLine, std::string& location,
                     HeaderFacts& facts, LogSink& log);
  // Reads what is left of a small body that nobody asked for, so the connection can be kept.
  void DropRestOfBody();
  // `below` as the request and the response are to pass it: through a tap that records them,
  // when the run keeps an archive. `socket` is the connection's, for the server's address.
  ByteStream& Tapped(ByteStream& below, int socket);
  // Writes the request and response recorded to the archive.
  void ArchiveExchange();
  // Reads the rest of an answer nobody read, for the archive alone; false when its time ran out.
  bool ReadRestForArchive();
  Truncation TruncationOf(const ExchangeRecorder& exchange, bool outOfTime) const;

  CrawlContext& context_;
  const HopTarget target_;
  LogSink& log_;
  const std::atomic<int>* const cancel_;
  ConnectionPool* const pool_;
  const std::string key_;           // of the pool's connections: scheme, host and port
  const ProxyServer* const proxy_;  // the proxy the hop goes through, null for none

  // One connection of its own.
  int socket_;
  std::optional<SocketStream> plain_;
  std::unique_ptr<TlsStream> tls_;
  // Or a connection of the pool.
  std::unique_ptr<KeptConnection> kept_;
  bool holdsPoolRoom_ = false;  // the pool counts a connection of the host's for this hop
  bool reused_ = false;         // the kept connection carried a request before

  // With an archive: the record of the request and the response, told by the tap.
  std::optional<ExchangeRecorder> recorder_;
  std::optional<TapStream> tap_;

  std::optional<ReadAheadStream> stream_;     // the header and the first body bytes in one receive
  std::optional<FramedBodyStream> body_;      // the framed body on a kept connection
  std::optional<RateLimitedStream> limited_;  // the body, kept to the run's rate limit
  bool spaced_ = false;  // the hop's request counts among the run's spaced ones
  std::chrono::steady_clock::time_point headerDeadline_{};
  int status_ = 0;
  ResponseFraming framing_;
  bool closed_ = false;
};

// The hops of a retrieval in its turn, on the crawl thread: over the network at once, cut short
// by STOP, their lines straight into the activity log.
class LiveHops final : public HopSource {
 public:
  explicit LiveHops(CrawlContext& context) : context_(context) {}
  std::unique_ptr<Hop> Open(const HopTarget& target) override;

 private:
  CrawlContext& context_;
};
