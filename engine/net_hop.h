#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "engine/crawl_context.h"
#include "engine/hop.h"
#include "log/log_sink.h"
#include "net/byte_stream.h"
#include "net/read_ahead_stream.h"

class TlsStream;

// A hop whose steps go over the network as they are asked for: a connection of its own, the
// HTTP/1.0 request, the header and then the body read up to the server's close. The time-outs,
// the TLS client and the receive size are those of the run's context; every wait ends at once
// when *cancel becomes non-zero, and every line goes to `log`.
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
  CrawlContext& context_;
  const HopTarget target_;
  LogSink& log_;
  const std::atomic<int>* const cancel_;
  int socket_;
  std::optional<SocketStream> plain_;
  std::unique_ptr<TlsStream> tls_;
  std::optional<ReadAheadStream> stream_;  // the header and the first body bytes in one receive
  std::chrono::steady_clock::time_point headerDeadline_{};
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
